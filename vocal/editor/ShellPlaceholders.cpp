/*
 * Draws plain framed faces for the reference panel and the mini reverb and delay widgets. The
 * panel's setters only store their texts, and its face takes the standard tab text as its title.
 * The mini widgets fill a bar from their current value.
 */
#include "ShellPlaceholders.h"

#include "MelisornLook.h"
#include "vocal/processor/OrbelinProcessor.h"

void drawPlaceholderFace (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    // Half a pixel of inset keeps the 1-pixel outline on pixel centres inside the area.
    const auto bounds = area.toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xff2d2d32));
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);
    if (title.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffbfbfbf));
        g.setFont (MelisornLook::font (12.0f, true));
        // The title sits in an 18-pixel row inset 12 by 6, and is cut with an ellipsis when too
        // wide.
        g.drawText (title, area.reduced (12, 6).withHeight (18), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
ReferenceTabbedPanel::ReferenceTabbedPanel (OrbelinProcessor& owner)
    : processor (owner)
{
}

void ReferenceTabbedPanel::setTabTexts (const juce::String& standardTab, const juce::String& uploadTab)
{
    standardTabText = standardTab;
    uploadTabText = uploadTab;
}

void ReferenceTabbedPanel::setRefreshButtonText (const juce::String& text)
{
    refreshText = text;
}

void ReferenceTabbedPanel::paint (juce::Graphics& g)
{
    // Only the standard tab text is shown; the upload tab and refresh texts are stored but not
    // drawn.
    drawPlaceholderFace (g, getLocalBounds(), standardTabText);
}

//==============================================================================
MiniReverbStepIndicator::MiniReverbStepIndicator()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MiniReverbStepIndicator::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff252529));
    g.fillRoundedRectangle (bounds, 3.0f);
    // Maps -60 dB to 0 and +6 dB to 1. Example: -27 dB gives 33 / 66 = 0.5, a half-filled bar;
    // values outside the range are clamped.
    const auto fraction = juce::jlimit (0.0f, 1.0f, (valueDb + 60.0f) / 66.0f);
    g.setColour (juce::Colour (0xffaa00ff));
    // Trimming the top leaves the filled part at the bottom, so the bar rises as the level goes
    // up.
    g.fillRoundedRectangle (bounds.withTrimmedTop (bounds.getHeight() * (1.0f - fraction)), 3.0f);
}

MiniDelaySlider::MiniDelaySlider()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MiniDelaySlider::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colour (0xff252529));
    g.fillRoundedRectangle (bounds, 4.0f);
    // An empty or inverted range gives 0, which avoids dividing by zero.
    const auto fraction = maxValue > minValue ? (value - minValue) / (maxValue - minValue) : 0.0f;
    g.setColour (colour);
    g.fillRoundedRectangle (bounds.withWidth (bounds.getWidth() * fraction), 4.0f);
}
