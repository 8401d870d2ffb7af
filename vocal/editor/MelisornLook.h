// The vocal plug-in's look: the fonts of the current interface language, its paint of the shared
// ModernToggle, and the framework widgets' fonts. The editor's content sets one on itself, so
// every child (the effect panels included) draws through it.
#pragma once

#include "ModernToggle.h"

class MelisornLook : public juce::LookAndFeel_V4,
                     public ModernToggle::LookAndFeelMethods
{
public:
    MelisornLook();

    /** A font of the family that draws the current language's script (JUCE 7 draws a text with
        one face and no fallback), at a pixel height, bold or plain. */
    static juce::Font font (float height, bool bold);

    void drawModernToggle (juce::Graphics& g, ModernToggle& toggle) override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getLabelFont (juce::Label& label) override;

    /** Draws `image` fitted and centred into `box`; used by the switches and buttons. */
    static void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> box);
};
