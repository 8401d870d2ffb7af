// Screens reverb state XML (saved state, embedded or downloaded presets) before it reaches the
// parameter tree: only PARAM entries that name a reverb parameter and carry a finite number pass,
// clamped into that parameter's range; every parameter the XML does not set keeps its value.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ReverbStateXml
{
/** The reverb's state type and the root tag of every preset. */
inline constexpr const char* stateType = "Parameters";

struct Screened
{
    /** A complete state for the tree: the usable entries of the source, and the current value of
        every parameter the source does not set. Null when the root is not "Parameters". */
    std::unique_ptr<juce::XmlElement> xml;

    /** How many parameters the source set. */
    int numTaken = 0;
};

Screened screen (const juce::XmlElement& source, juce::AudioProcessorValueTreeState& tree);
} // namespace ReverbStateXml
