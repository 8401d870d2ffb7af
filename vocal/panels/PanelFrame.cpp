#include "PanelFrame.h"

#include "vocal/editor/MelisornLook.h"

namespace PanelFrame
{
void draw (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    const auto bounds = area.toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xff2d2d32));
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);

    if (title.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.setFont (MelisornLook::font (11.0f, true));
        g.drawText (title, area.reduced (12, 6).withHeight (16), juce::Justification::centredLeft, true);
    }
}
} // namespace PanelFrame
