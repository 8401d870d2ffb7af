#include "RedTooltipLookAndFeel.h"

#include "MelisornLook.h"

juce::Font RedTooltipLookAndFeel::tooltipFont (const juce::String& text)
{
    return MelisornLook::face (text, 13.0f, true).drawnAt (13.0f);
}

void RedTooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (juce::Colour (0xf0202025));
    g.setColour (juce::Colour (0xffff4444));
    g.drawRect (0, 0, width, height, 1);
    const auto box = juce::Rectangle<int> (4, 2, width - 8, height - 4).toFloat();
    FittedText::drawLines (g, text, box, MelisornLook::face (text, 13.0f, true), juce::Justification::centredLeft, 3);
}

juce::Rectangle<int> RedTooltipLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                              juce::Rectangle<int> parentArea)
{
    const auto textWidth = (int) std::ceil (FittedText::measure (tipText, tooltipFont (tipText)));
    const auto w = juce::jmin (textWidth + 16, maxWidth);
    auto x = screenPos.x;
    if (x + w > parentArea.getRight())
        x = parentArea.getRight() - w;
    auto y = screenPos.y + 20;
    if (y + boxHeight > parentArea.getBottom())
        y = screenPos.y - 33;
    return { x, y, w, boxHeight };
}
