// The beat gate's ten factory patterns and the user's beat-gate presets: small ".bgp" text files
// in the user's application-data folder. Free functions for the message thread; they keep no
// state and write the gate's settings field by field (each field is read by the audio thread
// on its own).
#pragma once

#include "vocal/processor/effects/BeatGate.h"

#include <juce_core/juce_core.h>

/** Fills the gate with factory pattern 0..9 (any other number gives pattern 1, "Full").
    Patterns 8 and 9 also set the division; none touches the enabled flag or the mix. */
void generateBeatGatePattern (BeatGate& gate, int pattern);

/** The names of the factory patterns, in number order. */
juce::StringArray getBeatGatePatternNames();

/** The preset folder (Kelvaro/BeatGatePresets in the application-data folder); not created. */
juce::File getBeatGatePresetFolder();

/** The preset names of the folder, sorted without regard to case; empty without the folder. */
juce::StringArray listBeatGatePresets();

/** Puts a preset's (trimmed) name into names that listBeatGatePresets gave, where it would put
    it, unless it is there already. */
void addToBeatGatePresetList (juce::StringArray& names, const juce::String& name);

/** The file a preset name stands for, or an empty File when the trimmed name is not a plain
    file name that stays inside the preset folder. */
juce::File beatGatePresetFile (const juce::String& name);

/** The text of a preset file: four CR LF-ended lines. */
juce::String formatBeatGatePreset (const BeatGate& gate);

/** Reads preset text into the gate: Division=, Mix= and Steps= lines, values clamped. */
void parseBeatGatePreset (BeatGate& gate, const juce::String& text);

/** Writes the gate as a preset (the file is replaced whole or not at all); true when it is there. */
bool saveBeatGatePreset (const BeatGate& gate, const juce::String& name);

/** Reads a preset into the gate; true when the file exists, whatever it holds. A file that is
    not valid UTF-8 leaves the gate as it was. */
bool loadBeatGatePreset (BeatGate& gate, const juce::String& name);

/** Deletes a preset; true when a file was deleted. */
bool deleteBeatGatePreset (const juce::String& name);
