// The vocal plug-in's look: the fonts of the current interface language, its paint of the shared
// ModernToggle, and the framework widgets' fonts. The editor's content sets one on itself, so
// every child (the effect panels included) draws through it.
#pragma once

#include "FittedText.h"
#include "ModernToggle.h"

class MelisornLook : public juce::LookAndFeel_V4,
                     public ModernToggle::LookAndFeelMethods
{
public:
    MelisornLook();

    /** The face that draws `text` at a design height (TextFaces): the Latin family for Latin
        captions and numbers, else a family of the current language that holds every character
        (a language's own name: a family of that language). */
    static FittedText::Face face (const juce::String& text, float height, bool bold);

    /** A font of the family that draws the current language's script, as large as its letters
        need at a design height: for texts that the framework lays out itself (alert windows). */
    static juce::Font font (float height, bool bold);

    /** Draws a one-line text into `box` with face(text, height, bold), shrunk or shortened to fit it. */
    static void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height, bool bold,
                          juce::Justification justification = juce::Justification::centred);

    /** The same on up to `maxLines` lines where the box is tall enough (FittedText::drawLines). */
    static void drawTextLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height, bool bold,
                               juce::Justification justification, int maxLines);

    void drawModernToggle (juce::Graphics& g, ModernToggle& toggle) override;
    /** Shrinks a switch picture's box (keeping its shape) so that `room` is left for its caption. */
    static void makeRoomForCaption (float& boxWidth, float& boxHeight, float room);

    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getLabelFont (juce::Label& label) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // The framework widgets' texts go through the same fitting as the plug-in's own.
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    /** Where a text button's caption is fitted (clear of its rounded corners). */
    static juce::Rectangle<float> buttonTextArea (const juce::TextButton& button, float fontHeight);

    /** Draws `image` fitted and centred into `box`; used by the switches and buttons. */
    static void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> box);
};
