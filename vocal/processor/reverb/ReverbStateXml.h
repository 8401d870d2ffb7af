// Screens reverb state XML (saved state, embedded or downloaded presets) before it reaches the
// parameter tree: only PARAM entries that name a reverb parameter and carry a finite number pass,
// clamped into that parameter's range.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ReverbStateXml
{
/** The reverb's state type and the root tag of every preset. */
inline constexpr const char* stateType = "Parameters";

/** A clean copy of `source`, or nullptr when its root is not "Parameters". The result may hold
    no PARAM at all when nothing in `source` was usable. */
std::unique_ptr<juce::XmlElement> screen (const juce::XmlElement& source,
                                          const juce::AudioProcessorValueTreeState& tree);
} // namespace ReverbStateXml
