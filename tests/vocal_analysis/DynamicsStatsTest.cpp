// Level statistics of the audible 50 ms windows.
#include "AnalysisTestHelpers.h"
#include "vocal/analysis/DynamicsStats.h"

#include <gtest/gtest.h>

using namespace melisorn;
using namespace melisorn::test;
using namespace veltrane::test;

// Ten windows from -30 to -21 dB at 44.1 kHz, each 2205 samples long. Sorted, they give p10 -29
// and p90 -21, the values at indices 1 and 9. The mean of the dB values is -25.5, and the range is
// p90 minus p10, which is 8.
TEST (DynamicsStats, PercentilesMeanAndRangeOfKeptWindows)
{
    std::vector<float> levels;
    for (int db = -30; db <= -21; ++db)
        levels.push_back ((float) db);

    const auto stats = analyseDynamics (toBuffer (makeWindowLevels (levels, 44100.0)), 44100.0);
    ASSERT_TRUE (stats.valid);
    EXPECT_NEAR (stats.p10, -29.0f, 0.01f);
    EXPECT_NEAR (stats.p90, -21.0f, 0.01f);
    EXPECT_NEAR (stats.mean, -25.5f, 0.01f);
    EXPECT_NEAR (stats.range, 8.0f, 0.02f);
    EXPECT_EQ (stats.lowCutHz, 70.0f);
}

// With five levels, the sorted indices floor(0.5) = 0 and floor(4.5) = 4 give -45 and -10. A
// single level is both percentiles.
TEST (DynamicsStats, PercentileIndicesWithoutInterpolation)
{
    struct Case { std::vector<float> levels; float p10, p90; };
    const Case cases[] = {
        { { -20.0f }, -20.0f, -20.0f },
        { { -10.0f, -20.0f, -30.0f, -40.0f, -45.0f }, -45.0f, -10.0f },
    };
    for (auto& c : cases)
    {
        const auto stats = statisticsOfWindowLevels (c.levels);
        EXPECT_EQ (stats.p10, c.p10);
        EXPECT_EQ (stats.p90, c.p90);
        EXPECT_EQ (stats.range, c.p90 - c.p10);
    }
    EXPECT_FALSE (statisticsOfWindowLevels ({}).valid);
}

TEST (DynamicsStats, QuietShortOrEmptyMaterialIsInvalid)
{
    // A 50 ms window at 44.1 kHz is 2205 samples, so 2204 and 999 samples hold no full window.
    // Windows at -51 dB all count as too quiet.
    EXPECT_FALSE (analyseDynamics (toBuffer (makeNoise (1, 2204, 44100.0, 0.5f, 1)), 44100.0).valid);
    EXPECT_FALSE (analyseDynamics (toBuffer (makeNoise (1, 999, 44100.0, 0.5f, 1)), 44100.0).valid);
    EXPECT_FALSE (analyseDynamics (toBuffer (makeWindowLevels (std::vector<float> (100, -51.0f), 44100.0)), 44100.0).valid);
    EXPECT_FALSE (analyseDynamics (juce::File ("/nonexistent.wav")).valid);

    // 3000 samples hold one loud window, which is enough to be valid, but the result carries no
    // low cut (0 Hz), unlike the ten-window case that got 70 Hz.
    const auto shortButLoud = analyseDynamics (toBuffer (makeNoise (1, 3000, 44100.0, 0.5f, 1)), 44100.0);
    EXPECT_TRUE (shortButLoud.valid);
    EXPECT_EQ (shortButLoud.lowCutHz, 0.0f);
}

TEST (DynamicsStats, SilentPartsAreIgnoredInAFile)
{
    // One second of a ±0.1 square wave (RMS 0.1, so -20 dB, which is 20 windows of 400 samples at
    // 8 kHz) is followed by 59 s of silence. Every statistic reads -20, so the silent windows were
    // dropped.
    const double rate = 8000.0;
    auto audio = makeSilence (1, (int) (60 * rate), rate);
    for (int i = 0; i < (int) rate; ++i)
        audio.channels[0][(size_t) i] = 0.1f * (i % 2 == 0 ? 1.0f : -1.0f);

    const auto stats = analyseDynamics (writeTestWav ("loud-then-silent.wav", audio, WavFormat::float32));
    ASSERT_TRUE (stats.valid);
    EXPECT_NEAR (stats.p10, -20.0f, 0.01f);
    EXPECT_NEAR (stats.p90, -20.0f, 0.01f);
    EXPECT_NEAR (stats.mean, -20.0f, 0.01f);
}
