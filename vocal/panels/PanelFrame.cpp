/*
 * Fills the area with a rounded panel face and outline, then draws a non-empty title in a 16-unit
 * strip in the top-left corner. An empty title leaves only the frame.
 */
#include "PanelFrame.h"

#include "vocal/editor/MelisornLook.h"

namespace PanelFrame
{
void draw (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    // The half-unit inset keeps the one-unit outline on whole pixels inside the area rather than
    // straddling its edge.
    const auto bounds = area.toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xff2d2d32));
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);

    if (title.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        // The title box is inset 12 from the sides and 6 from the top, so it clears the rounded
        // corner.
        MelisornLook::drawText (g, title, area.reduced (12, 6).withHeight (16).toFloat(), 11.0f, true, juce::Justification::centredLeft);
    }
}
} // namespace PanelFrame
