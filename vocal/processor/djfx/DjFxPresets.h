// The DJ effects' presets: their names, the step tables of the pattern presets and the tape stop's
// slice lengths. The tables are compile-time constants, so selecting a preset on any thread only
// points the pattern player at a table and never allocates.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

struct DjFxStep
{
    float length = 0.0f;  // beats
    int semitones = 0;    // pitch of the replay
    int repeats = 1;      // how often the step plays in a row
};

// A read-only view of one preset's steps; empty when no pattern is selected.
struct DjFxStepList
{
    const DjFxStep* steps = nullptr;
    int count = 0;

    bool empty() const noexcept                         { return count <= 0; }
    const DjFxStep& operator[] (int index) const noexcept { return steps[index]; }
    double totalBeats() const noexcept;
};

namespace djfx
{
    constexpr int numPresets = 20;
    constexpr int numPatternPresets = 18;
    constexpr int firstChopPreset = 18;
    constexpr int maxStepsPerPattern = 32;
    constexpr int numTapeStopSlices = 11;

    // The steps of pattern preset 0 .. 17; an empty list for any other index.
    DjFxStepList patternSteps (int patternPreset) noexcept;

    // Slice lengths of the tape stop, in beats.
    const std::array<float, numTapeStopSlices>& tapeStopSlices() noexcept;
}

// The 20 preset names in preset order, for the editor's lists.
juce::StringArray djFxPresetNames();
