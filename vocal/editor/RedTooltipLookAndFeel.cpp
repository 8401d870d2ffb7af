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
    // Never wider than the parent area: in a narrow layout (the mini one) the text takes more
    // lines instead of being cut at the area's left edge.
    const auto w = juce::jmax (0, juce::jmin (textWidth + 16, maxWidth, parentArea.getWidth()));
    const auto h = boxHeight + (linesFor (textWidth, w - 8) - 1) * extraLineHeight;
    auto x = screenPos.x;
    if (x + w > parentArea.getRight())
        x = parentArea.getRight() - w;
    x = juce::jmax (x, parentArea.getX());
    auto y = screenPos.y + 20;
    if (y + h > parentArea.getBottom())
        y = screenPos.y - 5 - h;
    return { x, y, w, h };
}

int RedTooltipLookAndFeel::linesFor (int textWidth, int lineWidth)
{
    if (textWidth <= lineWidth || lineWidth <= 0)
        return 1;
    // Words break before the line is full: a fifth of each line is allowed for that.
    return juce::jlimit (1, 3, (int) std::ceil ((float) textWidth / ((float) lineWidth * 0.8f)));
}
