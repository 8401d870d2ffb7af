// De-esser: crossover clamp, listen, reduction limits, stereo link, channels and timings.
#include "vocal/processor/dynamics/DeEsser.h"
#include "tests/vocal_dynamics/DynamicsTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dynamicstest;

namespace
{
    // Rate used by every test unless one passes its own.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Runs the de-esser over the buffer in 512-sample chunks.
    void run (DeEsser& deEsser, juce::AudioBuffer<float>& buffer)
    {
        processInBlocks (buffer, blockSize, [&] (float* const* p, int c, int n) { deEsser.process (p, c, n); });
    }

    // Steady-state gain in dB of the listen output (high band alone) for a sine at hz, with no
    // reduction (threshold at the top).
    double highBandGainDb (float crossoverSetting, double hz, double rate = sampleRate)
    {
        DeEsser deEsser;
        deEsser.prepare (rate, blockSize);
        DeEsserSettings s;
        s.frequencyHz = crossoverSetting;
        // A threshold of 0 dB is never crossed by the 0.1-amplitude tone, so only the filter
        // shapes the listen output.
        s.thresholdDb = 0.0f;
        s.listen = true;
        deEsser.setParameters (s);

        // One second of tone. Only the second half is measured, after the filters have settled.
        const int n = static_cast<int> (rate);
        auto buffer = sineBuffer (1, n, rate, hz, 0.1f);
        run (deEsser, buffer);
        // Divides by the sine's RMS (0.1/√2), so 0 dB means the band passes the tone at unity.
        return toDb (rms (buffer.getReadPointer (0), n / 2, n) / (0.1 / std::sqrt (2.0)));
    }
}

TEST (VocalDynamicsDeEsser, CrossoverIsClampedToThreeToNineKilohertz)
{
    // The setting is clamped to 3–9 kHz at 48 kHz; values inside the range are used as they are.
    EXPECT_EQ (DeEsser::crossoverInUse (12000.0f, 48000.0), 9000.0f);
    EXPECT_EQ (DeEsser::crossoverInUse (1000.0f, 48000.0), 3000.0f);
    EXPECT_EQ (DeEsser::crossoverInUse (5150.0f, 48000.0), 5150.0f);

    DeEsser deEsser;
    deEsser.setCrossoverFrequency (12000.0f);
    // The clamp happens only where the crossover is used, so the stored parameter still reads
    // 12000.
    EXPECT_EQ (deEsser.getParameters().frequencyHz, 12000.0f) << "the record keeps the value written";

    // A fourth-order Linkwitz-Riley high band is 6 dB down at its crossover.
    EXPECT_NEAR (highBandGainDb (12000.0f, 9000.0), -6.02, 0.1);
    // A setting of 1000 is raised to 3000, so a 3 kHz tone lands exactly on the crossover.
    EXPECT_NEAR (highBandGainDb (1000.0f, 3000.0), -6.02, 0.1);
    EXPECT_NEAR (highBandGainDb (5150.0f, 5150.0), -6.02, 0.1);
}

TEST (VocalDynamicsDeEsser, CrossoverStaysBelowNyquistAtLowSampleRates)
{
    // At 22050 Hz the Nyquist frequency of 11025 leaves 9 kHz alone. At 16 and 8 kHz the crossover
    // is pulled below half the rate.
    EXPECT_EQ (DeEsser::crossoverInUse (9000.0f, 22050.0), 9000.0f);
    EXPECT_LT (DeEsser::crossoverInUse (9000.0f, 16000.0), 8000.0f);
    EXPECT_LT (DeEsser::crossoverInUse (9000.0f, 8000.0), 4000.0f);

    for (double rate : { 8000.0, 16000.0, 22050.0 })
    {
        DeEsser deEsser;
        deEsser.prepare (rate, blockSize);
        deEsser.setCrossoverFrequency (9000.0f);
        // A tone at 0.45 of the rate sits close to Nyquist. The checks only require finite output
        // whose RMS stays below 1.
        auto buffer = sineBuffer (2, static_cast<int> (rate), rate, rate * 0.45, 0.5f);
        run (deEsser, buffer);
        EXPECT_TRUE (allFinite (buffer)) << rate;
        EXPECT_LT (rms (buffer.getReadPointer (0), 0, buffer.getNumSamples()), 1.0) << rate;
    }
}

