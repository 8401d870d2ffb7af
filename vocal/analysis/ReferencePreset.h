// Ready-made reference profiles ("RPRO" records): the in-memory record and its reader.
#pragma once

#include "BandProfile.h"
#include "DynamicsStats.h"

#include <juce_core/juce_core.h>

namespace melisorn
{
struct ReferencePreset
{
    ReferencePreset();

    juce::String name, voice, style, description, sourceFile, analysisName;
    std::array<float, numGraphicBands> levels;
    float overallLevel = -60.0f;
    bool bandValid = false;
    float p10 = -60.0f, p90 = -60.0f, mean = -60.0f, range = 0.0f, lowCutHz = 0.0f;
    bool lowBandActive = false;
    bool statsValid = false;
    juce::int64 createdMs = 0;

    /** The band profile the match aims at (named after the analysis). */
    BandProfile toBandProfile() const;
    DynamicsStats toDynamicsStats() const;
};

/** Reads the first record of a block; false for a short block, a wrong magic, a version above
    200, a text that is not valid UTF-8 or a record without both validity flags. Bytes after the
    record are ignored. */
bool readPresetBinary (const juce::MemoryBlock& block, ReferencePreset& preset);

} // namespace melisorn
