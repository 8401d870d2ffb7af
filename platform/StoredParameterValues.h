// Parameter values read from files (user presets, the plug-ins' saved states) checked one by one
// before any of them reaches a parameter: the framework's parameter tree takes "nan", "inf" or
// any text as a number and hands it to the parameter, and a range clamp lets NaN through.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace veltrane::platform
{
/** The number a stored value text stands for, when it is a plain decimal number (sign, digits,
    point, exponent; blanks around it allowed) that is finite; nothing for "nan", "inf", "1e999",
    "0x10", "abc" or empty text. */
std::optional<double> parseStoredNumber (const juce::String& text);

/** Whether a stored plain value lies inside the parameter's range (allowing for the rounding of
    its text form). */
bool isInParameterRange (const juce::RangedAudioParameter& parameter, double plainValue);

/** Screens a parameter tree read from a file before it replaces the state of `parameters`: every
    entry (a child with an "id") whose "value" is not a finite number or lies outside its
    parameter's range is refused value by value: it gets the parameter's current value, so the
    parameter keeps what it has. A refused entry for an ID that names no parameter is removed, so
    the bad text cannot travel into a later saved file either. Returns the number of refused
    values. Entries without a "value" are left as they are. */
int screenParameterValues (juce::XmlElement& tree, juce::AudioProcessorValueTreeState& parameters);
} // namespace veltrane::platform