TEST (VocalDynamicsDeEsser, ListenOutputsHighBandAlone)
{
    // Below the crossover the listen output is (nearly) silent, the normal output is the signal.
    EXPECT_LT (highBandGainDb (5150.0f, 300.0), -60.0);

    DeEsser normal;
    normal.prepare (sampleRate, blockSize);
    DeEsserSettings s;
    s.thresholdDb = 0.0f;
    normal.setParameters (s);
    auto buffer = sineBuffer (1, 48000, sampleRate, 300.0, 0.1f);
    run (normal, buffer);
    // With no reduction the two bands are expected to recombine to a flat response, within 0.05 dB
    // at 300 Hz.
    EXPECT_NEAR (toDb (rms (buffer.getReadPointer (0), 24000, 48000) / (0.1 / std::sqrt (2.0))), 0.0, 0.05);
}

struct ReductionCase
{
    float maxReduction;
    float expected;
    float tolerance;
};

class VocalDynamicsDeEsserReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P (VocalDynamicsDeEsserReduction, SteadyHighBandAtMinus21Db)
{
    DeEsser deEsser;
    deEsser.prepare (sampleRate, blockSize);
    DeEsserSettings s;             // threshold -39, ratio 9: 18 dB over → 16 dB of reduction
    // The default threshold and ratio stay in place; only the reduction ceiling varies per case.
    s.maxReductionDb = GetParam().maxReduction;
    deEsser.setParameters (s);

    // A high-band square-ish signal of constant magnitude: a 24 kHz tone at 48 kHz alternates
    // ±a, well above the crossover.
    const float amplitude = std::pow (10.0f, -21.0f / 20.0f);
    juce::AudioBuffer<float> buffer (2, 48000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (i % 2 == 0) ? amplitude : -amplitude);

    run (deEsser, buffer);

    // The expected value is 16 dB, or the ceiling if that is lower.
    EXPECT_NEAR (deEsser.getGainReductionDb(), GetParam().expected, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P (Table, VocalDynamicsDeEsserReduction,
    ::testing::Values (ReductionCase { 12.0f, 12.0f, 1.0e-4f },     // limited by the maximum reduction
                       ReductionCase { 24.0f, 16.0f, 0.3f },
                       ReductionCase { 6.0f, 6.0f, 1.0e-4f }));

TEST (VocalDynamicsDeEsser, WidebandCutsTheLowBandToo)
{
    // Returns the level in dB of a 200 Hz part that sits well below the crossover, while a loud
    // Nyquist-rate square drives the detection.
    auto lowLevelAfter = [] (bool wideband)
    {
        DeEsser deEsser;
        deEsser.prepare (sampleRate, blockSize);
        DeEsserSettings s;
        s.wideband = wideband;
        deEsser.setParameters (s);

        juce::AudioBuffer<float> buffer (1, 48000);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.05f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 200.0 * i / sampleRate))
                                       + ((i % 2 == 0) ? 0.3f : -0.3f));

        run (deEsser, buffer);

        // Level of the 200 Hz part in the second half.
        std::vector<float> tail (buffer.getReadPointer (0) + 24000, buffer.getReadPointer (0) + 48000);
        // The reference scales with the 0.05 amplitude and the 24000-sample tail, so an untouched
        // 200 Hz part reads about 0 dB.
        return responseDb (tail, 0.05 * 24000 / 2.0, sampleRate, 200.0);
    };

    // Split-band mode cuts only the high band, so the 200 Hz part is expected to be untouched.
    EXPECT_NEAR (lowLevelAfter (false), 0.0, 0.2);
    EXPECT_LT (lowLevelAfter (true), -6.0);
}

TEST (VocalDynamicsDeEsser, UnlinkedMeterShowsDeeperChannel)
{
    for (bool link : { false, true })
    {
        DeEsser deEsser;
        deEsser.prepare (sampleRate, blockSize);
        DeEsserSettings s;
        s.stereoLink = link;
        s.maxReductionDb = 24.0f;
        deEsser.setParameters (s);

        // Channel 0 quiet sibilance (−35 dB: ≈ 3.6 dB of reduction), channel 1 loud (−21 dB: 16 dB).
        const float quiet = std::pow (10.0f, -35.0f / 20.0f);
        const float loud = std::pow (10.0f, -21.0f / 20.0f);
        juce::AudioBuffer<float> buffer (2, 48000);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, (i % 2 == 0) ? quiet : -quiet);
            buffer.setSample (1, i, (i % 2 == 0) ? loud : -loud);
        }

        run (deEsser, buffer);

        // The meter shows the deeper channel's reduction, 16 dB, whether or not the channels are
        // linked.
        EXPECT_NEAR (deEsser.getGainReductionDb(), 16.0f, 0.3f) << "link " << link;

        // Linked, both channels get the loud channel's cut; unlinked, the quiet one keeps more level.
        const double ratio0 = rms (buffer.getReadPointer (0), 40000, 48000) / quiet;
        const double ratio1 = rms (buffer.getReadPointer (1), 40000, 48000) / loud;

        if (link)
        {
            EXPECT_NEAR (toDb (ratio0), toDb (ratio1), 0.3);
        }
        else
        {
            // Unlinked, the quiet channel loses only about 3.6 dB against 16, a gap of roughly 12
            // dB.
            EXPECT_GT (toDb (ratio0), toDb (ratio1) + 10.0);
        }
    }
}

