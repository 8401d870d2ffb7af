// Tests of the reverb's DSP blocks on their own: tempo folding, note lengths, tank feedback,
// pre-delay limits and the early-reflection taps.
#include "vocal/processor/reverb/ReverbDelays.h"
#include "vocal/processor/reverb/ReverbTank.h"
#include "vocal/processor/reverb/ReverbTempo.h"

#include <gtest/gtest.h>

#include <cmath>

struct FoldCase { float bpm; float folded; };
// PrintTo gives each generated case a readable label in failure messages instead of a byte dump.
static void PrintTo (const FoldCase& c, std::ostream* os) { *os << c.bpm << " BPM"; }

class ReverbTempoFolding : public testing::TestWithParam<FoldCase> {};

TEST_P (ReverbTempoFolding, FoldsIntoThePreDelayRange)
{
    EXPECT_NEAR (foldReverbTempo (GetParam().bpm), GetParam().folded, 1.0e-4f) << "bpm " << GetParam().bpm;
}

// Each row pairs a tempo with the folded value expected back, and several rows are plain ratios:
// 99.5 × 3/4 = 74.625, 240 / 3 = 80, 120 / 2 = 60, 50 × 2 = 100 and 160 × 3/8 = 60.
INSTANTIATE_TEST_SUITE_P (Table, ReverbTempoFolding, testing::Values (
    FoldCase { 79.5f, 79.5f }, FoldCase { 99.5f, 74.625f }, FoldCase { 240.0f, 80.0f }, FoldCase { 50.0f, 100.0f },
    FoldCase { 60.0f, 60.0f }, FoldCase { 80.0f, 60.0f }, FoldCase { 100.0f, 200.0f / 3.0f },
    FoldCase { 120.0f, 60.0f }, FoldCase { 159.9f, 79.95f }, FoldCase { 160.0f, 60.0f },
    FoldCase { 200.0f, 200.0f / 3.0f }, FoldCase { 20.0f, 40.0f }));

struct NoteCase { int index; float bpm; float ms; };
static void PrintTo (const NoteCase& c, std::ostream* os) { *os << "note " << c.index << " at " << c.bpm << " BPM"; }

class ReverbNoteLengths : public testing::TestWithParam<NoteCase> {};

TEST_P (ReverbNoteLengths, GivesTheNoteValueInMilliseconds)
{
    const auto& c = GetParam();
    EXPECT_NEAR (reverbNoteToMilliseconds (c.index, c.bpm), c.ms, 1.0e-3f) << "index " << c.index << " bpm " << c.bpm;
}

// Index 12 at 60 BPM is one beat, 1000 ms, and index 9 gives 500, 6 gives 250 and 3 gives 125.
// Index 0 and the out-of-range 13 and -1 give 0 ms. A tempo of zero or below gives one beat at 70
// BPM, 60000 / 70 ≈ 857.14 ms.
INSTANTIATE_TEST_SUITE_P (Table, ReverbNoteLengths, testing::Values (
    NoteCase { 0, 60.0f, 0.0f }, NoteCase { 1, 60.0f, 62.5f }, NoteCase { 2, 60.0f, 1000.0f / 12.0f },
    NoteCase { 3, 60.0f, 125.0f }, NoteCase { 4, 60.0f, 1000.0f / 6.0f }, NoteCase { 5, 60.0f, 187.5f },
    NoteCase { 6, 60.0f, 250.0f }, NoteCase { 7, 60.0f, 1000.0f / 3.0f }, NoteCase { 8, 60.0f, 375.0f },
    NoteCase { 9, 60.0f, 500.0f }, NoteCase { 10, 60.0f, 1000.0f / 1.5f }, NoteCase { 11, 60.0f, 750.0f },
    NoteCase { 12, 60.0f, 1000.0f }, NoteCase { 13, 60.0f, 0.0f }, NoteCase { -1, 60.0f, 0.0f },
    NoteCase { 12, 0.0f, 60000.0f / 70.0f }, NoteCase { 12, -5.0f, 60000.0f / 70.0f }));

struct FeedbackCase { float decay; float roomSize; float feedback; };
static void PrintTo (const FeedbackCase& c, std::ostream* os) { *os << c.decay << " s, room " << c.roomSize; }

class ReverbTankFeedback : public testing::TestWithParam<FeedbackCase> {};

