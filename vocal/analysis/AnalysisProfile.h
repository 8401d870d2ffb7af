// The record written after each successful analysis of the user's vocal ("ZELQ" file).
#pragma once

#include "BandProfile.h"
#include "DynamicsStats.h"

#include <juce_core/juce_core.h>

namespace melisorn
{
struct AnalysisProfile
{
    AnalysisProfile();

    juce::String name;
    juce::int64 createdMs = 0;
    double sampleRate = 44100.0;
    int sampleCount = 0;
    std::array<float, numGraphicBands> levels;
    float overallLevel = -60.0f;
    bool valid = false;
    float p10 = -60.0f, p90 = -60.0f, mean = -60.0f, range = 0.0f, lowCutHz = 0.0f;
    bool lowBandActive = false;
    bool statsValid = false;
    float trailingValue1 = 6500.0f;
    float trailingValue2 = -20.0f;
    bool trailingFlag = false;

    /** Fills the profile and statistics fields from an analysis. */
    void setAnalysis (const BandProfile& profile, const DynamicsStats& stats);

    /** The file's bytes (181 + the name's UTF-8 length). */
    juce::MemoryBlock toBytes() const;

    /** Replaces `file` atomically with the record; false when that fails. */
    bool writeToFile (const juce::File& file) const;
};

} // namespace melisorn
