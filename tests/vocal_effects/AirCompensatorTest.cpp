// Air compensator: correction law and cap, gain smoothing and redesign steps, switching off,
// mono buffers and designs at low sample rates.
#include "vocal/processor/effects/AirCompensator.h"
#include "tests/vocal_effects/EffectsTestHelpers.h"

#include <gtest/gtest.h>

using namespace effectstest;

namespace
{
    // One-pole coefficient for a 0.2 s time constant. At 44100 Hz it is exp(−1/8820) ≈ 0.999887.
    float smoothingAt (double sampleRate)
    {
        return (float) std::exp (-1.0 / (sampleRate * 0.2));
    }

    // Silence reads -100 dB in the detector, so the target sets the distance exactly.
    float desiredAfterOneSilentBlock (float target, float sensitivity, float maxCompensation)
    {
        AirCompensator air;
        air.prepare (44100.0);
        air.setEnabled (true);
        air.setTargetLevel (target);
        air.setSensitivity (sensitivity);
        air.setMaxCompensation (maxCompensation);

        auto buffer = constant (2, 512, 0.0f);
        const auto gain = air.detectLevel (buffer);
        // The gain returned has taken one smoothing step from zero, g = desired·(1 − a), so
        // dividing by (1 − a) recovers the desired gain. This matches the 16·(1 − a^1000) that the
        // 1000-block test expects.
        return gain / (1.0f - smoothingAt (44100.0));
    }
}

struct CorrectionCase
{
    // Target, sensitivity and cap go into the setters. expectedDesired is the gain in dB once
    // clamping is applied.
    float target, sensitivity, maxCompensation, expectedDesired;
};

class AirCorrection : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P (AirCorrection, DesiredGainIsScaledDifferenceWithinTheCap)
{
    const auto param = GetParam();
    EXPECT_NEAR (desiredAfterOneSilentBlock (param.target, param.sensitivity, param.maxCompensation),
                 param.expectedDesired, 0.02f);
}

// Each expected value is sensitivity·(target − (−100)) clamped to ±cap. For example, −130 gives
// 0.8·(−30) = −24, which is capped at −16, and −110 at 0.5 gives −5.
INSTANTIATE_TEST_SUITE_P (Cases, AirCorrection, ::testing::Values (
    CorrectionCase { -70.0f, 0.8f, 16.0f, 16.0f },     // 30 dB below: +24 capped at +16
    CorrectionCase { -90.0f, 0.8f, 16.0f, 8.0f },
    CorrectionCase { -100.0f, 0.8f, 16.0f, 0.0f },     // at the target
    CorrectionCase { -130.0f, 0.8f, 16.0f, -16.0f },
    CorrectionCase { -110.0f, 0.5f, 16.0f, -5.0f },
    CorrectionCase { -70.0f, 0.8f, -10.0f, 10.0f },    // stored as its absolute value
    CorrectionCase { -70.0f, 2.0f, 40.0f, 30.0f }));   // sensitivity held at 1

TEST (AirCompensator, GainClimbsSlowlyAndFilterIsFirstRedesignedInBlock167)
{
    AirCompensator air;
    air.prepare (44100.0);
    air.setEnabled (true);
    air.setTargetLevel (-70.0f);   // desired +16 dB against silence

    int firstRedesign = -1;

    for (int block = 1; block <= 1000; ++block)
    {
        auto buffer = constant (2, 512, 0.0f);
        air.detectLevel (buffer);
        air.process (buffer);

        // The last designed gain stays at zero until the filter is first redesigned, so the first
        // nonzero value marks that block.
        if (firstRedesign < 0 && air.getLastDesignedGain() != 0.0f)
            firstRedesign = block;
    }

    EXPECT_EQ (firstRedesign, 167);
    EXPECT_NEAR (air.getGain(), 1.7f, 0.05f);
    EXPECT_NEAR (air.getGain(), 16.0f * (1.0f - std::pow (smoothingAt (44100.0), 1000.0f)), 0.01f);
}

TEST (AirCompensator, BoostFilterLiftsTheAirBand)
{
    AirCompensator air;
    air.prepare (44100.0);
    air.setEnabled (true);
    // The boost is set directly, with no detection, so the filter is measured on its own.
    air.setBoostGain (12.0f);

    auto high = sine (1, 44100, 44100.0, 12500.0, 0.1f);
    auto low = sine (1, 44100, 44100.0, 500.0, 0.1f);
    air.process (high);
    // Reset clears the filter state left by the high tone. The boost is set again so both tones
    // pass through the same design.
    air.reset();
    air.setBoostGain (12.0f);
    air.process (low);

    // 0.1/√2 is the RMS of a 0.1-amplitude sine, so this ratio in dB is the filter gain at that
    // frequency. Only the second half of the second is measured, which leaves the start-up
    // transient out.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (high.getRMSLevel (0, 22050, 22050) / (0.1f / std::sqrt (2.0f))), 12.0f, 0.2f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (low.getRMSLevel (0, 22050, 22050) / (0.1f / std::sqrt (2.0f))), 0.0f, 0.1f);
}

