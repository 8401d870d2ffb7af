// Compressor: static curve and knee, settling, make-up, clamps and the derived settings.
#include "vocal/processor/dynamics/Compressor.h"
#include "tests/vocal_dynamics/DynamicsTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dynamicstest;

namespace
{
    // 48 kHz, which makes the 24-sample half period of squareWave a 1 kHz square.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    juce::AudioBuffer<float> squareWave (int numChannels, int numSamples, float amplitude)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        // Each channel gets the same ±amplitude square, so its peak level stays constant and the
        // detector settles on one value.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, (i / 24) % 2 == 0 ? amplitude : -amplitude);

        return buffer;
    }

    // Drives the compressor in 512-sample chunks, as a host would.
    void run (Compressor& compressor, juce::AudioBuffer<float>& buffer)
    {
        processInBlocks (buffer, blockSize, [&] (float* const* p, int c, int n) { compressor.process (p, c, n); });
    }

    // Plain stand-in for the analysis' level statistics.
    struct Stats
    {
        // The -60 fields and valid = false match what the derive functions are expected to treat
        // as having no analysis.
        float p10 = -60.0f, p90 = -60.0f, mean = -60.0f, range = 0.0f, lowCutHz = 0.0f;
        bool lowBandActive = false, valid = false;
    };
}

TEST (VocalDynamicsCompressor, FullScaleSquareSettlesAtNineDbWithAutomaticMakeup)
{
    Compressor compressor;
    compressor.prepare (sampleRate);

    // Three seconds gives the envelope time to settle fully before the final sample is checked.
    auto buffer = squareWave (2, static_cast<int> (sampleRate * 3), 1.0f);
    run (compressor, buffer);

    // With the defaults (threshold -15, ratio 2.5), a 0 dB level gives 15 · (1 − 1/2.5) = 9 dB of
    // reduction.
    EXPECT_NEAR (compressor.getGainReductionDb(), 9.0f, 1.0e-3);

    // -9 dB of reduction, then +0.6 * 15 * 0.5 * 0.6 = +2.7 dB of make-up.
    const float last = std::abs (buffer.getSample (0, buffer.getNumSamples() - 1));
    EXPECT_NEAR (toDb (last), -9.0 + 2.7, 1.0e-3);
    // The peak meter reads the compressed output: −9 + 2.7 = −6.3 dB.
    EXPECT_NEAR (compressor.getOutputPeakDb(), -6.3f, 1.0e-2);
}

TEST (VocalDynamicsCompressor, MakeupWithoutAutomaticIsOnlyTheSetting)
{
    CompressorSettings s;
    s.autoMakeup = false;
    s.makeupGainDb = 6.0f;
    EXPECT_FLOAT_EQ (Compressor::makeupFor (s), 6.0f);

    s.autoMakeup = true;
    // The automatic part is added on top of the setting: 6 + 2.7 = 8.7.
    EXPECT_FLOAT_EQ (Compressor::makeupFor (s), 8.7f);
}

TEST (VocalDynamicsCompressor, MakeupOfThirtyDbIsAppliedAsTwentyFour)
{
    Compressor compressor;
    compressor.prepare (sampleRate);
    CompressorSettings s;
    s.autoMakeup = false;
    s.makeupGainDb = 30.0f;
    compressor.setSettings (s);
    // setSettings stores the value as given; the 24 dB limit is applied only when the gain is
    // used.
    EXPECT_EQ (compressor.getSettings().makeupGainDb, 30.0f) << "the record is copied as given";

    auto buffer = constantBuffer (1, blockSize, 0.001f);   // -60 dB: far below the threshold
    compressor.process (buffer);

    // Without any reduction, the ratio of output to input is the make-up alone, expected at 24 dB
    // rather than 30.
    EXPECT_NEAR (toDb (buffer.getSample (0, blockSize - 1) / 0.001), 24.0, 1.0e-3);
}

struct KneeCase
{
    float level, threshold, ratio, knee, expected;
};

class VocalDynamicsCompressorCurve : public ::testing::TestWithParam<KneeCase> {};

