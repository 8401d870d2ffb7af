// Beat gate: step timing per division, gain smoothing, nudge spreading and setting limits.
#include "vocal/processor/effects/BeatGate.h"
#include "tests/vocal_effects/EffectsTestHelpers.h"

#include <gtest/gtest.h>

using namespace effectstest;

namespace
{
    void prepareWithRamp (BeatGate& gate, double sampleRate)
    {
        gate.prepare (sampleRate);
        gate.setEnabled (true);

        // Step s gets s/31, so step 0 is fully closed and step 31 fully open. Each step's gain
        // also identifies which step is playing.
        for (int s = 0; s < BeatGate::numSteps; ++s)
            gate.setStep (s, (float) s / 31.0f);
    }

    // Step gains seen sample by sample, one-sample blocks.
    std::vector<float> stepGainsOverTime (BeatGate& gate, int samples, double tempo)
    {
        std::vector<float> gains;
        float value = 1.0f;
        // One channel with one sample per call. Only the step gain is recorded, so the sample
        // value that process overwrites does not matter.
        float* frame[] = { &value };

        for (int i = 0; i < samples; ++i)
        {
            gate.process (frame, 1, 1, tempo);
            gains.push_back (gate.getCurrentStepGain());
        }

        return gains;
    }
}

struct StepTimingCase
{
    int division;
    double tempo, sampleRate;
    // Samples per full pattern of 32 steps. firstSampleOfStepOne is ceil(patternLength/32), for
    // example ceil(88200/32) = ceil(2756.25) = 2757.
    double patternLength;
    int firstSampleOfStepOne;
};

class BeatGateStepTiming : public ::testing::TestWithParam<StepTimingCase> {};

TEST_P (BeatGateStepTiming, StepsChangeOnTheirSampleBoundaries)
{
    const auto param = GetParam();
    EXPECT_DOUBLE_EQ (BeatGate::patternLength (param.sampleRate, param.tempo, param.division), param.patternLength);

    BeatGate gate;
    prepareWithRamp (gate, param.sampleRate);
    gate.setDivision (param.division);

    const auto stepLength = param.patternLength / 32.0;
    // The cast comes before the multiply, so this records a little over three steps. That is
    // enough to reach index ceil(2·stepLength).
    const auto gains = stepGainsOverTime (gate, (int) stepLength * 3 + 10, param.tempo);

    // The gain recorded for sample i belongs to position i. A step starts at the first whole
    // sample at or after its fractional boundary, so step 2 begins at ceil(5512.5) = 5513.
    EXPECT_EQ (gains[(size_t) param.firstSampleOfStepOne - 1], 0.0f);
    EXPECT_EQ (gains[(size_t) param.firstSampleOfStepOne], 1.0f / 31.0f);
    EXPECT_EQ (gains[(size_t) std::ceil (2.0 * stepLength) - 1], 1.0f / 31.0f);
    EXPECT_EQ (gains[(size_t) std::ceil (2.0 * stepLength)], 2.0f / 31.0f);
}

// Pattern length is 8 beats halved per division. At 120 BPM a beat is 22050 samples, giving
// 176400, 88200, 44100 and 22050. At 90 BPM a beat is 29400, giving 235200.
INSTANTIATE_TEST_SUITE_P (Divisions, BeatGateStepTiming, ::testing::Values (
    StepTimingCase { 0, 120.0, 44100.0, 176400.0, 5513 },
    StepTimingCase { 1, 120.0, 44100.0, 88200.0, 2757 },   // steps of 2756.25 samples
    StepTimingCase { 2, 120.0, 44100.0, 44100.0, 1379 },
    StepTimingCase { 3, 120.0, 44100.0, 22050.0, 690 },
    StepTimingCase { 1, 120.0, 48000.0, 96000.0, 3000 },
    StepTimingCase { 7, 120.0, 44100.0, 22050.0, 690 },    // stored as division 3
    StepTimingCase { -4, 90.0, 44100.0, 235200.0, 7350 })); // stored as division 0

TEST (BeatGate, PatternWrapsAfterItsLength)
{
    BeatGate gate;
    prepareWithRamp (gate, 44100.0);
    gate.setDivision (3);
    const auto gains = stepGainsOverTime (gate, 22050 + 10, 120.0);
    // Division 3 at 120 BPM is 22050 samples. Sample 22049 is still in step 31, and 22050 wraps to
    // step 0, leaving position 10 after 22060 samples.
    EXPECT_EQ (gains[22049], 1.0f);
    EXPECT_EQ (gains[22050], 0.0f);
    EXPECT_NEAR (gate.getPosition(), 10.0, 1.0e-9);
}