TEST (VocalDynamicsDeEsser, MonoProcessesChannelZeroAndSilenceStaysSilent)
{
    DeEsser deEsser;
    deEsser.prepare (sampleRate, blockSize);

    // Silence must come out as exact zeros with no reduction shown, so no offset or denormal leaks
    // through the filters.
    auto silent = constantBuffer (1, 4096, 0.0f);
    run (deEsser, silent);

    for (int i = 0; i < silent.getNumSamples(); ++i)
        ASSERT_EQ (silent.getSample (0, i), 0.0f);

    EXPECT_EQ (deEsser.getGainReductionDb(), 0.0f);

    // Channels beyond the first two pass unchanged.
    auto four = sineBuffer (4, 4096, sampleRate, 10000.0, 0.5f);
    const auto original = four;
    run (deEsser, four);
    // A 10 kHz tone at 0.5 triggers reduction on channels 0 and 1, which makes it meaningful that
    // channels 2 and 3 stay identical.
    EXPECT_GT (deEsser.getGainReductionDb(), 1.0f);

    for (int i = 0; i < four.getNumSamples(); ++i)
    {
        ASSERT_EQ (four.getSample (2, i), original.getSample (2, i));
        ASSERT_EQ (four.getSample (3, i), original.getSample (3, i));
    }
}

TEST (VocalDynamicsDeEsser, ShortestTimesAreLimited)
{
    auto output = [] (float attack, float release)
    {
        DeEsser deEsser;
        deEsser.prepare (sampleRate, blockSize);
        deEsser.setAttack (attack);
        deEsser.setRelease (release);
        auto buffer = sineBuffer (2, 8192, sampleRate, 7000.0, 0.4f);
        run (deEsser, buffer);
        return buffer;
    };

    // Attack 0 is expected to act like 0.1 ms and release 1 ms like 5 ms, so each pair must give
    // identical samples.
    const auto zeroAttack = output (0.0f, 39.0f);
    const auto minimumAttack = output (0.1f, 39.0f);
    const auto shortRelease = output (2.0f, 1.0f);
    const auto minimumRelease = output (2.0f, 5.0f);
    const auto longRelease = output (2.0f, 100.0f);

    float differsFromLong = 0.0f;

    for (int i = 0; i < 8192; ++i)
    {
        ASSERT_EQ (zeroAttack.getSample (0, i), minimumAttack.getSample (0, i));
        ASSERT_EQ (shortRelease.getSample (0, i), minimumRelease.getSample (0, i));
        differsFromLong = std::max (differsFromLong, std::abs (shortRelease.getSample (0, i) - longRelease.getSample (0, i)));
    }

    // A long release must still change the output, so the equalities above come from the limit
    // rather than from release having no effect.
    EXPECT_GT (differsFromLong, 1.0e-4f);
}

TEST (VocalDynamicsDeEsser, SwitchedOffOrUnpreparedPassesAudio)
{
    DeEsser unprepared;
    auto a = sineBuffer (2, 1024, sampleRate, 8000.0, 0.5f);
    const auto original = a;
    // The same buffer is then run through the switched-off de-esser, so both checks compare
    // against the untouched original.
    unprepared.process (a);
    EXPECT_EQ (a.getSample (0, 100), original.getSample (0, 100));

    DeEsser off;
    off.prepare (sampleRate, blockSize);
    off.setEnabled (false);
    off.process (a);
    EXPECT_EQ (a.getSample (1, 1000), original.getSample (1, 1000));
}

TEST (VocalDynamicsDeEsser, ResetClearsMeterAndState)
{
    DeEsser deEsser;
    deEsser.prepare (sampleRate, blockSize);
    auto loud = sineBuffer (2, 8192, sampleRate, 9000.0, 0.5f);
    run (deEsser, loud);
    ASSERT_GT (deEsser.getGainReductionDb(), 1.0f);

    deEsser.reset();
    EXPECT_EQ (deEsser.getGainReductionDb(), 0.0f);

    auto silent = constantBuffer (2, 64, 0.0f);
    deEsser.process (silent);
    // After reset a silent block must stay exactly zero, with no ringing left from the loud block.
    EXPECT_EQ (silent.getSample (0, 63), 0.0f) << "filters and envelopes start from rest";
    EXPECT_EQ (deEsser.getGainReductionDb(), 0.0f);
}
