// The tempo detector on real grooves built from four recorded kits (tests/support/Grooves.h):
// syncopation, ghost notes, swing, fills, crashes, bass lines and chords, humanised, at tempi that
// are not whole numbers. Each groove must read right within 12 s and at its end, never leave the
// right tempo once it found it, read the same at every host block size, and most must lock.
#include "beat/TempoDetector.h"
#include "tests/beat/GrooveRun.h"
#include "tests/support/Grooves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using beattest::checkEvery;
using beattest::runGroove;

namespace
{
TEST (TessarelGrooveTempo, RightWithinTwelveSecondsHeldLockedAndTheSameAtEveryBlockSize)
{
    constexpr double rate = 44100.0;
    const grooves::KitLibrary kits (rate);
    ASSERT_TRUE (kits.missing().empty()) << "drum hit " << kits.missing()
                                         << " missing (tools/install-deps.sh installs hydrogen-data and hydrogen-drumkits)";

    const auto set = grooves::standardSet();
    ASSERT_GE (set.size(), 24u);
    std::vector<double> firstRight;
    int locked = 0;
    std::printf ("%-18s %6s %6s %6s %6s %6s\n", "groove", "true", "12 s", "end", "first", "locked");
    for (const auto& spec : set)
    {
        SCOPED_TRACE (spec.name);
        const auto audio = grooves::render (kits, spec);
        const auto run = runGroove (audio, rate, 512, spec.bpm);
        std::printf ("%-18s %6.1f %6.1f %6.1f %6.2f %6s\n", spec.name.c_str(), spec.bpm, (double) run.at12s,
                     (double) run.atEnd, run.firstRight, run.locked ? "yes" : "no");

        EXPECT_NEAR (run.at12s, spec.bpm, 1.0) << "after 12 s";
        EXPECT_NEAR (run.atEnd, spec.bpm, 1.0) << "at the end";
        EXPECT_LT (run.leftAfterRight, 0.0) << "left the right tempo at " << run.leftAfterRight << " s";
        firstRight.push_back (run.firstRight < 0.0 ? 1.0e9 : run.firstRight);
        locked += run.locked ? 1 : 0;

        for (int blockSize : { 32, 1024, 4096 })
        {
            const auto other = runGroove (audio, rate, blockSize, spec.bpm);
            EXPECT_EQ (other.readings, run.readings) << "block size " << blockSize;
            EXPECT_EQ (other.states, run.states) << "block size " << blockSize;
        }
    }

    EXPECT_GE (locked * 10, (int) set.size() * 9) << locked << " of " << set.size() << " locked";
    std::sort (firstRight.begin(), firstRight.end());
    const double median = 0.5 * (firstRight[(firstRight.size() - 1) / 2] + firstRight[firstRight.size() / 2]);
    EXPECT_LE (median, 8.0) << "median time to the first right reading";
    std::printf ("locked %d of %zu, median time to the first right reading %.2f s\n", locked, set.size(), median);
}

class TessarelGrooveRates : public testing::TestWithParam<double> {};

TEST_P (TessarelGrooveRates, RightAtTwelveSecondsAndAtTheEnd)
{
    const double rate = GetParam();
    const grooves::KitLibrary kits (rate);
    ASSERT_TRUE (kits.missing().empty()) << "drum hit " << kits.missing() << " missing";

    // Every third groove: all kits, styles and the tempo range, at a fraction of the cost.
    const auto set = grooves::standardSet();
    for (size_t i = 0; i < set.size(); i += 3)
    {
        SCOPED_TRACE (set[i].name);
        const auto run = runGroove (grooves::render (kits, set[i]), rate, 1024, set[i].bpm);
        EXPECT_NEAR (run.at12s, set[i].bpm, 1.0);
        EXPECT_NEAR (run.atEnd, set[i].bpm, 1.0);
        EXPECT_LT (run.leftAfterRight, 0.0) << "left the right tempo at " << run.leftAfterRight << " s";
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, TessarelGrooveRates, testing::Values (48000.0, 96000.0));

struct ChangeCase
{
    double from;
    double to;
    int kit;
    grooves::Style style;
};

class TessarelGrooveTempoChange : public testing::TestWithParam<ChangeCase> {};

TEST_P (TessarelGrooveTempoChange, FollowsWithinAFewSeconds)
{
    // A loop that changes tempo half-way: the published tempo holds the first one until the
    // change and reads the second within a few seconds of it, then holds that.
    const auto c = GetParam();
    constexpr double rate = 44100.0;
    const grooves::KitLibrary kits (rate);
    ASSERT_TRUE (kits.missing().empty()) << "drum hit " << kits.missing() << " missing";

    grooves::GrooveSpec spec;
    spec.bpm = c.from;
    spec.secondBpm = c.to;
    spec.style = c.style;
    spec.kit = c.kit;
    spec.sixteenths = true;
    spec.bass = true;
    spec.seconds = 40.0;
    const auto audio = grooves::render (kits, spec);
    const double changeAt = 0.5 * spec.seconds;
    const auto run = runGroove (audio, rate, 512, c.from, changeAt, c.to);

    ASSERT_FALSE (run.readings.empty());
    int firstAfterChange = -1, lastWrong = -1;
    for (size_t i = 0; i < run.readings.size(); ++i)
    {
        const double seconds = (double) ((i + 1) * checkEvery) / rate;
        if (seconds > 12.0 && seconds < changeAt)
        {
            EXPECT_NEAR (run.readings[i], c.from, 1.0) << "before the change, at " << seconds << " s";
        }
        if (seconds >= changeAt)
        {
            if (firstAfterChange < 0)
                firstAfterChange = (int) i;
            if (std::abs (run.readings[i] - c.to) > 1.0)
                lastWrong = (int) i;
        }
    }
    const double settled = lastWrong < 0 ? 0.0 : (double) ((lastWrong + 1) * checkEvery) / rate - changeAt;
    std::printf ("%.1f -> %.1f BPM: steady at the new tempo %.2f s after the change\n", c.from, c.to, settled);
    EXPECT_LE (settled, 7.0) << "the new tempo read steadily only " << settled << " s after the change";
    EXPECT_NEAR (run.atEnd, c.to, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Table, TessarelGrooveTempoChange,
                          testing::Values (ChangeCase { 96.3, 104.7, 0, grooves::Style::funk },
                                           ChangeCase { 128.4, 117.6, 1, grooves::Style::fourOnFloor },
                                           ChangeCase { 84.5, 92.2, 2, grooves::Style::rock }));
} // namespace

namespace
{
struct HeldLevelCase
{
    double bpm;          // the groove's tempo
    double otherBpm;     // the feel of the section in the middle: half or double time
    int kit;
    grooves::Style style;
};

class TessarelGrooveHeldLevel : public testing::TestWithParam<HeldLevelCase> {};

TEST_P (TessarelGrooveHeldLevel, AFewBarsInHalfOrDoubleTimeDoNotMoveAnEstablishedBeat)
{
    // Twenty seconds of a groove, four seconds of the same music felt at half or double time (the
    // snare every fourth or every beat, the hats at twice or half the density), then the groove
    // again: once the beat has held, the reading stays with it through the other feel.
    const auto c = GetParam();
    constexpr double rate = 44100.0;
    const grooves::KitLibrary kits (rate);
    ASSERT_TRUE (kits.missing().empty()) << "drum hit " << kits.missing() << " missing";

    // Each part whole bars long and joined on the bar line, so that the beat runs on unbroken.
    auto part = [&] (double bpm, int bars, bool sixteenths, uint32_t seed)
    {
        grooves::GrooveSpec spec;
        spec.bpm = bpm;
        spec.style = c.style;
        spec.kit = c.kit;
        spec.sixteenths = sixteenths;
        spec.bass = true;
        spec.seconds = 0.1 + bars * 4.0 * 60.0 / bpm;
        spec.seed = seed;
        auto audio = grooves::render (kits, spec);
        audio.erase (audio.begin(), audio.begin() + (long) (0.1 * rate)); // the lead-in before the first beat
        return audio;
    };
    auto barsFor = [] (double bpm, double seconds) { return (int) std::lround (seconds * bpm / 240.0); };
    const bool halfTime = c.otherBpm < c.bpm;
    auto audio = part (c.bpm, barsFor (c.bpm, 20.0), false, 11);
    const auto other = part (c.otherBpm, std::max (1, barsFor (c.otherBpm, 4.0)), halfTime, 12);
    const auto again = part (c.bpm, barsFor (c.bpm, 12.0), false, 13);
    audio.insert (audio.end(), other.begin(), other.end());
    audio.insert (audio.end(), again.begin(), again.end());

    const auto run = runGroove (audio, rate, 512, c.bpm);
    EXPECT_GE (run.firstRight, 0.0);
    EXPECT_LE (run.firstRight, 12.0);
    EXPECT_LT (run.leftAfterRight, 0.0) << "left " << c.bpm << " BPM at " << run.leftAfterRight << " s";
    EXPECT_NEAR (run.atEnd, c.bpm, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Table, TessarelGrooveHeldLevel,
                          testing::Values (HeldLevelCase { 138.2, 69.1, 0, grooves::Style::rock },
                                           HeldLevelCase { 132.4, 66.2, 2, grooves::Style::fourOnFloor },
                                           HeldLevelCase { 64.3, 128.6, 1, grooves::Style::rock },
                                           HeldLevelCase { 68.8, 137.6, 3, grooves::Style::hipHop }));
} // namespace
