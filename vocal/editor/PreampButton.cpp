/*
 * Paints the PRE-AMP switch as artwork, or as a drawn pill when the artwork is missing, with the
 * translated label to its right, and flips `state` on a click.
 */
#include "PreampButton.h"

#include "MelisornLook.h"
#include "SharedImages.h"
#include "vocal/processor/language/LanguageTable.h"

PreampButton::PreampButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PreampButton::paint (juce::Graphics& g)
{
    const auto H = (float) getHeight();
    const auto cy = H / 2.0f;
    auto f = H - 2.0f;
    // Width is 1.7857143 times the height less 2, capped at 80 by 44.8, which keeps the same
    // ratio; a 30 px high button gives 50 by 28.
    auto w = 1.7857143f * f;
    if (w > 80.0f)
    {
        w = 80.0f;
        f = 44.8f;
    }

    const auto onImage = SharedImages::get (SharedImages::Slot::toggleOn);
    const auto offImage = SharedImages::get (SharedImages::Slot::toggleOff);
    if (onImage.isValid() && offImage.isValid())
    {
        MelisornLook::drawFitted (g, state ? onImage : offImage, { 0.0f, cy - f / 2.0f, w, f });
    }
    else
    {
        // Fallback pill of 52 by 26 px, with the knob on the right when on and on the left when
        // off.
        g.setColour (state ? juce::Colour (0xff10ea67) : juce::Colour (0xff252529));
        g.fillRoundedRectangle ({ 0.0f, cy - 13.0f, 52.0f, 26.0f }, 13.0f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (state ? 28.0f : 2.0f, cy - 11.0f, 22.0f, 22.0f);
        // The label then starts 8 px past the pill's right edge.
        w = 52.0f;
    }

    // Message 115 ("PRE-AMP"), read at every paint so a language change shows at once; it ends at
    // the switch's own edge.
    g.setColour (juce::Colours::white);
    MelisornLook::drawText (g, getLanguageText (115), { w + 8.0f, 0.0f, juce::jmax ((float) getWidth() - w - 8.0f, 0.0f), H },
                            15.0f, true, juce::Justification::centredLeft);
}

void PreampButton::mouseUp (const juce::MouseEvent& event)
{
    // Only a release inside the button toggles, so dragging off cancels the click; `onToggle` gets
    // the new state before the repaint.
    if (! contains (event.getPosition()))
        return;

    state = ! state;
    if (onToggle)
        onToggle (state);
    repaint();
}