TEST (BeatGate, AlternatingStepsSwingBetweenAboutTwelveAndEightyEightPercent)
{
    BeatGate gate;
    gate.prepare (44100.0);
    gate.setEnabled (true);
    gate.setDivision (3);

    for (int s = 0; s < BeatGate::numSteps; ++s)
        gate.setStep (s, s % 2 == 0 ? 1.0f : 0.0f);

    // 20 blocks of 2205 samples make one second, two full patterns, which is long enough for the
    // smoothing to reach its steady swing.
    for (int block = 0; block < 20; ++block)   // settle
    {
        auto buffer = constant (1, 2205, 1.0f);
        gate.process (buffer, 120.0);
    }

    auto buffer = constant (2, 22050, 1.0f);
    gate.process (buffer, 120.0);

    auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (0), buffer.getNumSamples());
    // Steps are 22050/32 ≈ 689.06 samples against an 8 ms time constant of 352.8 samples, so T/τ ≈
    // 1.953. The steady swing peaks at 1/(1 + e^−1.953) ≈ 0.876 and falls to 1 − 0.876 ≈ 0.124.
    EXPECT_NEAR (range.getStart(), 0.124f, 0.01f);
    EXPECT_NEAR (range.getEnd(), 0.876f, 0.01f);

    // Both channels get the same gain on every sample.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
}

TEST (BeatGate, OpenPatternAtFullMixPassesTheInputExactly)
{
    BeatGate gate;
    gate.prepare (44100.0);
    gate.setEnabled (true);

    auto input = noise (2, 50000, 0.8f, 8);
    auto buffer = input;
    gate.process (buffer, 97.0);

    // All steps open at full mix must give bit-exact output, not merely close output, at an
    // arbitrary tempo.
    EXPECT_EQ (maxAbsDifference (buffer, input, 0), 0.0f);
    EXPECT_EQ (maxAbsDifference (buffer, input, 1), 0.0f);
    EXPECT_EQ (gate.getSmoothedGain(), 1.0f);
}

TEST (BeatGate, NudgeIsSpreadOverTheNextBlock)
{
    BeatGate gate;
    gate.prepare (44100.0);
    gate.setEnabled (true);
    gate.setNudge (100.0);

    auto buffer = constant (2, 512, 1.0f);
    gate.process (buffer, 120.0);

    // The 100-sample nudge is used up within this one block: 512 + 100 = 612, and the stored nudge
    // returns to zero.
    EXPECT_NEAR (gate.getPosition(), 612.0, 1.0e-6);   // 0.1953 samples extra per sample
    EXPECT_EQ (gate.getNudge(), 0.0);

    auto next = constant (2, 512, 1.0f);
    gate.process (next, 120.0);
    // The next block advances by a plain 512.
    EXPECT_NEAR (gate.getPosition(), 1124.0, 1.0e-6);
}

TEST (BeatGate, NudgeBelowTheMinimumIsKept)
{
    BeatGate gate;
    gate.prepare (44100.0);
    gate.setEnabled (true);
    gate.setNudge (0.0005);
    auto buffer = constant (1, 64, 1.0f);
    gate.process (buffer, 120.0);
    // A nudge this small is neither applied nor cleared. The position moves exactly 64 and the
    // stored nudge stays as set.
    EXPECT_NEAR (gate.getPosition(), 64.0, 1.0e-9);
    EXPECT_EQ (gate.getNudge(), 0.0005);
}

class BeatGateUnusableTempo : public ::testing::TestWithParam<double> {};

TEST_P (BeatGateUnusableTempo, BlockIsLeftUntouched)
{
    BeatGate gate;
    prepareWithRamp (gate, 44100.0);
    gate.setPosition (1000.0);

    auto input = noise (2, 512, 0.5f, 2);
    auto buffer = input;
    // Zero, negative and NaN tempos leave both the samples and the position exactly as they were.
    gate.process (buffer, GetParam());

    EXPECT_EQ (maxAbsDifference (buffer, input, 0), 0.0f);
    EXPECT_EQ (gate.getPosition(), 1000.0);
}

INSTANTIATE_TEST_SUITE_P (Tempos, BeatGateUnusableTempo, ::testing::Values (
    0.0, -120.0, std::numeric_limits<double>::quiet_NaN()));

TEST (BeatGate, DisabledGateKeepsItsPosition)
{
    BeatGate gate;
    prepareWithRamp (gate, 44100.0);
    gate.setEnabled (false);
    gate.setPosition (300.0);

    auto input = noise (2, 512, 0.5f, 2);
    auto buffer = input;
    // A disabled gate neither changes samples nor advances its position.
    gate.process (buffer, 120.0);

    EXPECT_EQ (maxAbsDifference (buffer, input, 0), 0.0f);
    EXPECT_EQ (gate.getPosition(), 300.0);
}

