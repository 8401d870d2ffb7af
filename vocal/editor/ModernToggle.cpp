/*
 * A two-state switch that keeps its own state and flips it on a mouse release inside its bounds.
 * Painting goes to the current look-and-feel when it implements LookAndFeelMethods; otherwise
 * drawFallback draws a pill and the caption. setState changes the state from code and stays quiet
 * by default, while a click always reports through onToggle.
 */
#include "ModernToggle.h"

#include "FittedText.h"

ModernToggle::ModernToggle (const juce::String& captionText)
    : caption (captionText)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ModernToggle::setState (bool newState, bool silent)
{
    if (newState == state)
        return;

    state = newState;
    if (! silent && onToggle)
        onToggle (state);
    repaint();
}

void ModernToggle::paint (juce::Graphics& g)
{
    // The cast fails for a look-and-feel that lacks the interface, which selects the fallback.
    if (auto* look = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        look->drawModernToggle (g, *this);
    else
        drawFallback (g, *this);
}

void ModernToggle::mouseUp (const juce::MouseEvent& event)
{
    // A disabled component gets no mouse events from JUCE; the check keeps direct calls honest.
    if (! isEnabled() || ! contains (event.getPosition()))
        return;

    // Unlike setState, a click always notifies onToggle.
    state = ! state;
    if (onToggle)
        onToggle (state);
    repaint();
}

void ModernToggle::drawFallback (juce::Graphics& g, const ModernToggle& toggle)
{
    const auto bounds = toggle.getLocalBounds().toFloat();
    // The pill is at most 20 pixels tall with a pixel spare above and below. A height of 30 gives
    // 20, a height of 12 gives 10, and 2 or less draws nothing.
    const auto pillHeight = juce::jmin (20.0f, bounds.getHeight() - 2.0f);
    if (pillHeight <= 0.0f)
        return;

    // The pill is twice as wide as it is tall, sits at the left edge and is centred vertically.
    const juce::Rectangle<float> pill (0.0f, bounds.getCentreY() - pillHeight / 2.0f, pillHeight * 2.0f, pillHeight);
    g.setColour (toggle.getState() ? juce::Colour (0xff10ea67) : juce::Colour (0xff252529));
    g.fillRoundedRectangle (pill, pillHeight / 2.0f);

    const auto knob = pillHeight - 4.0f;
    // The knob is inset 2 pixels and sits at the right end when on, at the left end when off.
    const auto knobX = toggle.getState() ? pill.getRight() - knob - 2.0f : pill.getX() + 2.0f;
    g.setColour (juce::Colours::white);
    g.fillEllipse (knobX, pill.getY() + 2.0f, knob, knob);

    if (toggle.getCaption().isNotEmpty())
    {
        // The caption starts 6 pixels right of the pill, clamped to the right edge, in a bold font
        // of at most 12 points.
        FittedText::draw (g, toggle.getCaption(), bounds.withLeft (juce::jmin (pill.getRight() + 6.0f, bounds.getRight())),
                          juce::Font (juce::jmin (12.0f, bounds.getHeight()), juce::Font::bold), juce::Justification::centredLeft);
    }
}