TEST (AirCompensator, SwitchingOffClearsTheBoostBeforeItRunsAgain)
{
    AirCompensator air;
    air.prepare (44100.0);
    air.setEnabled (true);
    air.setTargetLevel (0.0f);
    air.setSensitivity (1.0f);

    for (int block = 0; block < 3000; ++block)
    {
        auto buffer = noise (2, 512, 0.2f, (uint32_t) block);
        air.detectLevel (buffer);
        air.process (buffer);
    }

    // Guarantees a real boost exists before switching off; otherwise the checks below would pass
    // trivially.
    ASSERT_GT (air.getLastDesignedGain(), 3.0f);

    air.setEnabled (false);
    EXPECT_FALSE (air.isEnabled());
    // Switching off zeroes both the smoothed gain and the last design at once, not over later
    // blocks.
    EXPECT_EQ (air.getGain(), 0.0f);
    EXPECT_EQ (air.getLastDesignedGain(), 0.0f);

    // While off the chain does not call the block; back on, nothing of the old boost remains.
    air.setSensitivity (0.0f);
    air.setEnabled (true);
    auto input = noise (2, 4096, 0.5f, 77);
    auto buffer = input;
    air.detectLevel (buffer);
    air.process (buffer);

    // A flat design passes the input up to rounding; the old boost would move it by decibels.
    EXPECT_EQ (air.getGain(), 0.0f);
    EXPECT_LT (maxAbsDifference (buffer, input, 0), 1.0e-6f);
    EXPECT_LT (maxAbsDifference (buffer, input, 1), 1.0e-6f);
}

TEST (AirCompensator, DisabledDoesNothing)
{
    AirCompensator air;
    air.prepare (44100.0);
    air.setBoostGain (10.0f);
    auto input = noise (2, 512, 0.5f, 3);
    auto buffer = input;
    // While disabled, detectLevel reports zero and leaves the envelope untouched. process leaves
    // every sample bit-identical, even with a 10 dB boost set.
    EXPECT_EQ (air.detectLevel (buffer), 0.0f);
    air.process (buffer);
    EXPECT_EQ (maxAbsDifference (buffer, input, 0), 0.0f);
    EXPECT_EQ (air.getEnvelope(), 0.0f);
}

TEST (AirCompensator, MonoBufferIsDetectedTwiceAndFilteredOnce)
{
    AirCompensator mono, stereo;

    for (auto* air : { &mono, &stereo })
    {
        air->prepare (44100.0);
        air->setEnabled (true);
        air->setTargetLevel (-10.0f);
    }

    for (int block = 0; block < 400; ++block)
    {
        auto monoBuffer = noise (1, 512, 0.3f, (uint32_t) block);
        juce::AudioBuffer<float> stereoBuffer (2, 512);
        stereoBuffer.copyFrom (0, 0, monoBuffer, 0, 0, 512);
        stereoBuffer.copyFrom (1, 0, monoBuffer, 0, 0, 512);

        // Exact float equality on both the detected gain and channel 0. This is the test's
        // evidence that one channel is counted as two identical ones, and that filtering matches
        // sample for sample.
        ASSERT_EQ (mono.detectLevel (monoBuffer), stereo.detectLevel (stereoBuffer));
        mono.process (monoBuffer);
        stereo.process (stereoBuffer);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i));
    }

    // A boost must really have been designed, so the equality above compared filtered audio and
    // not two pass-throughs.
    EXPECT_GT (mono.getLastDesignedGain(), 0.3f);
}

TEST (AirCompensator, EmptyBlockReturnsTheCurrentGain)
{
    AirCompensator air;
    air.prepare (44100.0);
    air.setEnabled (true);
    air.setTargetLevel (-70.0f);
    auto buffer = constant (2, 512, 0.0f);
    const auto gain = air.detectLevel (buffer);

    juce::AudioBuffer<float> empty (2, 0);
    // Neither an empty block nor a channel-less one takes a smoothing step; the gain from the last
    // real block comes back unchanged.
    EXPECT_EQ (air.detectLevel (empty), gain);
    air.process (empty);
    juce::AudioBuffer<float> noChannels (0, 16);
    EXPECT_EQ (air.detectLevel (noChannels), gain);
}

class AirLowSampleRate : public ::testing::TestWithParam<double> {};

TEST_P (AirLowSampleRate, FiltersAreDesignedBelowNyquistAndStayStable)
{
    const auto rate = GetParam();
    AirCompensator air;
    air.prepare (rate);
    air.setEnabled (true);
    air.setTargetLevel (0.0f);
    air.setMaxCompensation (16.0f);

    // At 8000 Hz this bounds the design frequency below 4000 Hz.
    EXPECT_LT (air.getDesignFrequency(), rate / 2.0);

    for (int block = 0; block < 2000; ++block)
    {
        auto buffer = noise (2, 256, 0.5f, (uint32_t) block);
        air.detectLevel (buffer);
        air.process (buffer);
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        // A factor of 8 is about +18 dB over the 0.5 input amplitude, above the 16 dB cap of
        // ×6.31, so only a runaway filter trips it.
        ASSERT_LT (buffer.getMagnitude (0, 256), 0.5f * 8.0f) << "block " << block;
    }

    // Confirms compensation actually built up at this rate, so stability was checked with a
    // boosted filter.
    EXPECT_GT (air.getGain(), 0.3f);
}

INSTANTIATE_TEST_SUITE_P (Rates, AirLowSampleRate, ::testing::Values (8000.0, 16000.0, 22050.0, 25000.0, 44100.0));

TEST (AirCompensator, SettingLimits)
{
    AirCompensator air;
    air.setTargetLevel (-12.0f);
    air.setTargetLevel (std::numeric_limits<float>::quiet_NaN());
    // A NaN target is ignored and the previous value is kept. Sensitivity is clamped to [0, 1].
    // The cap is stored as an absolute value, and infinity becomes 0.
    EXPECT_EQ (air.getTargetLevel(), -12.0f);
    air.setSensitivity (-1.0f);
    EXPECT_EQ (air.getSensitivity(), 0.0f);
    air.setSensitivity (1.5f);
    EXPECT_EQ (air.getSensitivity(), 1.0f);
    air.setMaxCompensation (-10.0f);
    EXPECT_EQ (air.getMaxCompensation(), 10.0f);
    air.setMaxCompensation (std::numeric_limits<float>::infinity());
    EXPECT_EQ (air.getMaxCompensation(), 0.0f);
}
