// The tempo detector on drum loops made from recorded hits: the right tempo for every loop, and
// the same tempo and the same state changes whatever the host's block size, at three rates.
#include "beat/TempoDetector.h"
#include "tests/beat/DrumLoops.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace
{
struct LoopRun
{
    float bpm = 0.0f;
    std::vector<TempoState> states; // each state entered, in order
};

LoopRun runLoop (const std::vector<float>& loop, double rate, int blockSize, float seed = 0.0f)
{
    TempoDetector detector;
    detector.prepare (rate, blockSize);
    if (seed > 0.0f)
        detector.seedBpm (seed);

    LoopRun run;
    run.states.push_back (detector.state);
    for (size_t start = 0; start < loop.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, loop.size() - start);
        detector.process (loop.data() + start, n);
        if (detector.state != run.states.back())
            run.states.push_back (detector.state);
    }
    run.bpm = detector.bpm;
    return run;
}

std::string describe (const LoopRun& run)
{
    std::string text = std::to_string (run.bpm) + " BPM, states";
    for (auto s : run.states)
        text += " " + std::to_string ((int) s);
    return text;
}

class TessarelDrumLoopTempo : public testing::TestWithParam<double> {};

TEST_P (TessarelDrumLoopTempo, EveryLoopWithinOneBpmAndTheSameAtEveryBlockSize)
{
    const double rate = GetParam();
    const drumloops::Kit kit (rate);
    ASSERT_TRUE (kit.isComplete()) << "drum hit " << kit.missingHit() << " missing in " << drumloops::kitFolder()
                                   << " (tools/install-deps.sh installs the kit)";

    for (auto spec : drumloops::standardLoops())
    {
        spec.sampleRate = rate;
        spec.seconds = 20.0;
        const auto loop = drumloops::makeLoop (kit, spec);
        const auto name = drumloops::loopName (spec);

        const auto reference = runLoop (loop, rate, 512);
        EXPECT_NEAR (reference.bpm, spec.bpm, 1.0) << name << ": " << describe (reference);
        ASSERT_GE (reference.states.size(), 2u) << name << " never left accumulation";
        EXPECT_EQ (reference.states[1], TempoState::Calibrating) << name;

        for (int blockSize : { 32, 1024, 4096 })
        {
            const auto other = runLoop (loop, rate, blockSize);
            EXPECT_EQ (other.bpm, reference.bpm) << name << " at " << blockSize << ": " << describe (other);
            EXPECT_EQ (other.states, reference.states) << name << " at " << blockSize << ": " << describe (other);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, TessarelDrumLoopTempo, testing::Values (44100.0, 48000.0, 96000.0));

struct OctaveCase
{
    double loopBpm;
    drumloops::Pattern pattern;
    float seed;       // the calibration target
    float expected;   // the tempo kept in the target's octave
};

class TessarelCalibrationOctave : public testing::TestWithParam<OctaveCase> {};

TEST_P (TessarelCalibrationOctave, AnEstimateAnOctaveAwayIsFoldedOntoTheTarget)
{
    // Calibrating at a seed, estimates an octave above or below it are taken in the seed's
    // octave rather than pinned to the edge of the two-BPM range around it.
    const auto c = GetParam();
    const drumloops::Kit kit (44100.0);
    ASSERT_TRUE (kit.isComplete()) << "drum hit " << kit.missingHit() << " missing in " << drumloops::kitFolder();

    drumloops::LoopSpec spec;
    spec.bpm = c.loopBpm;
    spec.pattern = c.pattern;
    spec.seconds = 16.0;
    const auto run = runLoop (drumloops::makeLoop (kit, spec), 44100.0, 512, c.seed);
    EXPECT_FLOAT_EQ (run.bpm, c.expected) << describe (run);
}

INSTANTIATE_TEST_SUITE_P (Table, TessarelCalibrationOctave,
                          testing::Values (OctaveCase { 72.0, drumloops::Pattern::rock, 72.0f, 72.0f },
                                           OctaveCase { 148.0, drumloops::Pattern::fourOnFloor, 74.0f, 74.0f },
                                           OctaveCase { 70.0, drumloops::Pattern::rock, 140.0f, 140.0f },
                                           OctaveCase { 124.0, drumloops::Pattern::fourOnFloor, 123.0f, 124.0f }));
} // namespace
