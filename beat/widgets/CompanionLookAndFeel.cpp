// The companions' look (see CompanionLookAndFeel.h).
#include "beat/widgets/CompanionLookAndFeel.h"

#include "beat/widgets/CompanionText.h"

CompanionLookAndFeel::CompanionLookAndFeel (const CompanionPictureSource* pictureSource) : pictures (pictureSource)
{
}

juce::Rectangle<float> CompanionLookAndFeel::toggleTrackArea (float width)
{
    // The track is 57.6 wide, centred on the switch's middle, and sits 2 from the top. For a
    // switch 100 wide it spans x 21.2 to 78.8.
    return { width * 0.5f - 28.8f, 2.0f, 57.6f, 32.0f };
}

void CompanionLookAndFeel::drawModernToggle (juce::Graphics& g, ModernToggle& toggle)
{
    const auto w = (float) toggle.getWidth();
    const auto h = (float) toggle.getHeight();
    const auto track = toggleTrackArea (w);
    const bool on = toggle.getState();

    juce::Image onPicture, offPicture;
    if (pictures != nullptr)
    {
        onPicture = pictures->get (CompanionPicture::toggleOn);
        offPicture = pictures->get (CompanionPicture::toggleOff);
    }

    // Pictures are used only when both are loaded. With one missing, both states fall back to the
    // drawn pill, so the two positions never mix looks.
    if (onPicture.isValid() && offPicture.isValid())
    {
        // Nothing is drawn when no part of the switch is to be painted.
        if (! g.getClipBounds().isEmpty())
            g.drawImage (on ? onPicture : offPicture, track, juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colour (on ? 0xff10ea67 : 0xff252529));
        g.fillRoundedRectangle (track, 16.0f);
        // The thumb is 26 wide and drawn 3 right of tx. Off, it spans 3 to 29 from the track's
        // left; on, tx moves 25.6 further, so it spans 28.6 to 54.6 inside the 57.6 track.
        // Vertically, 5 to 31 centres it in the track's 2 to 34.
        const auto tx = on ? track.getX() + 57.6f - 32.0f : track.getX();
        g.setColour (juce::Colours::white);
        g.fillEllipse (tx + 3.0f, 5.0f, 26.0f, 26.0f);
    }

    if (toggle.getCaption().isNotEmpty())
    {
        const auto captionHeight = juce::jmin (h, 14.0f);
        CompanionText::draw (g, toggle.getCaption(), { 0.0f, h - captionHeight, w, captionHeight },
                             CompanionText::plain (10.0f), juce::Colour (0xffb0b0b8));
    }
}