TEST (BeatGate, PositionFarOutsideThePatternIsFoldedBack)
{
    BeatGate gate;
    prepareWithRamp (gate, 44100.0);
    gate.setDivision (3);              // 22050 samples at 120 BPM
    // Five whole patterns past the start fold back to 700. Since 700 ≥ 689.06, that sample lies in
    // step 1, and the position ends at 701.
    gate.setPosition (22050.0 * 5 + 700.0);
    const auto gains = stepGainsOverTime (gate, 1, 120.0);
    EXPECT_EQ (gains[0], 1.0f / 31.0f);
    EXPECT_NEAR (gate.getPosition(), 701.0, 1.0e-6);
}

TEST (BeatGate, PrepareAndResetRestoreTheStart)
{
    BeatGate gate;
    prepareWithRamp (gate, 48000.0);
    // 384 samples is 8 ms at 48 kHz. The same 8 ms gives 352.8 samples at 44.1 kHz, as checked
    // further down.
    EXPECT_FLOAT_EQ (gate.getSmoothingCoefficient(), std::exp (-1.0f / 384.0f));

    auto buffer = constant (1, 4000, 1.0f);
    // At division 1 and 48 kHz a step lasts 3000 samples. Most of this block is in the closed step
    // 0, so the smoothed gain has fallen below half.
    gate.process (buffer, 120.0);
    gate.setNudge (40.0);
    EXPECT_LT (gate.getSmoothedGain(), 0.5f);

    gate.reset();
    EXPECT_EQ (gate.getPosition(), 0.0);
    EXPECT_EQ (gate.getNudge(), 0.0);
    // Reset rewinds position and nudge and reports step gain 1.0. Only the later prepare is
    // checked for the smoothed gain and coefficient.
    EXPECT_EQ (gate.getCurrentStepGain(), 1.0f);

    gate.prepare (44100.0);
    EXPECT_EQ (gate.getSmoothedGain(), 1.0f);
    EXPECT_EQ (gate.getSampleRate(), 44100.0);
    EXPECT_FLOAT_EQ (gate.getSmoothingCoefficient(), std::exp (-1.0f / 352.8f));
}

struct SettingCase
{
    float input, expected;
};

class BeatGateSettingLimits : public ::testing::TestWithParam<SettingCase> {};

TEST_P (BeatGateSettingLimits, MixAndStepsAreClampedAndNonFiniteBecomesSafe)
{
    const auto param = GetParam();
    BeatGate gate;
    gate.setMix (param.input);
    gate.setStep (5, param.input);
    // Values are clamped to [0, 1]. NaN becomes 0, +infinity 1, and −infinity 0.
    EXPECT_EQ (gate.getMix(), param.expected);
    EXPECT_EQ (gate.getStep (5), param.expected);
}

INSTANTIATE_TEST_SUITE_P (Values, BeatGateSettingLimits, ::testing::Values (
    SettingCase { 0.5f, 0.5f }, SettingCase { -0.3f, 0.0f }, SettingCase { 1.7f, 1.0f },
    SettingCase { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    SettingCase { std::numeric_limits<float>::infinity(), 1.0f },
    SettingCase { -std::numeric_limits<float>::infinity(), 0.0f }));

TEST (BeatGate, DefaultsAndBadStepIndexes)
{
    BeatGate gate;
    EXPECT_FALSE (gate.isEnabled());
    EXPECT_EQ (gate.getDivision(), 1);
    EXPECT_EQ (gate.getMix(), 1.0f);

    for (int s = 0; s < BeatGate::numSteps; ++s)
        EXPECT_EQ (gate.getStep (s), 1.0f);

    // Indexes 32 and −1 are ignored by the setter; steps 0 and 31 keep their default.
    gate.setStep (32, 0.0f);
    gate.setStep (-1, 0.0f);
    // Reading an index outside the pattern gives 0.0, not a stored step.
    EXPECT_EQ (gate.getStep (32), 0.0f);
    EXPECT_EQ (gate.getStep (31), 1.0f);
    EXPECT_EQ (gate.getStep (0), 1.0f);

    gate.setPosition (std::numeric_limits<double>::quiet_NaN());
    gate.setNudge (std::numeric_limits<double>::infinity());
    // A NaN position and an infinite nudge are stored as 0 rather than poisoning later timing.
    EXPECT_EQ (gate.getPosition(), 0.0);
    EXPECT_EQ (gate.getNudge(), 0.0);
}
