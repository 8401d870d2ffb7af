// Noise gate: settled attenuation, hold and release, floor, automatic threshold, clamps, channels.
#include "vocal/processor/dynamics/NoiseGate.h"
#include "tests/vocal_dynamics/DynamicsTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dynamicstest;

namespace
{
    // Every time-based expectation below is in samples at this rate, e.g. 80 ms of hold is 80 *
    // 48000 / 1000 = 3840 samples.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // A prepared gate with an unfiltered detector and a fixed threshold.
    void prepareForStaticTests (NoiseGate& gate)
    {
        gate.prepare (sampleRate, blockSize);
        // Most test signals here are constant buffers, which are pure DC. Switching the detector
        // filter off lets the detector see that level directly, rather than whatever a high-pass
        // would leave of it.
        gate.setSidechainFilterEnabled (false);
        // With automatic threshold on, processing rewrites the threshold from the reference gain
        // (see the AutoThreshold table). It must be off for the written -33.9 dB to survive.
        gate.setAutoThreshold (false);
        gate.setThreshold (-33.9f);
    }

    // Hands the whole buffer to processInBlocks with blockSize and a callback that forwards each
    // chunk's channel pointers to the gate. Gain and hold state must therefore carry across
    // process calls.
    void run (NoiseGate& gate, juce::AudioBuffer<float>& buffer)
    {
        processInBlocks (buffer, blockSize, [&] (float* const* p, int c, int n) { gate.process (p, c, n); });
    }
}

TEST (VocalDynamicsNoiseGate, ConstantQuietLevelSettlesAtExpansionDepthAfterHold)
{
    NoiseGate gate;
    prepareForStaticTests (gate);

    // 0.001 is -60 dB, 26.1 dB under the -33.9 dB threshold, and two seconds give the release far
    // more time than it needs to settle.
    auto buffer = constantBuffer (2, static_cast<int> (sampleRate * 2), 0.001f);
    run (gate, buffer);

    // 80 ms hold at unity, then the release towards max(-30, -26.1 * 14/15) = -24.36 dB.
    const int holdLength = static_cast<int> (80.0 * sampleRate / 1000.0);
    EXPECT_EQ (gate.getHoldLengthSamples(), holdLength);
    // The last held sample is still untouched, so the gate starts at unity and holds before any
    // release.
    EXPECT_FLOAT_EQ (buffer.getSample (0, holdLength - 1), 0.001f);
    EXPECT_LT (buffer.getSample (0, holdLength + 10), 0.001f);

    const double settledDb = toDb (buffer.getSample (0, buffer.getNumSamples() - 1) / 0.001);
    EXPECT_NEAR (settledDb, -24.36, 0.01);
    EXPECT_NEAR (toDb (buffer.getSample (1, buffer.getNumSamples() - 1) / 0.001), -24.36, 0.01);
    // Gain reduction is reported as a positive number of decibels, the negation of the settled
    // -24.36 dB gain.
    EXPECT_NEAR (gate.getGainReductionDb(), 24.36, 0.01);
}

TEST (VocalDynamicsNoiseGate, SignalAboveThresholdPassesAtUnity)
{
    NoiseGate gate;
    prepareForStaticTests (gate);

    // A constant level well above the threshold (a sine would dip below it at its zero crossings).
    auto loud = constantBuffer (2, 48000, -0.25f);
    run (gate, loud);

    for (int i = 0; i < loud.getNumSamples(); ++i)
        ASSERT_EQ (loud.getSample (0, i), -0.25f) << "sample " << i;

    // Exactly zero, not merely small: an open gate must leave the samples bit for bit as they
    // were, which the ASSERT_EQ loop above also checks.
    EXPECT_EQ (gate.getGainReductionDb(), 0.0f);
}

TEST (VocalDynamicsNoiseGate, RangeAtOrBelowMinus100DbRemovesTheFloor)
{
    // With range -60 the gain stops at -60 dB; with range -100 (or lower, stored as -100) the floor
    // is silence and the expansion alone decides: (-100 + 33.9) * 14/15 = -61.69 dB.
    for (auto [range, expectedDb] : { std::pair { -60.0f, -60.0 }, std::pair { -120.0f, -61.693 } })
    {
        NoiseGate gate;
        gate.prepare (sampleRate, blockSize);
        NoiseGateSettings s = gate.getParameters();
        s.sidechainFilterEnabled = false;
        s.autoThreshold = false;
        s.rangeDb = range;
        // No hold and the shortest allowed release, so one second of input is ample to reach the
        // settled gain.
        s.holdMs = 0.0f;
        s.releaseMs = 10.0f;
        gate.setParameters (s);
        // -60 is stored as written; -120 comes back as -100.
        EXPECT_EQ (gate.getParameters().rangeDb, std::max (range, -100.0f));

        // 1e-5 is -100 dB, 66.1 dB under the threshold. With range -60 the expansion result of
        // -61.69 dB lies below the floor, so the floor wins.
        auto buffer = constantBuffer (1, static_cast<int> (sampleRate), 1.0e-5f);
        run (gate, buffer);

        EXPECT_NEAR (toDb (buffer.getSample (0, buffer.getNumSamples() - 1) / 1.0e-5), expectedDb, 0.01) << range;
    }
}