TEST_P (ReverbTankFeedback, SharesOneCombFeedbackFromDecayAndRoomSize)
{
    ReverbTank tank;
    tank.prepare (44100.0);
    tank.setDecay (GetParam().decay);
    tank.setRoomSize (GetParam().roomSize);
    EXPECT_NEAR (tank.getCombFeedback(), GetParam().feedback, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Table, ReverbTankFeedback, testing::Values (
    FeedbackCase { 3.0f, 0.84f, 0.9231f }, FeedbackCase { 0.1f, 0.84f, 0.5f }, FeedbackCase { 0.01f, 0.0f, 0.5f },
    FeedbackCase { 10.0f, 1.0f, 0.9786f }, FeedbackCase { 50.0f, 5.0f, 0.9786f }));

TEST (ReverbTank, ScalesItsLinesWithTheSampleRate)
{
    ReverbTank tank;
    tank.prepare (44100.0);
    EXPECT_EQ (tank.getCombSize (0, 0), 1116);
    EXPECT_EQ (tank.getCombSize (1, 0), 1139);
    EXPECT_EQ (tank.getCombSize (1, 7), 1640);

    tank.prepare (88200.0);
    EXPECT_EQ (tank.getCombSize (0, 0), 2232);
    EXPECT_EQ (tank.getCombSize (1, 7), 3280);
}

TEST (ReverbTank, DiffusionSetsTheAllPassFeedback)
{
    ReverbTank tank;
    tank.prepare (48000.0);
    tank.setDiffusion (1.0f);
    // Only the two ends are checked: full diffusion gives an all-pass feedback of 0.7 and none
    // gives 0.3.
    EXPECT_FLOAT_EQ (tank.getAllPassFeedback(), 0.7f);
    tank.setDiffusion (0.0f);
    EXPECT_FLOAT_EQ (tank.getAllPassFeedback(), 0.3f);
}

TEST (ReverbTank, ComesBackFromNonFiniteInput)
{
    ReverbTank tank;
    tank.prepare (44100.0);
    tank.setInputGain (1.0f);
    // The NaN at sample 10 and the infinity at sample 20 poison the tank. After clear(), the test
    // expects 4000 samples of finite input to come out finite.
    for (int i = 0; i < 4000; ++i)
    {
        auto l = i == 10 ? std::numeric_limits<float>::quiet_NaN() : (i == 20 ? INFINITY : 0.1f);
        auto r = l;
        tank.process (l, r);
    }
    tank.clear();
    for (int i = 0; i < 4000; ++i)
    {
        auto l = 0.1f, r = -0.1f;
        tank.process (l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "sample " << i;
    }
}

TEST (ReverbPreDelayLine, HoldsHalfASecondAndCutsLongerDelays)
{
    PreDelayLine line;
    line.prepare (44100.0);
    // Half a second at 44.1 kHz is 22050 samples. The line holds one more, 22051, and any longer
    // delay, even 22051, is cut to 22050.
    EXPECT_EQ (line.getSize(), 22051);

    line.setDelay (100000);
    EXPECT_EQ (line.getDelay(), 22050);
    line.setDelay (22051);
    EXPECT_EQ (line.getDelay(), 22050);
    line.setDelay (300);
    EXPECT_EQ (line.getDelay(), 300);
}

TEST (ReverbPreDelayLine, DelaysByExactlyTheSetNumberOfSamples)
{
    // A unit impulse goes in at sample 0, and the first non-zero output must land on exactly the
    // set delay. Delay 0 means the impulse comes out on the same sample, and 22050 is the longest
    // the line allows.
    for (int delay : { 0, 1, 441, 22050 })
    {
        PreDelayLine line;
        line.prepare (44100.0);
        line.setDelay (delay);
        int onset = -1;
        // The 30000-sample bound ends the loop if no output ever appears, leaving onset at -1 so
        // the check fails.
        for (int i = 0; i < 30000 && onset < 0; ++i)
            if (line.process (i == 0 ? 1.0f : 0.0f) != 0.0f)
                onset = i;
        EXPECT_EQ (onset, delay);
    }
}

TEST (ReverbEarlyReflections, TapsStartAt19MillisecondsAndLeaveOutTheDirectSound)
{
    EarlyReflections unit;
    unit.prepare (48000.0);
    unit.setLevel (1.0f);
    // At 48 kHz the first tap sits at 19 ms, 0.019 × 48000 = 912 samples, and tap 7 at 2832
    // samples, 59 ms.
    EXPECT_EQ (unit.getTapDelay (0), 912);
    EXPECT_EQ (unit.getTapDelay (7), 2832);

    std::vector<float> out;
    for (int i = 0; i < 5000; ++i)
        out.push_back (unit.process (i == 0 ? 1.0f : 0.0f));

    // At level 1 the impulse must give nothing at sample 0, 0.8 at the first tap and 0.25 at the
    // last. Exactly eight of the 5000 samples may be non-zero, one per tap index 0 to 7, so no
    // direct sound leaks through.
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_FLOAT_EQ (out[912], 0.8f);
    EXPECT_FLOAT_EQ (out[2832], 0.25f);
    int nonZero = 0;
    for (auto v : out)
        nonZero += v != 0.0f ? 1 : 0;
    EXPECT_EQ (nonZero, 8);
}

TEST (ReverbEarlyReflections, LevelIsClampedToUnitRange)
{
    EarlyReflections unit;
    // setLevel is called without prepare, so clamping to 0..1 must not depend on a sample rate.
    unit.setLevel (3.0f);
    EXPECT_EQ (unit.getLevel(), 1.0f);
    unit.setLevel (-1.0f);
    EXPECT_EQ (unit.getLevel(), 0.0f);
}
