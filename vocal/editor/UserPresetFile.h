// The user's presets: complete snapshots of the vocal processor saved as small XML files
// ("Melisorn/Presets" in the documents folder), root MelisornPreset with the processor's state
// block in the framework's base-64 text ("fullState") and a copy of the parameter tree. A file
// without "fullState" is read as a bare parameter tree (the older form).
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace UserPresetFile
{
/** The preset folder, created (with its parents) when missing; empty when there is no documents folder. */
juce::File getFolder();

/** The file a preset name stands for inside `folder`, or an empty File when the name is not a plain
    file name that stays inside the folder ("\", "/", ":", ".", "..", a leading "~" are refused). */
juce::File fileFor (const juce::File& folder, const juce::String& name);

/** Preset names of the folder (files ending ".xml" in any case), sorted by path without regard to case. */
juce::StringArray list (const juce::File& folder);

/** Puts a preset's name into names that list() gave, where list() would put it, unless it is
    there already. */
void addToList (juce::StringArray& names, const juce::String& name);

/** Writes a preset; false when the name is refused or the file could not be written whole (an
    existing preset of that name is then left as it was). */
bool write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& fullState,
            const juce::XmlElement* parameterTree);

/** What a preset file holds. */
struct Contents
{
    bool parsed = false;                           // the file was read and parsed as XML
    juce::MemoryBlock fullState;                   // the state block (current form); may be empty
    std::unique_ptr<juce::XmlElement> parameterTree; // the parameter tree (child or, older form, the root)
    bool legacy = false;                           // the root was taken as a bare parameter tree
};

/** Reads a preset file; anything unreadable, too large or unsafe to parse gives parsed == false. */
Contents read (const juce::File& file);
} // namespace UserPresetFile
