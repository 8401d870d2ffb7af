/*
 * Draws a square button with a chevron and flips its expanded flag when a click is released inside
 * it, handing the new state to onToggle. The chevron points up while expanded and down otherwise;
 * hovering only changes the fill.
 */
#include "ExpandButton.h"

ExpandButton::ExpandButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ExpandButton::paint (juce::Graphics& g)
{
    // The face is inset 2 px on each side, and its size is clamped at zero for a button smaller
    // than 4 px.
    const juce::Rectangle<float> face (2.0f, 2.0f, juce::jmax ((float) getWidth() - 4.0f, 0.0f),
                                       juce::jmax ((float) getHeight() - 4.0f, 0.0f));
    const auto cx = face.getWidth() / 2.0f + 2.0f;
    const auto cy = face.getHeight() / 2.0f + 2.0f;

    g.setColour (hovered ? juce::Colour (0xff252529) : juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (face, 4.0f);
    g.setColour (juce::Colour (0x99ffd700));
    g.drawRoundedRectangle (face, 4.0f, 1.0f);

    juce::Path chevron;
    if (expanded)
    {
        chevron.startNewSubPath (cx - 6.0f, cy + 2.0f);
        chevron.lineTo (cx, cy - 4.0f);
        chevron.lineTo (cx + 6.0f, cy + 2.0f);
    }
    else
    {
        chevron.startNewSubPath (cx - 6.0f, cy - 2.0f);
        chevron.lineTo (cx, cy + 4.0f);
        chevron.lineTo (cx + 6.0f, cy - 2.0f);
    }
    g.setColour (juce::Colour (0xff00d4ff));
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void ExpandButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ExpandButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ExpandButton::mouseUp (const juce::MouseEvent& event)
{
    // A press released outside the button does nothing, so dragging off the button cancels the
    // click.
    if (! contains (event.getPosition()))
        return;

    // The flag flips before onToggle runs, so the callback gets the new state, and the repaint
    // then shows it.
    expanded = ! expanded;
    if (onToggle)
        onToggle (expanded);
    repaint();
}