TEST_P (VocalDynamicsCompressorCurve, StaticCurve)
{
    const auto& c = GetParam();
    // Static gain reduction in dB for a level, threshold, ratio and knee width, with no envelope
    // involved.
    EXPECT_NEAR (Compressor::computeGainReduction (c.level, c.threshold, c.ratio, c.knee), c.expected, 1.0e-5);
}

// With s = 1 − 1/ratio (0.6 for 2.5), reduction above the knee is (level − threshold) · s, for
// example (−10 − (−20)) · 0.6 = 6. Ratio 20 gives 20 · 0.95 = 19.
INSTANTIATE_TEST_SUITE_P (Table, VocalDynamicsCompressorCurve,
    ::testing::Values (
        KneeCase { 0.0f, -15.0f, 2.5f, 0.0f, 9.0f },
        KneeCase { -15.0f, -15.0f, 2.5f, 0.0f, 0.0f },
        KneeCase { -30.0f, -15.0f, 2.5f, 0.0f, 0.0f },
        KneeCase { -23.0f, -20.0f, 2.5f, 6.0f, 0.0f },                     // bottom of the knee
        KneeCase { -20.0f, -20.0f, 2.5f, 6.0f, 9.0f * 0.6f / 12.0f },       // middle: 3²·s / 12
        KneeCase { -17.0f, -20.0f, 2.5f, 6.0f, 3.0f * 0.6f },              // top: 3·s
        KneeCase { -10.0f, -20.0f, 2.5f, 6.0f, 10.0f * 0.6f },
        KneeCase { 0.0f, -20.0f, 0.5f, 0.0f, 0.0f },                       // ratio below 1 acts as 1
        KneeCase { 0.0f, -20.0f, 20.0f, 0.0f, 19.0f }));

// A threshold of −70 sits below the detector floor, so the floor decides the reduction.
TEST (VocalDynamicsCompressor, LevelsBelowMinus60AreDetectedAsMinus60)
{
    Compressor compressor;
    compressor.prepare (sampleRate);
    CompressorSettings s;
    s.thresholdDb = -70.0f;
    s.ratio = 2.0f;
    s.attackMs = 0.1f;
    s.autoMakeup = false;
    compressor.setSettings (s);

    // Four blocks at a 0.1 ms attack are enough for the envelope to reach its final value.
    auto buffer = constantBuffer (1, blockSize * 4, 1.0e-4f);    // -80 dB
    run (compressor, buffer);

    // (−60 − (−70)) · 0.5 = 5 dB, not the 5 dB more that −80 dB would give.
    EXPECT_NEAR (compressor.getGainReductionDb(), 5.0f, 1.0e-3);
}

// Ratio 0.5 is treated as 1, so reduction stays at exactly 0. With make-up off the square keeps
// its exact ±1.
TEST (VocalDynamicsCompressor, RatioBelowOneCompressesNothing)
{
    Compressor compressor;
    compressor.prepare (sampleRate);
    CompressorSettings s;
    s.ratio = 0.5f;
    s.autoMakeup = false;
    compressor.setSettings (s);

    auto buffer = squareWave (2, blockSize * 8, 1.0f);
    run (compressor, buffer);

    EXPECT_EQ (compressor.getGainReductionDb(), 0.0f);
    EXPECT_EQ (std::abs (buffer.getSample (0, buffer.getNumSamples() - 1)), 1.0f);
}

TEST (VocalDynamicsCompressor, InputGainIsAppliedBeforeDetection)
{
    Compressor compressor;
    compressor.prepare (sampleRate);
    // Make-up is switched off so that only the reduction affects the output.
    compressor.setAutoMakeup (false);
    compressor.setInputGain (12.0f);

    // -12 dB square lifted to 0 dB: the same 9 dB of reduction as a full-scale square.
    auto buffer = squareWave (1, static_cast<int> (sampleRate * 3), std::pow (10.0f, -12.0f / 20.0f));
    run (compressor, buffer);

    EXPECT_NEAR (compressor.getGainReductionDb(), 9.0f, 1.0e-3);
}

