/*
 * A clickable tile for either tape stop or the DJ effect, chosen by the type given at
 * construction. The owner sets enabled, active and highlighted and repaints the button. The image
 * depends on the type and on active, and the effect button takes its caption from the item
 * selected in effectList.
 */
#include "DJFXButton.h"

#include "MelisornLook.h"
#include "SharedImages.h"

DJFXButton::DJFXButton (int buttonType)
    : type (buttonType)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::String DJFXButton::getCaption() const
{
    // Any type other than tapeStop is drawn and captioned as the effect button.
    if (type == tapeStop)
        return "TAPE STOP";

    const auto selected = effectList != nullptr ? effectList->getSelectedItemIndex() : -1;
    // With no list, or no item selected, the caption is "DJ FX".
    return selected >= 0 ? effectList->getItemText (selected) : juce::String ("DJ FX");
}

void DJFXButton::paint (juce::Graphics& g)
{
    using Slot = SharedImages::Slot;
    const auto bounds = getLocalBounds().toFloat();

    // The reduced opacity dims the image. The fallback fill instead dims its colour through alpha.
    if (! enabled)
        g.setOpacity (0.3f);

    const auto image = SharedImages::get (type == tapeStop ? (active ? Slot::tapeStopOn : Slot::tapeStopOff)
                                                           : (active ? Slot::effectOn : Slot::effectOff));
    if (image.isValid())
    {
        g.drawImage (image, bounds, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        const auto face = active ? juce::Colour (0xff00aaff) : juce::Colour (0xff333333);
        g.setColour (enabled ? face : face.withMultipliedAlpha (0.3f));
        g.fillRoundedRectangle (bounds, 4.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (enabled ? 0.95f : 0.35f));
    MelisornLook::drawText (g, getCaption(), bounds.reduced (6.0f, 2.0f), 11.0f, true);

    if (highlighted)
    {
        // The highlight frame is drawn at full opacity even on a disabled button.
        g.setOpacity (1.0f);
        g.setColour (juce::Colour (0xaaffd700));
        g.drawRoundedRectangle ({ 1.0f, 1.0f, juce::jmax (bounds.getWidth() - 2.0f, 0.0f),
                                  juce::jmax (bounds.getHeight() - 2.0f, 0.0f) }, 4.0f, 2.0f);
    }
}

void DJFXButton::mouseDown (const juce::MouseEvent&)
{
    // Fires on press rather than on release, and a disabled button ignores the press.
    if (enabled && onClick)
        onClick();
}
