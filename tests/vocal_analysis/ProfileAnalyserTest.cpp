// Band profiles: validity limits, silence, band layout, mono mix, file names and the 120 s limit.
#include "AnalysisTestHelpers.h"
#include "vocal/analysis/ProfileAnalyser.h"

#include <gtest/gtest.h>

using namespace melisorn;
using namespace melisorn::test;
using namespace veltrane::test;

TEST (ProfileAnalyser, NeedsAtLeastOneFullFrame)
{
    // 4095 samples are one short of the 4096-sample frame. The invalid profile keeps its name, and
    // every level reads -60, not the -100 silence floor.
    ProfileAnalyser analyser;
    const auto tooShort = analyser.computeBandProfile (toBuffer (makeNoise (1, 4095, 44100.0, 0.5f, 1)), 44100.0, "short");
    EXPECT_FALSE (tooShort.valid);
    EXPECT_EQ (tooShort.name, "short");
    EXPECT_EQ (tooShort.overallLevel, -60.0f);
    for (auto level : tooShort.levels)
        EXPECT_EQ (level, -60.0f);

    const auto oneFrame = analyser.computeBandProfile (toBuffer (makeNoise (1, 4096, 44100.0, 0.5f, 1)), 44100.0, "one");
    EXPECT_TRUE (oneFrame.valid);
    EXPECT_GT (oneFrame.overallLevel, -20.0f);

    // the same limits through files, which keep their names when too short
    const auto shortFile = analyser.analyseFile (writeTestWav ("lead.take.wav", makeNoise (1, 4095, 44100.0, 0.5f, 2)));
    EXPECT_FALSE (shortFile.valid);
    EXPECT_EQ (shortFile.name, "lead.take");
    EXPECT_TRUE (analyser.analyseFile (writeTestWav ("ok.wav", makeNoise (1, 4096, 44100.0, 0.5f, 2))).valid);

    const auto missing = analyser.analyseFile (juce::File ("/nonexistent/voice.mp3"));
    EXPECT_FALSE (missing.valid);
    EXPECT_EQ (missing.name, "voice");
}

TEST (ProfileAnalyser, SilenceIsAValidProfileAtTheFloor)
{
    ProfileAnalyser analyser;
    // Silence is valid, and every level reads the -100 floor, which is distinct from the -60 that
    // an invalid profile carries.
    const auto profile = analyser.computeBandProfile (toBuffer (makeSilence (2, 44100, 44100.0)), 44100.0, "silence");
    EXPECT_TRUE (profile.valid);
    EXPECT_EQ (profile.overallLevel, -100.0f);
    for (auto level : profile.levels)
        EXPECT_EQ (level, -100.0f);
}

TEST (ProfileAnalyser, ASinePeaksInItsBandAndEmptyBandsReadTheFloor)
{
    ProfileAnalyser analyser;
    const auto sine = analyser.computeBandProfile (toBuffer (makeSine (1, 44100, 44100.0, 1000.0, 0.5f)), 44100.0, "sine");
    const auto loudest = std::max_element (sine.levels.begin(), sine.levels.end()) - sine.levels.begin();
    EXPECT_EQ (loudest, 15);                       // 1000 Hz
    // The overall level is the RMS in dB. A 0.5 sine gives 20·log10(0.5/√2) ≈ -9.03 dB.
    EXPECT_NEAR (sine.overallLevel, 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.05f);

    // at 96 kHz no FFT bin falls inside the 80 Hz band, whatever the input
    const auto noise96 = analyser.computeBandProfile (toBuffer (makeNoise (1, 96000, 96000.0, 0.5f, 3)), 96000.0, "n");
    EXPECT_EQ (noise96.levels[2], -100.0f);
    EXPECT_GT (noise96.levels[1], -100.0f);

    // at 22.05 kHz the bands above Nyquist are empty
    const auto noise22 = analyser.computeBandProfile (toBuffer (makeNoise (1, 22050, 22050.0, 0.5f, 3)), 22050.0, "n");
    for (int band : { 26, 27, 28 })
        EXPECT_EQ (noise22.levels[(size_t) band], -100.0f) << band;
    EXPECT_GT (noise22.levels[25], -100.0f);
}

TEST (ProfileAnalyser, ChannelsAreMixedToMono)
{
    ProfileAnalyser analyser;
    const auto mono = makeNoise (1, 16384, 44100.0, 0.4f, 7);
    auto stereo = mono;
    stereo.channels.push_back (mono.channels[0]);
    auto opposite = stereo;
    for (auto& s : opposite.channels[1])
        s = -s;

    // Two identical channels give the mono levels. Summing would have added about 6 dB, so the
    // channels are averaged.
    const auto a = analyser.computeBandProfile (toBuffer (mono), 44100.0, "m");
    const auto b = analyser.computeBandProfile (toBuffer (stereo), 44100.0, "s");
    for (int i = 0; i < numGraphicBands; ++i)
        EXPECT_NEAR (a.levels[(size_t) i], b.levels[(size_t) i], 1.0e-3f) << i;
    EXPECT_NEAR (a.overallLevel, b.overallLevel, 1.0e-3f);

    // With opposite polarity the mixed spectrum cancels to -100 in every band. The overall level
    // still matches the mono one, so it does not come from the cancelled mix.
    const auto c = analyser.computeBandProfile (toBuffer (opposite), 44100.0, "o");
    for (auto level : c.levels)
        EXPECT_EQ (level, -100.0f);
    EXPECT_NEAR (c.overallLevel, a.overallLevel, 1.0e-3f);
}