TEST (VocalDynamicsNoiseGate, HoldZeroStartsReleaseOnFirstFallingSample)
{
    NoiseGate gate;
    prepareForStaticTests (gate);
    gate.setHold (0.0f);

    auto buffer = constantBuffer (1, 16, 0.001f);
    gate.process (buffer);

    // The gate starts at unity gain, so any value under the input shows the release already acted
    // on sample 0.
    EXPECT_LT (buffer.getSample (0, 0), 0.001f);
}

// The rows fit -33.9 dB plus the reference gain, clamped to [-50, -18] dB. For example, 6 gives
// -27.9, while 20 would give -13.9 but is held at -18.
struct AutoThresholdCase
{
    float referenceGain;
    float expectedThreshold;
};

class VocalDynamicsNoiseGateAutoThreshold : public ::testing::TestWithParam<AutoThresholdCase> {};

TEST_P (VocalDynamicsNoiseGateAutoThreshold, FollowsReferenceGainWithinClamp)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);
    // Automatic threshold is left at the gate's own setting, which this table relies on being on;
    // -40 is what the NaN row expects to survive untouched.
    gate.setThreshold (-40.0f);
    gate.setReferenceGain (GetParam().referenceGain);

    auto buffer = constantBuffer (2, blockSize, 0.1f);
    // A single block is enough for the threshold to follow the reference gain.
    gate.process (buffer);

    EXPECT_NEAR (gate.getParameters().thresholdDb, GetParam().expectedThreshold, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Table, VocalDynamicsNoiseGateAutoThreshold,
                          ::testing::Values (AutoThresholdCase { 20.0f, -18.0f },
                                             AutoThresholdCase { -30.0f, -50.0f },
                                             AutoThresholdCase { 0.0f, -33.9f },
                                             AutoThresholdCase { 6.0f, -27.9f },
                                             // A non-finite reference leaves the threshold alone.
                                             AutoThresholdCase { std::numeric_limits<float>::quiet_NaN(), -40.0f }));

TEST (VocalDynamicsNoiseGate, AutoThresholdOffKeepsWrittenThreshold)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);
    gate.setAutoThreshold (false);
    gate.setThreshold (-45.0f);
    // With auto threshold on, this reference gain would move the threshold to -18 dB.
    gate.setReferenceGain (20.0f);

    auto buffer = constantBuffer (2, blockSize, 0.1f);
    gate.process (buffer);

    EXPECT_FLOAT_EQ (gate.getParameters().thresholdDb, -45.0f);
}

TEST (VocalDynamicsNoiseGate, GatesOnlyTheFirstTwoChannels)
{
    NoiseGate gate;
    prepareForStaticTests (gate);

    // Channels 2 and 3 carry the same quiet level but must come out untouched.
    auto buffer = constantBuffer (4, static_cast<int> (sampleRate), 0.001f);
    run (gate, buffer);

    const int last = buffer.getNumSamples() - 1;
    // Settled at about -24.36 dB, 0.001 becomes roughly 0.00006, under the 0.0001 bound.
    EXPECT_LT (buffer.getSample (0, last), 0.0001f);
    EXPECT_LT (buffer.getSample (1, last), 0.0001f);
    EXPECT_EQ (buffer.getSample (2, last), 0.001f);
    EXPECT_EQ (buffer.getSample (3, last), 0.001f);

    NoiseGate mono;
    prepareForStaticTests (mono);
    auto monoBuffer = constantBuffer (1, static_cast<int> (sampleRate), 0.001f);
    run (mono, monoBuffer);
    // A mono gate fed the same level must give channel 0's stereo result, to within 1e-9.
    EXPECT_NEAR (monoBuffer.getSample (0, last), buffer.getSample (0, last), 1.0e-9);
}

TEST (VocalDynamicsNoiseGate, ResetReturnsGainsToUnity)
{
    NoiseGate gate;
    prepareForStaticTests (gate);

    auto quiet = constantBuffer (1, static_cast<int> (sampleRate), 0.001f);
    run (gate, quiet);
    ASSERT_LT (quiet.getSample (0, quiet.getNumSamples() - 1), 0.0001f);

    gate.reset();
    EXPECT_EQ (gate.getGainReductionDb(), 0.0f);

    auto next = constantBuffer (1, 8, 0.001f);
    gate.process (next);
    // Any attenuation left over from before the reset would show on this first quiet sample, which
    // must pass at unity.
    EXPECT_EQ (next.getSample (0, 0), 0.001f);
}

