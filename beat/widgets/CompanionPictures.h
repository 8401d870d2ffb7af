// Where the companions' widgets find their optional pictures. Each plug-in keeps its own
// process-wide slots; a widget asks for a picture at paint time and draws its own look when the
// slot is empty.
#pragma once

#include <juce_graphics/juce_graphics.h>

enum class CompanionPicture
{
    toggleOn,
    toggleOff,
    toggleCentre,
    knob
};

class CompanionPictureSource
{
public:
    virtual ~CompanionPictureSource() = default;

    /** A handle to the picture, or an invalid image when its slot is empty. Message thread. */
    virtual juce::Image get (CompanionPicture picture) const = 0;
};

/** The one way the companions draw text: the default typeface, centred unless told otherwise,
    shortened with an ellipsis when it does not fit. */
namespace CompanionText
{
inline juce::Font plain (float height) { return juce::Font (height); }
inline juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

inline void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                  juce::Colour colour, juce::Justification justification = juce::Justification::centred)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, true);
}
} // namespace CompanionText
