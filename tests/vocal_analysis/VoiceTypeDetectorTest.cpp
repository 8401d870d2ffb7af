// Voice type from steady tones and the refusals that leave earlier results alone.
#include "AnalysisTestHelpers.h"
#include "vocal/analysis/VoiceTypeDetector.h"

#include <gtest/gtest.h>

using namespace melisorn;
using namespace melisorn::test;
using namespace veltrane::test;

TEST (VoiceTypeDetector, ClassifiesSteadyTones)
{
    struct Case { double hz; VoiceType type; float confidence; };
    // Each case is a 2 s sine at 44.1 kHz. 120 Hz and 220 Hz are clear cases. 160 and 170 Hz fall
    // either side of the line between the two types and get only 0.7 confidence.
    const Case cases[] = {
        { 120.0, male, 0.9f },
        { 220.0, female, 1.0f },
        { 160.0, male, 0.7f },
        { 170.0, female, 0.7f },
    };

    for (auto& c : cases)
    {
        VoiceTypeDetector detector;
        const auto type = detector.analyseBuffer (toBuffer (makeSine (1, 88200, 44100.0, c.hz, 0.5f)), 44100.0);
        EXPECT_EQ (type, c.type) << c.hz;
        EXPECT_NEAR (detector.getConfidence(), c.confidence, 0.01f) << c.hz;
        EXPECT_NEAR (detector.getMedianPitch(), (float) c.hz, 1.0f) << c.hz;
        // At least 20 pitch estimates, the count the classifier needs, as the last test shows.
        EXPECT_GE (detector.getNumEstimates(), 20);
    }
}

TEST (VoiceTypeDetector, FrameSizeFollowsTheSampleRate)
{
    struct Case { double rate; int frame; };
    // The frame is 2048 samples up to 48 kHz, including 22050 Hz, and doubles with the rate above
    // that: 4096 at 96 kHz and 8192 at 192 kHz. The hop is a quarter of the frame.
    for (auto c : { Case { 44100.0, 2048 }, Case { 48000.0, 2048 }, Case { 96000.0, 4096 }, Case { 192000.0, 8192 }, Case { 22050.0, 2048 } })
    {
        VoiceTypeDetector detector;
        ASSERT_TRUE (detector.prepare (c.rate));
        EXPECT_EQ (detector.frameSize(), c.frame) << c.rate;
        EXPECT_EQ (detector.hopSize(), c.frame / 4);
    }
}

TEST (VoiceTypeDetector, RefusalsBeforeTheAnalysisKeepEarlierResults)
{
    VoiceTypeDetector detector;
    // A first analysis stores a female result with confidence 1; the refusals below must leave it
    // untouched.
    ASSERT_EQ (detector.analyseFile (writeTestWav ("female.wav", makeSine (1, 88200, 44100.0, 220.0, 0.5f))), female);

    const auto tone = makeSine (1, 88200, 44100.0, 120.0, 0.5f);
    // An .aif file, 0.4 s of audio (17640 samples), a missing path and an empty File all return
    // undetermined without replacing the stored result.
    EXPECT_EQ (detector.analyseFile (writeTestWav ("take.aif", tone)), undetermined);
    EXPECT_EQ (detector.analyseFile (writeTestWav ("short.wav", makeSine (1, 17640, 44100.0, 120.0, 0.5f))), undetermined);
    EXPECT_EQ (detector.analyseFile (juce::File ("/nonexistent/x.wav")), undetermined);
    EXPECT_EQ (detector.analyseFile (juce::File()), undetermined);

    EXPECT_EQ (detector.getVoiceType(), female);
    EXPECT_NEAR (detector.getConfidence(), 1.0f, 0.01f);
}

TEST (VoiceTypeDetector, TooFewVoicedFramesIsUndetermined)
{
    VoiceTypeDetector detector;
    // silent for the whole examined 3 s, singing only afterwards
    auto lateSinger = makeSilence (1, 44100 * 5, 44100.0);
    const auto tone = makeSine (1, 44100 * 2, 44100.0, 200.0, 0.5f);
    // The 2 s tone starts at sample 44100 * 3, just after the examined span.
    std::copy (tone.channels[0].begin(), tone.channels[0].end(), lateSinger.channels[0].begin() + 44100 * 3);
    EXPECT_EQ (detector.analyseBuffer (toBuffer (lateSinger), 44100.0), undetermined);
    // With no voiced frames, confidence is zero.
    EXPECT_EQ (detector.getConfidence(), 0.0f);

    // 19 estimates are not enough, 20 are
    EXPECT_EQ (detector.classifyEstimates (std::vector<float> (19, 120.0f)), undetermined);
    EXPECT_EQ (detector.classifyEstimates (std::vector<float> (20, 120.0f)), male);
}

TEST (VoiceTypeDetector, VotesAndSpreadSetTheConfidence)
{
    VoiceTypeDetector detector;

    // 10 estimates at 150 Hz and 10 at 175 Hz: median 175 (upper), a tie of votes -> female 0.35
    std::vector<float> tie;
    for (int i = 0; i < 10; ++i) { tie.push_back (150.0f); tie.push_back (175.0f); }
    auto classify = [&] (const std::vector<float>& estimates) { return detector.classifyEstimates (estimates); };
    // A tie of votes leaves far less confidence than a clear result.
    EXPECT_EQ (classify (tie), female);
    EXPECT_NEAR (detector.getConfidence(), 0.35f, 1.0e-4f);

    // a median of 120 Hz with sigma above 30 Hz: 0.9 * 0.8
    std::vector<float> spread;
    for (int i = 0; i < 11; ++i) spread.push_back (120.0f);
    for (int i = 0; i < 5; ++i) spread.push_back (60.0f);
    for (int i = 0; i < 5; ++i) spread.push_back (200.0f);
    EXPECT_EQ (classify (spread), male);
    EXPECT_NEAR (detector.getConfidence(), 0.72f, 1.0e-4f);
}
