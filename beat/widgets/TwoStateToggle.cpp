// The beat plug-in's two-position switch (see TwoStateToggle.h).
#include "beat/widgets/TwoStateToggle.h"

#include "beat/widgets/CompanionText.h"

TwoStateToggle::TwoStateToggle (const CompanionPictureSource* pictureSource) : pictures (pictureSource)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Rectangle<float> TwoStateToggle::getTrackArea() const
{
    // The track is 80 wide, centred, and each position owns one 40-unit half.
    return { (float) getWidth() * 0.5f - 40.0f, 2.0f, 80.0f, 32.0f };
}

void TwoStateToggle::paint (juce::Graphics& g)
{
    const auto track = getTrackArea();
    juce::Image picture;
    if (pictures != nullptr)
        picture = pictures->get (position == 0 ? CompanionPicture::toggleOn : CompanionPicture::toggleCentre);

    if (picture.isValid())
    {
        g.drawImage (picture, track, juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colour (0xff252529));
        g.fillRoundedRectangle (track, 16.0f);
        g.setColour (juce::Colour (position == 0 ? 0xff10ea67 : 0xff00d4ff));
        // The thumb is 36 wide, starting 2 into its half. Position 0 puts it at track x + 2 and
        // position 1 at + 42, leaving 2 on each side.
        g.fillRoundedRectangle ({ track.getX() + 2.0f + (float) position * 40.0f, 5.0f, 36.0f, 26.0f }, 13.0f);
    }

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto captionHeight = juce::jmin (h, 14.0f);
    CompanionText::draw (g, position == 0 ? "AUTO" : "DAW", { 0.0f, h - captionHeight, w, captionHeight },
                         CompanionText::plain (10.0f), juce::Colour (0xffb0b0b8));
}

void TwoStateToggle::mouseUp (const juce::MouseEvent& e)
{
    // A press that is dragged off the switch and released outside leaves it as it was.
    if (! getLocalBounds().contains (e.getPosition()))
        return;
    // Flips between 0 and 1. A stored 1 becomes 0, and 0 becomes 1.
    position = (position + 1) % 2;
    // The owner hears the new position before the switch repaints.
    if (onChange)
        onChange (position);
    repaint();
}
