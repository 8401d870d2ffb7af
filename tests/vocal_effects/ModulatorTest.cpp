// Modulator: dry/wet law, delay-line reads, oscillator phase between channels, tape shaping and
// the bounded feedback loop.
#include "vocal/processor/effects/Modulator.h"
#include "tests/vocal_effects/EffectsTestHelpers.h"

#include <gtest/gtest.h>

using namespace effectstest;

namespace
{
    // A flanger with a fixed, sweep-free read position.
    void makeStaticDelay (Modulator& m, float delayMs)
    {
        // Depth 0 stops the sweep, so the read position stays at the delay time; with no feedback
        // an impulse comes back once, and mix 100 leaves only the wet path in the output.
        m.setDepth (0.0f);
        m.setDelay (delayMs);
        m.setFeedback (0.0f);
        m.setMix (100.0f);
        m.setMixInvert (false);
    }
}

// One mix-zero case: outputDb is passed to setOutput, nominalGain is the combined gain the case
// expects, and channels picks mono or stereo.
struct MixZeroCase
{
    float outputDb;
    float nominalGain;
    int channels;
};

class ModulatorMixZero : public ::testing::TestWithParam<MixZeroCase> {};

// With mix at 0 the output must be the input times the output gain times 1.4125, sample for
// sample; at -3 dB that is 0.7079 × 1.4125 ≈ 1.0, so the dry signal passes at unity.
TEST_P (ModulatorMixZero, OutputIsDryTimesOutputGainAndThreeDecibels)
{
    const auto param = GetParam();
    Modulator m;
    m.prepare (44100.0);
    m.setMix (0.0f);
    m.setOutput (param.outputDb);

    // Checking the computed gain against the table catches a wrong table entry before it can hide
    // a fault in the processed samples.
    const auto gain = std::pow (10.0f, param.outputDb / 20.0f) * 1.4125f;
    EXPECT_NEAR (gain, param.nominalGain, 1.0e-4f);

    auto input = noise (param.channels, 4096, 0.5f, 7);
    auto output = input;
    m.process (output);

    for (int c = 0; c < param.channels; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (c, i), input.getSample (c, i) * gain, 1.0e-6f) << "channel " << c << " sample " << i;
}

// Worked values: -1 dB gives 0.8913 × 1.4125 ≈ 1.2589, 0 dB gives 1.4125 alone, and -24 dB gives
// 0.0631 × 1.4125 ≈ 0.0891.
INSTANTIATE_TEST_SUITE_P (Outputs, ModulatorMixZero, ::testing::Values (
    MixZeroCase { -1.0f, 1.2589f, 2 },     // the block's own default
    MixZeroCase { -3.0f, 1.0f, 2 },        // the parameter default: unity
    MixZeroCase { -3.0f, 1.0f, 1 },
    MixZeroCase { 0.0f, 1.4125f, 2 },
    MixZeroCase { -24.0f, 0.0891f, 2 }));

// Two modulators are set up alike apart from the invert switch; ASSERT_EQ demands an exact
// negation, so inverting may not change anything in the wet signal but its sign.
TEST (Modulator, FullMixInvertedIsTheNegatedWetSignal)
{
    auto input = noise (2, 8192, 0.5f, 3);
    Modulator plain, inverted;

    for (auto* m : { &plain, &inverted })
    {
        m->prepare (44100.0);
        m->setMix (100.0f);
        m->setCrossMix (30.0f);
    }

    inverted.setMixInvert (true);

    auto a = input;
    auto b = input;
    plain.process (a);
    inverted.process (b);

    // Without this floor, two silent outputs would pass the negation check.
    ASSERT_GT (a.getMagnitude (0, a.getNumSamples()), 0.05f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (c, i), -a.getSample (c, i));
}

TEST (Modulator, FixedReadPositionDelaysByTheDelayTime)
{
    Modulator m;
    m.prepare (44100.0);
    makeStaticDelay (m, 10.0f);   // 441 samples
    m.setOutput (-3.0f);

    // A unit impulse at sample 0 in both channels must first show up at 441, and nowhere earlier,
    // with the full gain.
    auto buffer = constant (2, 2048, 0.0f);
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    m.process (buffer);

    // At -3 dB the gain is 0.7079 × 1.4125 ≈ 1.0, so the delayed impulse comes out at about unit
    // size.
    const auto gain = std::pow (10.0f, -3.0f / 20.0f) * 1.4125f;

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (firstAbove (buffer, c, 1.0e-6f), 441);
        EXPECT_NEAR (buffer.getSample (c, 441), gain, 1.0e-5f);
    }
}

TEST (Modulator, ReadStaysAtMostTheLineLengthBehindAtHighRates)
{
    // 20 ms + 30 ms at 192 kHz asks for 9600 samples; the read holds at 8190.
    Modulator m;
    m.prepare (192000.0);
    m.setDelay (20.0f);
    m.setDepth (30.0f);
    // At 0.01 Hz one cycle lasts 100 s, while the 12000-sample buffer lasts only 62.5 ms at 192
    // kHz, so the right read position stays at the top of its sweep for the whole run.
    m.setRate (0.01f);
    m.setFeedback (0.0f);
    m.setMix (100.0f);
    m.setPhase (180.0f);    // right oscillator starts at its top
    m.setMixInvert (false);

    // The buffer is longer than the 9600 samples asked for, so an unlimited read would still show
    // its echo inside it; only the right channel gets the impulse.
    auto buffer = constant (2, 12000, 0.0f);
    buffer.setSample (1, 0, 1.0f);
    m.process (buffer);

    EXPECT_EQ (firstAbove (buffer, 1, 1.0e-4f), 8190);
}

