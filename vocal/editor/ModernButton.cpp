/*
 * A push button whose hovered and pressed flags are set by mouse events. Those flags pick either a
 * tinted drawn face or one of two shared artwork images. The click is reported only when the
 * release lands inside the button while it is enabled.
 */
#include "ModernButton.h"

#include "MelisornLook.h"
#include "SharedImages.h"

ModernButton::ModernButton (const juce::String& captionText)
    : caption (captionText)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ModernButton::setEnabledState (bool shouldBeEnabled)
{
    // Set on every editor tick: only a change is worth a repaint.
    if (shouldBeEnabled == enabled)
        return;
    enabled = shouldBeEnabled;
    // A disabled button shows the normal cursor, so it no longer looks clickable.
    setMouseCursor (enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

juce::Colour ModernButton::faceColour() const
{
    if (! enabled)
        return juce::Colour (0xff252529);

    const auto scaled = [this] (auto channel)
    {
        return (juce::uint8) channel;
    };

    // Pressed is checked before hovered, so it wins. Each channel is scaled by about 0.769, so 200
    // becomes 153, and alpha is kept.
    if (pressed)
        return juce::Colour (scaled ((int) ((float) baseColour.getRed() * 0.7692308f)),
                             scaled ((int) ((float) baseColour.getGreen() * 0.7692308f)),
                             scaled ((int) ((float) baseColour.getBlue() * 0.7692308f)),
                             baseColour.getAlpha());
    if (hovered)
    {
        // Hover moves each channel a tenth of the way toward white after truncation: 0 becomes 23
        // and 255 stays 255.
        const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - (255.0f - (float) c) * 0.9090909f); };
        return juce::Colour (lighten (baseColour.getRed()), lighten (baseColour.getGreen()), lighten (baseColour.getBlue()),
                             baseColour.getAlpha());
    }
    return baseColour;
}

void ModernButton::paint (juce::Graphics& g)
{
    // The face is inset by one pixel on every side and clamped so that a tiny button gets an empty
    // rectangle rather than a negative one.
    const juce::Rectangle<float> face (1.0f, 1.0f, juce::jmax ((float) getWidth() - 2.0f, 0.0f),
                                       juce::jmax ((float) getHeight() - 2.0f, 0.0f));

    juce::Image normalImage, pressedImage;
    if (imageStyle == pellarinImages)
    {
        normalImage = SharedImages::get (SharedImages::Slot::pellarinNormal);
        pressedImage = SharedImages::get (SharedImages::Slot::pellarinPressed);
    }
    else if (imageStyle == resetImages)
    {
        normalImage = SharedImages::get (SharedImages::Slot::resetNormal);
        pressedImage = SharedImages::get (SharedImages::Slot::resetPressed);
    }

    juce::Colour captionColour;
    // Artwork is used only when both images of the style are valid. drawnLook, any other style
    // value or a missing image falls back to the drawn face.
    if (normalImage.isValid() && pressedImage.isValid())
    {
        g.setOpacity (enabled ? 1.0f : 0.5f);
        g.drawImage (pressed ? pressedImage : normalImage, face, juce::RectanglePlacement::stretchToFit);
        // The opacity is restored so the caption is not dimmed along with disabled artwork.
        g.setOpacity (1.0f);
        captionColour = enabled ? juce::Colours::white : juce::Colour (0xffbfbfbf);
    }
    else
    {
        g.setColour (faceColour());
        g.fillRoundedRectangle (face, 6.0f);
        // The caption is dark on the bright drawn face and white on the artwork. It is grey for a
        // disabled button in both cases.
        captionColour = enabled ? juce::Colour (0xff0d0d0f) : juce::Colour (0xffbfbfbf);
    }

    g.setColour (captionColour);
    MelisornLook::drawText (g, caption, face, 15.0f, true);
}

void ModernButton::mouseEnter (const juce::MouseEvent&)
{
    if (! enabled)
        return;
    hovered = true;
    repaint();
}

void ModernButton::mouseExit (const juce::MouseEvent&)
{
    // Hover is cleared even while disabled, so a button disabled under the pointer does not keep a
    // hover tint.
    hovered = false;
    repaint();
}

void ModernButton::mouseDown (const juce::MouseEvent&)
{
    if (! enabled)
        return;
    pressed = true;
    repaint();
}

void ModernButton::mouseUp (const juce::MouseEvent& event)
{
    // Pressed is always cleared. A release dragged outside the bounds cancels the click.
    pressed = false;
    if (enabled && contains (event.getPosition()) && onClick)
        onClick();
    repaint();
}
