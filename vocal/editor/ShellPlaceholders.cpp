#include "ShellPlaceholders.h"

#include "MelisornLook.h"
#include "vocal/processor/OrbelinProcessor.h"

void drawPlaceholderFace (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    const auto bounds = area.toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xff2d2d32));
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);
    if (title.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffbfbfbf));
        g.setFont (MelisornLook::font (12.0f, true));
        g.drawText (title, area.reduced (12, 6).withHeight (18), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
TutorialButtonPlaceholder::TutorialButtonPlaceholder()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TutorialButtonPlaceholder::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (juce::Colour (0xff252529));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xff00d4ff).withAlpha (0.6f));
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);
    g.setColour (juce::Colour (0xff00d4ff));
    g.setFont (MelisornLook::font (12.0f, true));
    g.drawText ("TUTORIAL", bounds, juce::Justification::centred, true);
}

void TutorialButtonPlaceholder::mouseUp (const juce::MouseEvent& event)
{
    if (contains (event.getPosition()) && onClick)
        onClick();
}
