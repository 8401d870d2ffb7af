// The reverb's built-in presets: the table that names them, the lookup of their embedded XML,
// and applying preset XML (embedded or downloaded) to a reverb.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

class QuillmarReverbAudioProcessor;

struct BuiltInReverbPreset
{
    const char* resourceName;
    const char* displayName;
    const char* fileName;
};

/** The fourteen built-in rows in list order. "Vocal 5" has no embedded file, so every user of
    the table skips it. */
extern const std::array<BuiltInReverbPreset, 14> builtInReverbPresets;

/** A preset file's resource name: blanks and full stops become underscores. */
juce::String reverbPresetResourceName (const juce::String& fileName);

/** The embedded preset XML of a resource name ("Default_xml"); nullptr and size 0 when there is
    none. Lets the plug-in's resource lookup find the presets. Thread-safe (constant data). */
const char* findReverbPresetResource (const char* resourceName, int& dataSizeInBytes);

/** Display names of the built-in rows that have an embedded file, in table order. */
juce::StringArray availableBuiltInReverbPresets();

/** The embedded XML of a preset by display name ("Vocal 1") or file name ("Vocal 1.xml");
    empty when it is not embedded. */
juce::String embeddedReverbPresetText (const juce::String& presetName);

enum class ReverbPresetLoad
{
    /** Replace the parameters and silence the tail at the next block (downloads, state). */
    clearTail,
    /** Replace the parameters only; the tail rings on into the new setting (the panel's list). */
    keepTail
};

/** Applies preset XML text to the reverb on the message thread: the root must be "Parameters";
    only known parameter IDs with finite values are taken (clamped), the others keep their
    values; finally "dryWet" is set to 35 with notification. Returns false, changing nothing,
    when the text is not a reverb preset or holds no usable value. */
bool applyReverbPreset (QuillmarReverbAudioProcessor& reverb, const juce::String& xmlText,
                        ReverbPresetLoad mode = ReverbPresetLoad::clearTail);
