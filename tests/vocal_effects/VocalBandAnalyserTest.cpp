// Vocal band analyser: published values before and after prepare, the smoothing per sample,
// voice presence, DC rejection and the settled band values.
#include "vocal/processor/effects/VocalBandAnalyser.h"
#include "tests/vocal_effects/EffectsTestHelpers.h"

#include <gtest/gtest.h>

using namespace effectstest;

namespace
{
    void runBlocks (VocalBandAnalyser& analyser, int blocks, float amplitude, int channels = 2)
    {
        for (int block = 0; block < blocks; ++block)
        {
            auto buffer = noise (channels, 512, amplitude, (uint32_t) block + 1);
            analyser.process (buffer);
        }
    }

    float weightDb (int band)
    {
        return 20.0f * std::log10 (VocalBandAnalyser::bands[(size_t) band].weight);
    }
}

TEST (VocalBandAnalyser, UnpreparedAnalyserPublishesItsConstructionValues)
{
    VocalBandAnalyser analyser;
    auto buffer = noise (2, 512, 0.5f, 1);
    analyser.process (buffer);

    for (int k = 0; k < VocalBandAnalyser::numBands; ++k)
        EXPECT_EQ (analyser.getBandLevel (k), 0.0f);

    EXPECT_EQ (analyser.getOverallLevel(), -60.0f);
    EXPECT_FALSE (analyser.isVoicePresent());
}

TEST (VocalBandAnalyser, PrepareSetsTheFloorAndDoesNotChangeTheAudio)
{
    VocalBandAnalyser analyser;
    analyser.prepare (44100.0);

    for (int k = 0; k < VocalBandAnalyser::numBands; ++k)
        EXPECT_EQ (analyser.getBandLevel (k), -60.0f);

    auto input = noise (2, 512, 0.5f, 1);
    auto buffer = input;
    analyser.process (buffer);
    EXPECT_EQ (maxAbsDifference (buffer, input, 0), 0.0f);
    EXPECT_EQ (maxAbsDifference (buffer, input, 1), 0.0f);
    EXPECT_EQ (analyser.getBandLevel (-1), -60.0f);
    EXPECT_EQ (analyser.getBandLevel (5), -60.0f);
}

// The 30 ms smoothing is per sample: a block moves the level as far as its samples would, so the
// level follows a voice in the same time at any block length. (Applied once per block with the
// per-sample coefficient, a 512-sample block took about 15 s, and a DAW's short vocal never
// raised the ducker's key.)
TEST (VocalBandAnalyser, LevelMovesAsFarAsTheBlocksSamplesWould)
{
    const auto s = 0.999244f;
    const auto amplitude = std::pow (10.0f, -20.0f / 20.0f) * std::sqrt (2.0f);   // a tone at -20 dB RMS

    for (const int blockLength : { 32, 512, 4096 })
    {
        SCOPED_TRACE (blockLength);
        VocalBandAnalyser analyser;
        analyser.prepare (44100.0);

        // One 512-sample block of the tone, in pieces of the block length (or one longer block).
        const int total = std::max (blockLength, 512);
        auto tone = sine (2, total, 44100.0, 1000.0, amplitude);
        for (int start = 0; start < total; start += blockLength)
        {
            const float* channels[2] = { tone.getReadPointer (0) + start, tone.getReadPointer (1) + start };
            analyser.process (channels, 2, blockLength);
        }

        // A small tolerance: the DC blocker's first samples make the first pieces a little quieter.
        EXPECT_NEAR (analyser.getOverallLevel(), -60.0f + (1.0f - std::pow (s, (float) total)) * 40.0f, 0.6f);
    }
}

TEST (VocalBandAnalyser, VoicePresentOnlyOnceTheSmoothedLevelPassesMinus40)
{
    VocalBandAnalyser analyser;
    analyser.prepare (44100.0);

    const auto amplitude = std::pow (10.0f, -30.0f / 20.0f) * std::sqrt (3.0f);   // noise at -30 dB RMS
    int firstPresent = -1;

    for (int block = 0; block < 3000; ++block)
    {
        auto buffer = noise (2, 512, amplitude, (uint32_t) block + 1);
        analyser.process (buffer);
        ASSERT_EQ (analyser.isVoicePresent(), analyser.getOverallLevel() > -40.0f) << "block " << block;

        if (firstPresent < 0 && analyser.isVoicePresent())
            firstPresent = block + 1;
    }

    // -60 + 30 (1 - s^n) > -40 needs n > ln 3 / -ln s = 1453 samples: the third 512-sample block.
    EXPECT_EQ (firstPresent, 3);
}