TEST (Modulator, PhaseDecidesWhetherBothChannelsSweepAlike)
{
    // A mono noise signal is copied to both channels, so any difference between them can only come
    // from the two oscillators being out of step.
    auto input = noise (1, 16384, 0.5f, 11);

    auto runWithPhase = [&input] (float degrees)
    {
        Modulator m;
        m.prepare (44100.0);
        m.setPhase (degrees);
        m.setRate (5.0f);
        m.setDepth (5.0f);
        juce::AudioBuffer<float> stereo (2, input.getNumSamples());
        stereo.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
        stereo.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
        m.process (stereo);

        float largestSideDifference = 0.0f;

        for (int i = 0; i < stereo.getNumSamples(); ++i)
            largestSideDifference = std::max (largestSideDifference, std::abs (stereo.getSample (0, i) - stereo.getSample (1, i)));

        return largestSideDifference;
    };

    // Both 0 and 360 degrees must leave the channels bit-identical, while 180 degrees must
    // separate them by more than 0.05 somewhere.
    EXPECT_EQ (runWithPhase (360.0f), 0.0f);
    EXPECT_EQ (runWithPhase (0.0f), 0.0f);
    EXPECT_GT (runWithPhase (180.0f), 0.05f);
}

// Under the default settings, processing one channel must give exactly what channel 0 gives in a
// stereo run, so the left path cannot depend on whether a right channel exists.
TEST (Modulator, MonoBufferMatchesTheLeftSideOfAStereoRun)
{
    auto input = noise (1, 8192, 0.5f, 5);
    Modulator mono, stereo;
    mono.prepare (44100.0);
    stereo.prepare (44100.0);

    auto monoBuffer = input;
    juce::AudioBuffer<float> stereoBuffer (2, input.getNumSamples());
    stereoBuffer.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    stereoBuffer.copyFrom (1, 0, input, 0, 0, input.getNumSamples());

    mono.process (monoBuffer);
    stereo.process (stereoBuffer);

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i));
}

TEST (Modulator, TapeHalvesALineValueOfOne)
{
    Modulator m;
    m.prepare (44100.0);
    makeStaticDelay (m, 10.0f);
    m.setOutput (-3.0f);
    m.setTape (true);

    // A constant 1.0 input makes the delay line hold 1.0 from sample 441 on; the expected output
    // there is half of that times the gain, and sample 440 is still zero because nothing has
    // reached the read position yet.
    auto buffer = constant (2, 1024, 1.0f);
    m.process (buffer);

    const auto gain = std::pow (10.0f, -3.0f / 20.0f) * 1.4125f;
    EXPECT_NEAR (buffer.getSample (0, 440), 0.0f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (0, 441), 0.5f * gain, 1.0e-5f);
    // The right channel is checked well past the onset, at sample 900, to show that the halved
    // value holds steady rather than appearing only once.
    EXPECT_NEAR (buffer.getSample (1, 900), 0.5f * gain, 1.0e-5f);
}

TEST (Modulator, FullFeedbackCannotRunAway)
{
    // At 100 % the loop gain would be one: a steady input would grow without limit.
    for (const bool invert : { false, true })
    {
        Modulator m;
        m.prepare (44100.0);
        m.setFeedback (100.0f);
        m.setFeedbackInvert (invert);
        m.setDepth (0.0f);
        m.setDelay (1.0f);
        m.setMix (100.0f);
        m.setOutput (0.0f);

        float peak = 0.0f;

        // 2000 blocks × 512 samples = 1,024,000 samples at 44100 Hz; without inversion the input
        // is a constant 1.0, the worst case for a loop that adds in phase, while the inverted case
        // gets new noise for each block.
        for (int block = 0; block < 2000; ++block)   // about 23 s
        {
            auto buffer = invert ? noise (2, 512, 1.0f, (uint32_t) block) : constant (2, 512, 1.0f);
            m.process (buffer);
            ASSERT_TRUE (allFinite (buffer)) << "block " << block;
            peak = std::max (peak, buffer.getMagnitude (0, 512));
        }

        // Bounded by the loop gain 0.99: 1 / (1 - 0.99) times the input, times +3 dB.
        EXPECT_LT (peak, 100.0f * 1.4125f * 1.01f) << "invert " << invert;
        // A peak above 1.0 shows that the feedback really builds the signal up, so the upper bound
        // is not met just because the loop stays quiet.
        EXPECT_GT (peak, 1.0f) << "invert " << invert;
    }
}