TEST (VocalDynamicsCompressor, SwitchedOffOrUnpreparedPassesAudio)
{
    // process on an unprepared compressor is expected to leave the samples exactly as given.
    Compressor unprepared;
    auto a = squareWave (2, blockSize, 1.0f);
    unprepared.process (a);
    EXPECT_EQ (a.getSample (0, 0), 1.0f);

    Compressor off;
    off.prepare (sampleRate);
    off.setEnabled (false);
    auto b = squareWave (2, blockSize, 1.0f);
    off.process (b);
    EXPECT_EQ (b.getSample (0, 0), 1.0f);
    EXPECT_EQ (b.getSample (0, blockSize - 1), -1.0f);
    // The output peak meter stays at its -60 dB floor because no processing ran.
    EXPECT_EQ (off.getOutputPeakDb(), -60.0f) << "unchanged while switched off";
}

TEST (VocalDynamicsCompressor, ResetClearsEnvelope)
{
    Compressor compressor;
    compressor.prepare (sampleRate);
    compressor.setAutoMakeup (false);
    // One second of full-scale square brings the reduction close to its 9 dB limit, so reset has a
    // real envelope to clear.
    auto loud = squareWave (1, static_cast<int> (sampleRate), 1.0f);
    run (compressor, loud);
    ASSERT_GT (compressor.getGainReductionDb(), 8.0f);

    compressor.reset();
    EXPECT_EQ (compressor.getGainReductionDb(), 0.0f);

    // 0.001 (-60 dB) is far below the threshold. After reset, with make-up off, the very first
    // sample must pass bit-exact.
    auto quiet = constantBuffer (1, 4, 0.001f);
    compressor.process (quiet);
    EXPECT_EQ (quiet.getSample (0, 0), 0.001f);
}

// Pairs a setter with the settings field it writes, so one test body checks every clamp in the
// table.
struct CompressorClampCase
{
    const char* name;
    void (Compressor::*setter) (float);
    float written;
    float CompressorSettings::*field;
    float expected;
};

class VocalDynamicsCompressorClamp : public ::testing::TestWithParam<CompressorClampCase> {};

TEST_P (VocalDynamicsCompressorClamp, SetterClampsToRange)
{
    Compressor compressor;
    const auto& c = GetParam();
    (compressor.*c.setter) (c.written);
    EXPECT_FLOAT_EQ (compressor.getSettings().*c.field, c.expected) << c.name;
}

// The threshold is stored without clamping, and a NaN write leaves the default of -15 in place.
INSTANTIATE_TEST_SUITE_P (Table, VocalDynamicsCompressorClamp,
    ::testing::Values (
        CompressorClampCase { "ratio low", &Compressor::setRatio, 0.0f, &CompressorSettings::ratio, 1.0f },
        CompressorClampCase { "ratio high", &Compressor::setRatio, 50.0f, &CompressorSettings::ratio, 20.0f },
        CompressorClampCase { "attack low", &Compressor::setAttack, 0.0f, &CompressorSettings::attackMs, 0.1f },
        CompressorClampCase { "attack high", &Compressor::setAttack, 900.0f, &CompressorSettings::attackMs, 500.0f },
        CompressorClampCase { "release low", &Compressor::setRelease, 1.0f, &CompressorSettings::releaseMs, 10.0f },
        CompressorClampCase { "release high", &Compressor::setRelease, 5000.0f, &CompressorSettings::releaseMs, 2000.0f },
        CompressorClampCase { "input low", &Compressor::setInputGain, -40.0f, &CompressorSettings::inputGainDb, -24.0f },
        CompressorClampCase { "input high", &Compressor::setInputGain, 40.0f, &CompressorSettings::inputGainDb, 24.0f },
        CompressorClampCase { "make-up low", &Compressor::setMakeupGain, -20.0f, &CompressorSettings::makeupGainDb, -12.0f },
        CompressorClampCase { "make-up high", &Compressor::setMakeupGain, 30.0f, &CompressorSettings::makeupGainDb, 24.0f },
        CompressorClampCase { "threshold unclamped", &Compressor::setThreshold, -80.0f, &CompressorSettings::thresholdDb, -80.0f },
        CompressorClampCase { "threshold NaN keeps", &Compressor::setThreshold, std::numeric_limits<float>::quiet_NaN(), &CompressorSettings::thresholdDb, -15.0f }));