TEST (VocalBandAnalyser, QuietVoiceNeverCountsAsPresent)
{
    VocalBandAnalyser analyser;
    analyser.prepare (44100.0);
    runBlocks (analyser, 8000, std::pow (10.0f, -45.0f / 20.0f) * std::sqrt (3.0f));
    EXPECT_NEAR (analyser.getOverallLevel(), -45.0f, 0.3f);
    EXPECT_FALSE (analyser.isVoicePresent());
}

TEST (VocalBandAnalyser, ConstantInputReadsAsFloorInTheLongRun)
{
    VocalBandAnalyser analyser;
    analyser.prepare (44100.0);

    for (int block = 0; block < 12000; ++block)
    {
        auto buffer = constant (2, 512, 0.5f);
        analyser.process (buffer);
    }

    EXPECT_NEAR (analyser.getOverallLevel(), -60.0f, 0.05f);
    EXPECT_FALSE (analyser.isVoicePresent());

    for (int k = 0; k < VocalBandAnalyser::numBands; ++k)
        EXPECT_NEAR (analyser.getBandLevel (k), -60.0f + 0.6f * weightDb (k), 0.05f) << "band " << k;
}

TEST (VocalBandAnalyser, SteadyBroadbandBandsSettleOnTheWeightedMix)
{
    VocalBandAnalyser analyser;
    analyser.prepare (44100.0);
    runBlocks (analyser, 12000, std::pow (10.0f, -20.0f / 20.0f) * std::sqrt (3.0f));

    const auto overall = analyser.getOverallLevel();
    EXPECT_NEAR (overall, -20.0f, 0.3f);
    EXPECT_TRUE (analyser.isVoicePresent());

    const float centreFactors[] = { 0.8f, 1.0f, 1.0f, 1.5f, 1.5f };

    for (int k = 0; k < VocalBandAnalyser::numBands; ++k)
    {
        const auto& meter = analyser.getMeter (k);
        EXPECT_FLOAT_EQ (meter.getCentreFactor(), centreFactors[k]);
        EXPECT_NEAR (meter.getLevel(), overall + 20.0f * std::log10 (centreFactors[k]), 0.1f) << "band " << k;
        EXPECT_NEAR (analyser.getBandLevel (k), 0.6f * (overall + weightDb (k)) + 0.4f * meter.getLevel(), 0.1f) << "band " << k;
    }
}

TEST (VocalBandAnalyser, AnyChannelCountAndEmptyBlocks)
{
    VocalBandAnalyser mono, quad;
    mono.prepare (48000.0);
    quad.prepare (48000.0);

    for (int block = 0; block < 200; ++block)
    {
        auto m = noise (1, 480, 0.3f, (uint32_t) block);
        mono.process (m);
        auto q = noise (4, 480, 0.3f, (uint32_t) block);
        quad.process (q);
    }

    EXPECT_GT (mono.getOverallLevel(), -60.0f);
    EXPECT_GT (quad.getOverallLevel(), -60.0f);

    const auto before = mono.getOverallLevel();
    juce::AudioBuffer<float> empty (2, 0);
    mono.process (empty);
    juce::AudioBuffer<float> noChannels (0, 64);
    mono.process (noChannels);
    EXPECT_EQ (mono.getOverallLevel(), before);
}

TEST (VocalBandAnalyser, ResetReturnsToTheFloor)
{
    VocalBandAnalyser analyser;
    analyser.prepare (44100.0);
    runBlocks (analyser, 3000, 0.5f);
    ASSERT_TRUE (analyser.isVoicePresent());

    analyser.reset();
    EXPECT_FALSE (analyser.isVoicePresent());
    EXPECT_EQ (analyser.getOverallLevel(), -60.0f);
    EXPECT_EQ (analyser.getBandLevel (2), -60.0f);
    EXPECT_TRUE (analyser.isPrepared());
}

TEST (VocalBandMeter, CentreFactorByBandCentre)
{
    EXPECT_EQ (VocalBandMeter::centreFactorFor (80.0f, 300.0f), 0.8f);
    EXPECT_EQ (VocalBandMeter::centreFactorFor (300.0f, 800.0f), 1.0f);
    EXPECT_EQ (VocalBandMeter::centreFactorFor (800.0f, 2500.0f), 1.0f);
    EXPECT_EQ (VocalBandMeter::centreFactorFor (2500.0f, 5000.0f), 1.5f);
    EXPECT_EQ (VocalBandMeter::centreFactorFor (1000.0f, 3000.0f), 1.0f);   // exactly 2000 Hz
}