TEST (ProfileAnalyser, OnlyTheFirst120SecondsOfAFileCount)
{
    // 120 s of silence followed by 10 s of noise, at a low rate to keep the file small
    const double rate = 8000.0;
    // The file is 1,040,000 samples at 8 kHz, with noise only from sample 960,000 (120 s) on. A
    // profile at -100 shows that the noise was never read.
    auto audio = makeSilence (1, (int) (130 * rate), rate);
    const auto noise = makeNoise (1, (int) (10 * rate), rate, 0.5f, 9);
    std::copy (noise.channels[0].begin(), noise.channels[0].end(), audio.channels[0].begin() + (long) (120 * rate));

    ProfileAnalyser analyser;
    const auto profile = analyser.analyseFile (writeTestWav ("long.wav", audio));
    ASSERT_TRUE (profile.valid);
    EXPECT_EQ (profile.overallLevel, -100.0f);
    EXPECT_EQ (profile.levels[15], -100.0f);
}

TEST (ProfileAnalyser, RangeLevelNarrowerThanABinIsMinus60)
{
    std::vector<float> magnitudes (ProfileAnalyser::numBins, 1.0f);
    // Bins are 44100/4096 ≈ 10.77 Hz apart, so 3501–3505 Hz contains no bin and gives -60. Unit
    // magnitudes over 3000–4000 Hz read 0 dB, and all-zero magnitudes read -100.
    EXPECT_EQ (ProfileAnalyser::rangeLevel (magnitudes.data(), (int) magnitudes.size(), 44100.0, 3501.0f, 3505.0f), -60.0f);
    EXPECT_NEAR (ProfileAnalyser::rangeLevel (magnitudes.data(), (int) magnitudes.size(), 44100.0, 3000.0f, 4000.0f), 0.0f, 1.0e-3f);
    std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);
    EXPECT_EQ (ProfileAnalyser::rangeLevel (magnitudes.data(), (int) magnitudes.size(), 44100.0, 3000.0f, 4000.0f), -100.0f);
}

TEST (ProfileAnalyser, NonFiniteSamplesDoNotPoisonTheProfile)
{
    // One NaN and one infinite sample are placed inside the first 4096-sample frame.
    auto audio = makeNoise (1, 8192, 44100.0, 0.5f, 4);
    audio.channels[0][100] = std::numeric_limits<float>::quiet_NaN();
    audio.channels[0][200] = std::numeric_limits<float>::infinity();
    ProfileAnalyser analyser;
    const auto profile = analyser.computeBandProfile (toBuffer (audio), 44100.0, "nan");
    ASSERT_TRUE (profile.valid);
    EXPECT_TRUE (std::isfinite (profile.overallLevel));
    for (auto level : profile.levels)
        EXPECT_TRUE (std::isfinite (level));
}

TEST (ProfileAnalyser, WindowSumsToItsLength)
{
    const auto window = ProfileAnalyser::makeWindow();
    double sum = 0.0;
    for (auto w : window)
        sum += w;
    // A sum equal to the 4096-sample frame length means the window averages 1. Its first value is
    // zero.
    EXPECT_NEAR (sum, 4096.0, 0.01);
    EXPECT_NEAR (window[0], 0.0f, 1.0e-6f);
}

TEST (ProfileAnalyser, CompressedProfileIsNamedAndQuieterForLoudMaterial)
{
    // A 0.9 sine sits far above the -30 dB threshold. At 4:1 with no makeup gain, the compressed
    // level must end up more than 6 dB below the plain one.
    const auto file = writeTestWav ("lead.take.wav", makeSine (2, 44100 * 2, 44100.0, 1000.0, 0.9f), WavFormat::float32);
    ProfileAnalyser analyser;
    const auto plain = analyser.analyseFile (file);

    CompressorSettings settings;
    settings.thresholdDb = -30.0f;
    settings.ratio = 4.0f;
    settings.autoMakeup = false;
    const auto compressed = analyser.analyseFileCompressed (file, settings);

    ASSERT_TRUE (compressed.valid);
    EXPECT_EQ (compressed.name, "lead.take (compressed)");
    EXPECT_LT (compressed.overallLevel, plain.overallLevel - 6.0f);

    // A 100-sample file is too short. It keeps its plain stem, without the " (compressed)" suffix.
    const auto tooShort = analyser.analyseFileCompressed (writeTestWav ("tiny.wav", makeSine (1, 100, 44100.0, 1000.0, 0.5f)), settings);
    EXPECT_FALSE (tooShort.valid);
    EXPECT_EQ (tooShort.name, "tiny");
}
