// The look of the content's tooltips: a dark box with a red frame and red bold text, placed
// below the pointer (above it near the bottom edge).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RedTooltipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr int maxWidth = 400;
    static constexpr int boxHeight = 28;        // one line
    static constexpr int extraLineHeight = 16;  // each further line of a text wider than its box

    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;

    static juce::Font tooltipFont (const juce::String& text);

    /** Lines (1 to 3) a text of this width takes in a line of lineWidth. */
    static int linesFor (int textWidth, int lineWidth);
};
