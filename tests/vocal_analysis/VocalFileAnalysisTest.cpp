// The single-decode analysis gives exactly what the two separate analyses give, for a normal file,
// a file too short for a profile, and a file that is not audio.
#include "AnalysisTestHelpers.h"
#include "vocal/analysis/TempFileManager.h"
#include "vocal/analysis/VocalFileAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace melisorn;

namespace
{
// Writes a two-channel 180 Hz sine at 48 kHz into the system temp folder. The right channel is at
// half the left's level, so the two channels differ.
juce::File writeTone (const juce::String& name, int numSamples, float amplitude)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    juce::AudioBuffer<float> audio (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * i / 48000.0);
        audio.setSample (0, i, x);
        audio.setSample (1, i, 0.5f * x);
    }
    EXPECT_TRUE (TempFileManager::writeWav (file, audio, 48000.0));
    return file;
}

// Uses exact equality, so the single-decode path must give bit-identical numbers, not merely close
// ones.
void expectSame (const VocalFileAnalysis& once, const BandProfile& profile, const DynamicsStats& stats)
{
    EXPECT_EQ (once.profile.valid, profile.valid);
    EXPECT_EQ (once.profile.name, profile.name);
    EXPECT_EQ (once.profile.overallLevel, profile.overallLevel);
    EXPECT_EQ (once.profile.levels, profile.levels);
    EXPECT_EQ (once.stats.valid, stats.valid);
    EXPECT_EQ (once.stats.p10, stats.p10);
    EXPECT_EQ (once.stats.p90, stats.p90);
    EXPECT_EQ (once.stats.mean, stats.mean);
    EXPECT_EQ (once.stats.range, stats.range);
    EXPECT_EQ (once.stats.lowCutHz, stats.lowCutHz);
    EXPECT_EQ (once.stats.lowBandActive, stats.lowBandActive);
}
} // namespace

TEST (VocalFileAnalysis, MatchesTheSeparateAnalyses)
{
    const auto notAudio = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("text.wav");
    notAudio.replaceWithText ("plain words");

    // The lengths bracket the thresholds: 4095 samples still give statistics but no profile, and
    // 999 give neither. The text file and the missing file cover failed decodes.
    const juce::File files[] = {
        writeTone ("long.wav", 48000 * 3, 0.3f),
        writeTone ("short.wav", 4095, 0.3f),      // statistics yes, profile no
        writeTone ("tiny.wav", 999, 0.3f),        // neither
        notAudio,
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("missing.wav"),
    };

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        // Fresh analysers for each file, so nothing carries over between cases.
        ProfileAnalyser separate, together;
        const auto profile = separate.analyseFile (file);
        const auto stats = analyseDynamics (file);
        expectSame (analyseVocalFile (file, together), profile, stats);
    }

    // Reuses one analyser across calls. A short file after a long one must still give an invalid
    // profile, so no earlier result leaks into a later call.
    ProfileAnalyser analyser;
    EXPECT_TRUE (analyseVocalFile (files[0], analyser).profile.valid);
    EXPECT_TRUE (analyseVocalFile (files[0], analyser).stats.valid);
    EXPECT_FALSE (analyseVocalFile (files[1], analyser).profile.valid);
}
