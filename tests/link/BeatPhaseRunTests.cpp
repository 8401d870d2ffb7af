// Where peers put the beat plug-in's phase between its writes, and when the writer must write it.
#include "link/BeatPhaseRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrane;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// The largest float below 4: readers hold the phase here rather than reaching the bar end, because
// the bar count belongs to the writer.
const float justBelowBarEnd = std::nextafter (4.0f, 0.0f);
}

TEST (BeatPhaseRun, APhaseRunsOnAtItsRateForAtMostHalfASecondAndWaitsAtTheBarEnd)
{
    struct Case
    {
        const char* what;
        float phase, rateBpm;
        int64_t elapsedMs;
        float expected;
    };
    // At 120 BPM a beat lasts 500 ms. 70 BPM for 120 ms is 70 × 120 / 60000 = 0.14 beats. The 1 s
    // stamp runs on for only 500 ms, one beat, giving 2.0. The absurd rate is held to 1000 BPM,
    // and 100 ms at that rate is 1000 × 100 / 60000 ≈ 1.667 beats.
    const Case cases[] = {
        { "120 BPM for 250 ms is half a beat", 1.0f, 120.0f, 250, 1.5f },
        { "70 BPM for 120 ms", 0.25f, 70.0f, 120, 0.25f + 0.14f },
        { "a stamp 1 s old runs on for 500 ms only", 1.0f, 120.0f, 1000, 2.0f },
        { "the bar end is not passed (the bar count is the writer's)", 3.9f, 120.0f, 300, justBelowBarEnd },
        { "a phase at the bar end stays", 4.0f, 120.0f, 100, 4.0f },
        { "rate 0: the phase stands", 2.0f, 0.0f, 300, 2.0f },
        { "a negative rate stands", 2.0f, -120.0f, 300, 2.0f },
        { "a rate that is no number stands", 2.0f, notANumber, 300, 2.0f },
        { "a stamp from the future (a clock step) stands", 1.0f, 120.0f, -50, 1.0f },
        { "an absurd rate is held to 1000 BPM", 0.0f, 1.0e9f, 100, 1000.0f / 600.0f },
        { "1000 BPM for 120 ms is two beats", 0.0f, 1000.0f, 120, 2.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (beatphase::phaseAfter (c.phase, c.rateBpm, c.elapsedMs), c.expected, 1.0e-5f) << c.what;

    // A phase that is no number is not clamped or replaced: it comes back as no number.
    EXPECT_TRUE (std::isnan (beatphase::phaseAfter (notANumber, 120.0f, 100)));
}

TEST (BeatPhaseRun, AWriteIsDueOnlyWhenThePhaseLeavesWhereReadersPutIt)
{
    // Written at 10000 ms; at 120 BPM a beat is 500 ms and the 10 ms tolerance is 0.02 beats.
    struct Case
    {
        const char* what;
        float anchorPhase, anchorRateBpm, phase;
        int64_t stampMs;
        bool runsOn;
    };
    // 200 ms at 120 BPM is 0.4 beats, so 1.4 is exact. 9 ms off is 0.018 beats, inside 0.02, and
    // 11 ms off is 0.022, outside it. In the wrap case, 125 ms from 3.8 runs on past the bar end,
    // so readers hold just below 4 and never reach 0.05. After 110 ms they also hold just below 4,
    // and 3.995 lies within 0.02 of that. At 600 ms readers stopped at 2.0, so 2.2 is off.
    const Case cases[] = {
        { "exactly on the clock 200 ms later", 1.0f, 120.0f, 1.4f, 10200, true },
        { "9 ms of jitter", 1.0f, 120.0f, 1.4f + 0.018f, 10200, true },
        { "11 ms off", 1.0f, 120.0f, 1.4f - 0.022f, 10200, false },
        { "a relocation", 1.0f, 120.0f, 2.9f, 10200, false },
        { "the bar wrapped", 3.8f, 120.0f, 0.05f, 10125, false },
        { "just before the wrap readers wait just below the bar end", 3.8f, 120.0f, 3.995f, 10110, true },
        { "a stamp 600 ms on: readers stopped at 500 ms", 1.0f, 120.0f, 2.2f, 10600, false },
        { "a stopped clock that stays", 1.0f, 0.0f, 1.0f, 10400, true },
        { "a stopped clock that moved", 1.0f, 0.0f, 1.001f, 10400, false },
        { "a phase that is no number", 1.0f, 120.0f, notANumber, 10200, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (beatphase::runsOn (c.anchorPhase, c.anchorRateBpm, 10000, c.phase, c.stampMs), c.runsOn) << c.what;

    EXPECT_FALSE (beatphase::runsOn (notANumber, 120.0f, 10000, 1.0f, 10000)) << "an anchor that is no number";
}