TEST (Modulator, NonFiniteInputDoesNotPoisonTheLines)
{
    Modulator m;
    m.prepare (44100.0);

    // A NaN on the left at sample 100 and an infinity on the right at sample 200 go into the
    // lines; each of the next 40 blocks (20480 samples) of clean noise must come out finite, so
    // neither value may stay in the delay lines.
    auto poisoned = noise (2, 512, 0.5f, 1);
    poisoned.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 200, std::numeric_limits<float>::infinity());
    m.process (poisoned);

    for (int block = 0; block < 40; ++block)
    {
        auto buffer = noise (2, 512, 0.5f, (uint32_t) (50 + block));
        m.process (buffer);
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
    }
}

TEST (Modulator, ResetClearsTheLines)
{
    Modulator m;
    m.prepare (44100.0);
    auto loud = noise (2, 4096, 0.9f, 2);
    m.process (loud);
    // reset is called after the loud block; setting mix to 100 afterwards means only the line
    // contents could reach the output, so any leftover would show up as nonzero output on the
    // silent input.
    m.reset();

    m.setMix (100.0f);
    auto silence = constant (2, 4096, 0.0f);
    m.process (silence);
    EXPECT_EQ (silence.getMagnitude (0, 0, 4096), 0.0f);
    EXPECT_EQ (silence.getMagnitude (1, 0, 4096), 0.0f);
}

// Member pointers to a setter and its getter let a single test body check the range of every float
// parameter.
struct ClampCase
{
    const char* name;
    void (Modulator::*setter) (float);
    float (Modulator::*getter)() const;
    float input;
    float expected;
};

class ModulatorClamp : public ::testing::TestWithParam<ClampCase> {};

// No prepare call is made, so clamping has to happen in the setters themselves, without a sample
// rate.
TEST_P (ModulatorClamp, SettersClampLikeTheParameters)
{
    const auto& param = GetParam();
    Modulator m;
    (m.*param.setter) (param.input);
    EXPECT_EQ ((m.*param.getter)(), param.expected) << param.name;
}

// Non-finite inputs land on a bound: a NaN rate reads back as the 0.01 Hz floor and an infinite
// phase as 360; the output runs from -24 to 0 dB.
INSTANTIATE_TEST_SUITE_P (Ranges, ModulatorClamp, ::testing::Values (
    ClampCase { "rate high", &Modulator::setRate, &Modulator::getRate, 25.0f, 10.0f },
    ClampCase { "rate low", &Modulator::setRate, &Modulator::getRate, 0.0f, 0.01f },
    ClampCase { "rate nan", &Modulator::setRate, &Modulator::getRate, std::numeric_limits<float>::quiet_NaN(), 0.01f },
    ClampCase { "depth", &Modulator::setDepth, &Modulator::getDepth, 31.0f, 30.0f },
    ClampCase { "delay", &Modulator::setDelay, &Modulator::getDelay, -1.0f, 0.0f },
    ClampCase { "feedback", &Modulator::setFeedback, &Modulator::getFeedback, 150.0f, 100.0f },
    ClampCase { "cross mix", &Modulator::setCrossMix, &Modulator::getCrossMix, 101.0f, 100.0f },
    ClampCase { "mix", &Modulator::setMix, &Modulator::getMix, -5.0f, 0.0f },
    ClampCase { "output", &Modulator::setOutput, &Modulator::getOutput, 6.0f, 0.0f },
    ClampCase { "output low", &Modulator::setOutput, &Modulator::getOutput, -30.0f, -24.0f },
    ClampCase { "phase", &Modulator::setPhase, &Modulator::getPhase, 400.0f, 360.0f },
    ClampCase { "phase inf", &Modulator::setPhase, &Modulator::getPhase, std::numeric_limits<float>::infinity(), 360.0f }));

TEST (Modulator, LfoTypeIsClampedAndShapesAreRight)
{
    Modulator m;
    // Out-of-range types are pulled to the nearest end, which makes 0 and 1 the only types that
    // can be stored.
    m.setLfoType (5);
    EXPECT_EQ (m.getLfoType(), 1);
    m.setLfoType (-3);
    EXPECT_EQ (m.getLfoType(), 0);

    // Type 1 rises from -1 at phase 0 through 0 at a quarter to +1 at a half; 1.75 giving 0 shows
    // that whole cycles are dropped, since it behaves like 0.75 on the falling side, and type 7 is
    // treated as type 1.
    EXPECT_FLOAT_EQ (Modulator::lfoValue (1, 0.0), -1.0f);
    EXPECT_FLOAT_EQ (Modulator::lfoValue (1, 0.25), 0.0f);
    EXPECT_FLOAT_EQ (Modulator::lfoValue (1, 0.5), 1.0f);
    EXPECT_FLOAT_EQ (Modulator::lfoValue (1, 1.75), 0.0f);
    EXPECT_FLOAT_EQ (Modulator::lfoValue (7, 0.5), 1.0f);
    // Type 0 gives 0 at phase 0 and 1 at a quarter, which matches a sine at those two points.
    EXPECT_NEAR (Modulator::lfoValue (0, 0.25), 1.0f, 1.0e-6f);
    EXPECT_NEAR (Modulator::lfoValue (0, 0.0), 0.0f, 1.0e-6f);
}
