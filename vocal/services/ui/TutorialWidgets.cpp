/*
 * Draws and handles the tour's small controls: the button that opens the manual, the VI/EN switch,
 * and the darkening layer with its framed holes. Each button tracks hover through mouse enter and
 * exit to pick the lighter face. It fires its callback only when the mouse is released inside its
 * bounds. The overlay paints from its targetRects vector, which its owner fills before repainting,
 * and it never takes clicks.
 */
#include "TutorialWidgets.h"

#include "vocal/editor/MelisornLook.h"
#include "vocal/processor/language/LanguageTable.h"

namespace melisorn
{
namespace
{
const juce::Colour gold (0xffffcc00);

// Hovered buttons get the lighter of the two faces; both buttons use this so they look alike.
juce::Colour faceColour (bool hover)
{
    return juce::Colour (hover ? 0xff3a3a42 : 0xff2a2a32);
}
} // namespace

//==============================================================================
TutorialButton::TutorialButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TutorialButton::paint (juce::Graphics& g)
{
    // The frame is inset 2 px on each side; jmax keeps the size at zero when the button is
    // narrower or shorter than 4 px.
    const juce::Rectangle<float> r (2.0f, 2.0f, (float) juce::jmax (0, getWidth() - 4), (float) juce::jmax (0, getHeight() - 4));
    g.setColour (faceColour (hover));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (gold);
    g.drawRoundedRectangle (r, 6.0f, 1.5f);

    // The caption is in the interface language: the look's face draws its script, shrunk to fit
    // inside the frame (clear of its stroke), on two lines where the longest translations need them.
    const auto box = r.reduced (4.0f, 1.0f);
    const auto caption = getLanguageText (192);
    FittedText::drawLines (g, caption, box, MelisornLook::face (caption, 15.0f, true), juce::Justification::centred, 2, 8.0f);
}

void TutorialButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void TutorialButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void TutorialButton::mouseUp (const juce::MouseEvent& event)
{
    // Only a release inside the bounds counts, so pressing and then dragging off the button
    // cancels the click.
    if (getLocalBounds().contains (event.getPosition()) && onClick)
        onClick();
}

//==============================================================================
LanguageToggleButton::LanguageToggleButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void LanguageToggleButton::paint (juce::Graphics& g)
{
    g.setColour (faceColour (hover));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (juce::Colour (0xb2ffcc00));
    // The half-pixel inset keeps the 1.5 px stroke from being clipped at the edges.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f), juce::jmax (0.0f, (float) getHeight() - 1.0f), 6.0f, 1.5f);
    g.setColour (gold);
    FittedText::draw (g, viSelected ? "VI" : "EN", getLocalBounds().toFloat(), juce::Font (14.0f, juce::Font::bold));
}

void LanguageToggleButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void LanguageToggleButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void LanguageToggleButton::mouseUp (const juce::MouseEvent& event)
{
    if (! getLocalBounds().contains (event.getPosition()))
        return;

    // The state flips before the callback runs, so onToggle receives the new choice: true right
    // after switching to VI.
    viSelected = ! viSelected;
    repaint();
    if (onToggle)
        onToggle (viSelected);
}

//==============================================================================
TutorialHighlightOverlay::TutorialHighlightOverlay()
{
    // Neither this layer nor its children take clicks, so clicks reach the controls underneath.
    setInterceptsMouseClicks (false, false);
}

void TutorialHighlightOverlay::paint (juce::Graphics& g)
{
    juce::Path shade;
    shade.addRectangle (getLocalBounds().toFloat());
    for (const auto& r : targetRects)
        if (r.getWidth() > 0 && r.getHeight() > 0)
            shade.addRoundedRectangle (r.expanded (10).toFloat(), 12.0f);
    // Even-odd filling turns each rounded rectangle inside the full-size rectangle into an
    // unshaded hole.
    shade.setUsingNonZeroWinding (false);
    g.setColour (juce::Colour (0xdd000000));
    g.fillPath (shade);

    for (const auto& r : targetRects)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            continue;

        // Six rings fade outward. Ring 1 lies 30 px out at alpha 6, and ring 6 lies 10 px out at
        // alpha 38. Each step is 4 px closer and about 6 alpha stronger.
        for (int ring = 1; ring <= 6; ++ring)
        {
            const auto grow = 10 + 4 * (6 - ring);
            const auto alpha = (juce::uint8) std::lround (255.0 * (0.15 - 0.025 * (6 - ring)));
            const auto box = r.toFloat().expanded ((float) grow);
            g.setColour (juce::Colour (0xffcc00).withAlpha (alpha));
            g.drawRoundedRectangle (box.withWidth (juce::jmax (0.0f, box.getWidth())).withHeight (juce::jmax (0.0f, box.getHeight())), 12.0f, 3.0f);
        }

        g.setColour (gold);
        g.drawRoundedRectangle (r.expanded (10).toFloat(), 12.0f, 3.0f);
    }
}

} // namespace melisorn