TEST (VocalDynamicsNoiseGate, OwnSwitchOffPassesAudio)
{
    NoiseGate gate;
    prepareForStaticTests (gate);
    // A disabled gate must leave the buffer bit-identical, even after a second of quiet input that
    // would otherwise be attenuated.
    gate.setEnabled (false);

    auto buffer = constantBuffer (2, static_cast<int> (sampleRate), 0.001f);
    run (gate, buffer);

    EXPECT_EQ (buffer.getSample (0, buffer.getNumSamples() - 1), 0.001f);
}

// Pairs a setter, reached through a member-function pointer, with the NoiseGateSettings field it
// writes, reached through a data-member pointer, so one test body covers every parameter.
struct ClampCase
{
    const char* name;
    void (NoiseGate::*setter) (float);
    float written;
    float NoiseGateSettings::*field;
    float expected;
};

class VocalDynamicsNoiseGateClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P (VocalDynamicsNoiseGateClamp, SetterClampsToRange)
{
    // The gate is never prepared: the clamps must apply in the setters themselves.
    NoiseGate gate;
    const auto& c = GetParam();
    (gate.*c.setter) (c.written);
    EXPECT_FLOAT_EQ (gate.getParameters().*c.field, c.expected) << c.name;
}

// The rows pin threshold to [-60, 0] dB, ratio to [1, 50], setRange to no lower than -60 dB,
// attack to at least 0.1 ms, and hold to [0, 500] ms. Release must be at least 10 ms, and
// sidechain high-pass at least 20 Hz and low-pass at most 20000 Hz. A NaN release keeps the fresh
// gate's 120 ms.
INSTANTIATE_TEST_SUITE_P (Table, VocalDynamicsNoiseGateClamp,
    ::testing::Values (
        ClampCase { "threshold low", &NoiseGate::setThreshold, -90.0f, &NoiseGateSettings::thresholdDb, -60.0f },
        ClampCase { "threshold high", &NoiseGate::setThreshold, 5.0f, &NoiseGateSettings::thresholdDb, 0.0f },
        ClampCase { "ratio zero", &NoiseGate::setRatio, 0.0f, &NoiseGateSettings::ratio, 1.0f },
        ClampCase { "ratio high", &NoiseGate::setRatio, 80.0f, &NoiseGateSettings::ratio, 50.0f },
        ClampCase { "range low", &NoiseGate::setRange, -90.0f, &NoiseGateSettings::rangeDb, -60.0f },
        ClampCase { "attack zero", &NoiseGate::setAttack, 0.0f, &NoiseGateSettings::attackMs, 0.1f },
        ClampCase { "hold negative", &NoiseGate::setHold, -5.0f, &NoiseGateSettings::holdMs, 0.0f },
        ClampCase { "hold high", &NoiseGate::setHold, 900.0f, &NoiseGateSettings::holdMs, 500.0f },
        ClampCase { "release low", &NoiseGate::setRelease, 1.0f, &NoiseGateSettings::releaseMs, 10.0f },
        ClampCase { "release NaN keeps", &NoiseGate::setRelease, std::numeric_limits<float>::quiet_NaN(), &NoiseGateSettings::releaseMs, 120.0f },
        ClampCase { "high-pass low", &NoiseGate::setSidechainHighPass, 5.0f, &NoiseGateSettings::sidechainHighPassHz, 20.0f },
        ClampCase { "low-pass high", &NoiseGate::setSidechainLowPass, 30000.0f, &NoiseGateSettings::sidechainLowPassHz, 20000.0f }));

TEST (VocalDynamicsNoiseGate, DamagedRecordIsClampedAndStaysFinite)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);

    // setParameters on a whole record must apply the same guards as the setters, plus fallbacks
    // for non-finite fields.
    NoiseGateSettings damaged;
    damaged.ratio = 0.0f;                                           // would make the slope -inf
    damaged.attackMs = -3.0f;
    damaged.holdMs = std::numeric_limits<float>::infinity();
    damaged.releaseMs = std::numeric_limits<float>::quiet_NaN();
    damaged.thresholdDb = std::numeric_limits<float>::quiet_NaN();
    damaged.rangeDb = 12.0f;                                        // a floor above unity would amplify
    damaged.sidechainLowPassHz = std::numeric_limits<float>::quiet_NaN();
    damaged.autoThreshold = false;
    gate.setParameters (damaged);

    const auto s = gate.getParameters();
    // Ratio 0 becomes 1, a slope of 0, so there is no expansion at all.
    EXPECT_EQ (s.ratio, 1.0f);
    EXPECT_FLOAT_EQ (s.attackMs, 0.1f);
    // Non-finite values take fallbacks rather than clamp bounds: an infinite hold gives 80 ms, not
    // the 500 ms maximum.
    EXPECT_EQ (s.holdMs, 80.0f);
    EXPECT_EQ (s.releaseMs, 120.0f);
    EXPECT_FLOAT_EQ (s.thresholdDb, -33.9f);
    // A range above 0 dB is pulled to 0, a floor at unity.
    EXPECT_EQ (s.rangeDb, 0.0f);
    EXPECT_EQ (s.sidechainLowPassHz, 7999.0f);

    // Above and below the threshold the output is finite and never louder than the input.
    for (float level : { 0.5f, 0.001f, 0.0f })
    {
        auto buffer = constantBuffer (2, 4096, level);
        run (gate, buffer);
        ASSERT_TRUE (allFinite (buffer));
        EXPECT_LE (std::abs (buffer.getSample (0, 4095)), level);
    }
}