TEST (VocalDynamicsCompressor, AttackAndReleaseShapeTheEnvelope)
{
    // The envelope after one sample at 0 dB from rest: (1 − a)·9 with a = exp(−1 / (sr·attack/1000)).
    Compressor compressor;
    compressor.prepare (sampleRate);
    compressor.setAttack (10.0f);
    auto one = constantBuffer (1, 1, 1.0f);
    compressor.process (one);

    // a ≈ exp(−1/480) ≈ 0.99792, so one sample rises to ≈ 0.0208 · 9 ≈ 0.0187 dB.
    const float a = std::exp (-1.0f / (48000.0f * 10.0f / 1000.0f));
    EXPECT_NEAR (compressor.getGainReductionDb(), (1.0f - a) * 9.0f, 1.0e-5);
}

TEST (VocalDynamicsCompressor, DeriveCompressorSettings)
{
    // Without valid statistics every field takes the fixed starting value checked below.
    Stats invalid;
    const auto start = deriveCompressorSettings (invalid);
    EXPECT_EQ (start.thresholdDb, -8.0f);
    EXPECT_EQ (start.inputGainDb, 3.0f);
    EXPECT_EQ (start.ratio, 2.0f);
    EXPECT_EQ (start.attackMs, 12.0f);
    EXPECT_EQ (start.releaseMs, 139.0f);
    EXPECT_TRUE (start.autoMakeup);

    Stats valid;
    valid.valid = true;

    // The pairs check the mean used as is (−12), raised to −20, lowered to −3, and NaN falling
    // back to the −8 start value.
    for (auto [mean, expected] : { std::pair { -12.0f, -12.0f }, std::pair { -40.0f, -20.0f }, std::pair { 0.0f, -3.0f },
                                   std::pair { std::numeric_limits<float>::quiet_NaN(), -8.0f } })
    {
        valid.mean = mean;
        EXPECT_EQ (deriveCompressorSettings (valid).thresholdDb, expected) << mean;
    }
}

TEST (VocalDynamicsCompressor, DeriveMatchCompressorSettings)
{
    Stats reference, source;
    reference.valid = source.valid = true;
    reference.mean = -20.0f;
    reference.p90 = -10.0f;
    // The expected input gain of 6 is the gap between the p90 values, −10 − (−16). The expected
    // threshold is 3 dB under the reference mean of −20.
    source.p90 = -16.0f;

    const auto s = deriveMatchCompressorSettings (reference, source);
    EXPECT_FLOAT_EQ (s.thresholdDb, -23.0f);
    EXPECT_FLOAT_EQ (s.inputGainDb, 6.0f);
    EXPECT_EQ (s.ratio, 3.0f);
    EXPECT_EQ (s.attackMs, 69.0f);

    source.p90 = -60.0f;
    reference.mean = -60.0f;
    // A −60 source p90 would call for 50 dB of input gain, which is capped at 12. A −60 mean would
    // put the threshold at −63, which is raised to −40.
    const auto clamped = deriveMatchCompressorSettings (reference, source);
    EXPECT_EQ (clamped.thresholdDb, -40.0f);
    EXPECT_EQ (clamped.inputGainDb, 12.0f);

    source.valid = false;
    // When either side is invalid, threshold and input gain stay at 0 rather than taking the start
    // values.
    const auto untouched = deriveMatchCompressorSettings (reference, source);
    EXPECT_EQ (untouched.thresholdDb, 0.0f);
    EXPECT_EQ (untouched.inputGainDb, 0.0f);

    source.valid = true;
    // Non-finite statistics also leave both fields at 0.
    reference.mean = std::numeric_limits<float>::infinity();
    source.p90 = std::numeric_limits<float>::quiet_NaN();
    const auto nonFinite = deriveMatchCompressorSettings (reference, source);
    EXPECT_EQ (nonFinite.thresholdDb, 0.0f);
    EXPECT_EQ (nonFinite.inputGainDb, 0.0f);
}
