// The one way the companions draw text: the framework's default typeface, plain or bold, centred
// unless told otherwise, shrunk (then shortened with an ellipsis) when it does not fit.
#pragma once

#include "vocal/editor/FittedText.h"

#include <juce_graphics/juce_graphics.h>

namespace CompanionText
{
inline juce::Font plain (float height) { return juce::Font (height); }
inline juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

inline void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                  juce::Colour colour, juce::Justification justification = juce::Justification::centred)
{
    g.setColour (colour);
    FittedText::draw (g, text, area, font, justification);
}
} // namespace CompanionText
