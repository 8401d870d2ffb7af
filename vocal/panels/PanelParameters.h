// How the effect panels write and read the vocal parameter tree: by ID, with host notification and
// without change gestures; an ID the tree does not hold does nothing.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace PanelParameters
{
/** Snaps a value in real units to the parameter's legal values and sets it, notifying the host
    and the listeners (which write the block at once, on this thread). */
void setPlain (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float plainValue);

/** Sets a switch to 1 or 0. */
void setSwitch (juce::AudioProcessorValueTreeState& tree, const juce::String& id, bool on);

/** The parameter's value in real units; fallback for a missing ID or a value that is not finite. */
float plainValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& id, float fallback);

/** True when the switch's raw value is above 0.5. */
bool isOn (const juce::AudioProcessorValueTreeState& tree, const juce::String& id);
} // namespace PanelParameters
