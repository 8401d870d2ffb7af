// The companions' look: paints the shared on/off switch as a pill with a white thumb, or with the
// plug-in's switch pictures when both are loaded, and the caption under it.
#pragma once

#include "beat/widgets/CompanionPictures.h"
#include "vocal/editor/ModernToggle.h"

class CompanionLookAndFeel : public juce::LookAndFeel_V4,
                             public ModernToggle::LookAndFeelMethods
{
public:
    /** pictures may be null: the switches then always draw their own look. */
    explicit CompanionLookAndFeel (const CompanionPictureSource* pictures);

    /** Where the switch's track lies in a switch of the given width. */
    static juce::Rectangle<float> toggleTrackArea (float width);

    void drawModernToggle (juce::Graphics& g, ModernToggle& toggle) override;

private:
    const CompanionPictureSource* const pictures;
};