TEST (VocalDynamicsNoiseGate, SetParametersKeepsReferenceGain)
{
    NoiseGate gate;
    gate.setReferenceGain (7.5f);

    NoiseGateSettings s;
    // setParameters ignores the record's reference gain. The gate keeps the one from
    // setReferenceGain and reports it in getParameters.
    s.referenceGainDb = -12.0f;
    gate.setParameters (s);

    EXPECT_EQ (gate.getReferenceGain(), 7.5f);
    EXPECT_EQ (gate.getParameters().referenceGainDb, 7.5f);
}

class VocalDynamicsNoiseGateSampleRate : public ::testing::TestWithParam<double> {};

TEST_P (VocalDynamicsNoiseGateSampleRate, SidechainFiltersStayBelowNyquist)
{
    const double rate = GetParam();
    NoiseGate gate;
    gate.prepare (rate, blockSize);
    // At 8 kHz Nyquist is 4 kHz, so the 20 kHz low-pass must be moved under it and the 500 Hz
    // high-pass kept under that.
    gate.setSidechainHighPass (500.0f);
    gate.setSidechainLowPass (20000.0f);
    gate.setAutoThreshold (false);

    // One second of a 1 kHz tone at 0.5, which lies below Nyquist at every rate in the table.
    auto buffer = sineBuffer (2, static_cast<int> (rate), rate, 1000.0, 0.5f);
    run (gate, buffer);

    EXPECT_LT (gate.getSidechainLowPassInUse(), rate / 2.0);
    EXPECT_LT (gate.getSidechainHighPassInUse(), gate.getSidechainLowPassInUse());
    EXPECT_GT (gate.getSidechainHighPassInUse(), 0.0f);
    EXPECT_TRUE (allFinite (buffer));
    // A loud 1 kHz tone inside the detector band keeps the gate open.
    EXPECT_LT (gate.getGainReductionDb(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, VocalDynamicsNoiseGateSampleRate,
                          ::testing::Values (8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST (VocalDynamicsNoiseGate, TimingFollowsSampleRateAndSettings)
{
    NoiseGate gate;
    // At 44100 Hz, 10 ms is 441 samples, 50 ms is 2205 and 200 ms is 8820; each coefficient is
    // expected as 1 - exp(-1 / samples).
    gate.prepare (44100.0, blockSize);
    gate.setAttack (10.0f);
    gate.setHold (50.0f);
    gate.setRelease (200.0f);

    auto buffer = constantBuffer (1, 1, 0.0f);
    // One sample is processed before the coefficients are read, so the check holds whether the
    // setters or process apply the settings.
    gate.process (buffer);

    EXPECT_NEAR (gate.getAttackCoefficient(), 1.0f - std::exp (-1.0f / 441.0f), 1.0e-7);
    EXPECT_NEAR (gate.getReleaseCoefficient(), 1.0f - std::exp (-1.0f / 8820.0f), 1.0e-7);
    EXPECT_EQ (gate.getHoldLengthSamples(), 2205);
}

class VocalDynamicsNoiseGateBadRate : public ::testing::TestWithParam<double> {};

TEST_P (VocalDynamicsNoiseGateBadRate, UnusableSampleRateLeavesGateUnpreparedAndPassing)
{
    NoiseGate gate;
    // Rates of 0, negative, 10 Hz, NaN and infinity must all be refused, leaving isPrepared false.
    gate.prepare (GetParam(), blockSize);
    EXPECT_FALSE (gate.isPrepared());

    auto buffer = constantBuffer (2, 1024, 0.001f);
    gate.process (buffer);
    // An unprepared gate must pass 0.001 unchanged, where a prepared one would attenuate it.
    EXPECT_EQ (buffer.getSample (0, 1023), 0.001f);
}

INSTANTIATE_TEST_SUITE_P (Rates, VocalDynamicsNoiseGateBadRate,
                          ::testing::Values (0.0, -44100.0, 10.0, std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity()));
