#include "MelisornLook.h"

#include "SharedImages.h"
#include "TextFaces.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/processor/language/LanguageTypeface.h"

namespace
{
constexpr float popupMenuHeight = 15.0f;

/** The language a text is written in: a language's own name is its language's, any other text
    the current language's. */
juce::String languageOf (const juce::String& text)
{
    static const auto entries = getLanguageEntries();
    for (auto& entry : entries)
        if (entry.displayName == text)
            return entry.englishName;
    return currentLanguage();
}
} // namespace

MelisornLook::MelisornLook()
{
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff1a1a1e));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1a1a1e));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff00d4ff).withAlpha (0.35f));
}

FittedText::Face MelisornLook::face (const juce::String& text, float height, bool bold)
{
    return TextFaces::forText (text, height, bold, languageOf (text));
}

juce::Font MelisornLook::font (float height, bool bold)
{
    // The family is looked up once per language: the search walks the installed fonts.
    static juce::String familyLanguage, family;
    const auto language = currentLanguage();
    if (language != familyLanguage)
    {
        familyLanguage = language;
        family = typefaceFamilyForLanguage (language);
    }

    const auto style = bold ? juce::Font::bold : juce::Font::plain;
    const auto scaled = height * TextFaces::scaleOf (family);
    return family.isEmpty() ? juce::Font (scaled, style) : juce::Font (family, scaled, style);
}

namespace
{
// Meters repaint small areas many times a second: a text outside them needs no face.
bool isOutsideRepaint (juce::Graphics& g, juce::Rectangle<float> box)
{
    return FittedText::Recorder::getActive() == nullptr && ! g.clipRegionIntersects (box.getSmallestIntegerContainer());
}
} // namespace

void MelisornLook::drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height, bool bold,
                             juce::Justification justification)
{
    if (! isOutsideRepaint (g, box))
        FittedText::draw (g, text, box, face (text, height, bold), justification);
}

void MelisornLook::drawTextLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height,
                                  bool bold, juce::Justification justification, int maxLines)
{
    if (! isOutsideRepaint (g, box))
        FittedText::drawLines (g, text, box, face (text, height, bold), justification, maxLines);
}

void MelisornLook::drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> box)
{
    g.drawImage (image, box, juce::RectanglePlacement::centred);
}

void MelisornLook::makeRoomForCaption (float& boxWidth, float& boxHeight, float room)
{
    // A caption that would not fit beside the switch takes its room from the picture (down to 60 %
    // of it) rather than being cut at the widget's edge; whatever is still missing is fitted.
    const auto width = juce::jmax (room, boxWidth * 0.6f);
    if (width < boxWidth && boxWidth > 0.0f)
    {
        boxHeight *= width / boxWidth;
        boxWidth = width;
    }
}

void MelisornLook::drawModernToggle (juce::Graphics& g, ModernToggle& toggle)
{
    constexpr float boxRatio = 1.7857143f;   // 25 : 14, the switch artwork's shape
    const auto W = (float) toggle.getWidth();
    const auto H = (float) toggle.getHeight();
    const auto cy = H / 2.0f;
    const auto& caption = toggle.getCaption();
    const bool on = toggle.getState();
    const auto onImage = SharedImages::get (SharedImages::Slot::toggleOn);
    const auto offImage = SharedImages::get (SharedImages::Slot::toggleOff);
    const bool haveImages = onImage.isValid() && offImage.isValid();
    const auto pillColour = on ? juce::Colour (0xff10ea67) : juce::Colour (0xff252529);

    if (caption == "DE-ESSER" || caption == "WIDE" || caption == "LISTEN")
    {
        auto f = juce::jmin (H - 2.0f, 36.0f);
        auto w = boxRatio * f;
        if (w > 64.0f)
        {
            w = 64.0f;
            f = 35.84f;
        }
        makeRoomForCaption (w, f, W - 6.0f - std::ceil (FittedText::measure (caption, face (caption, 10.0f, caption == "DE-ESSER").drawnAt (10.0f))));

        if (haveImages)
        {
            drawFitted (g, on ? onImage : offImage, { 0.0f, cy - f / 2.0f, w, f });
        }
        else
        {
            g.setColour (pillColour);
            g.fillRoundedRectangle ({ 0.0f, cy - 9.0f, 36.0f, 18.0f }, 9.0f);
            g.setColour (juce::Colours::white);
            g.fillEllipse (on ? 20.0f : 2.0f, cy - 7.0f, 14.0f, 14.0f);
            w = 36.0f;
        }

        // The caption ends at the switch's own edge, so it is fitted rather than cut there.
        g.setColour (juce::Colours::white);
        drawText (g, caption, { w + 6.0f, 0.0f, juce::jmax (W - w - 6.0f, 0.0f), H }, 10.0f, caption == "DE-ESSER",
                  juce::Justification::centredLeft);
        return;
    }

    const auto f = H - 2.0f;
    auto w = boxRatio * f;
    auto h = f;
    if (w > 96.0f)
    {
        w = 96.0f;
        h = 53.76f;
    }

    const bool panelTitle = caption == "NOISE GATE" || caption == "EQUALIZER" || caption == "COMPRESSOR" || caption == "DELAY";
    const auto captionHeight = panelTitle ? 11.0f : 10.0f;
    if (caption.isNotEmpty())
        makeRoomForCaption (w, h, W - 8.0f - std::ceil (FittedText::measure (caption, face (caption, captionHeight, panelTitle).drawnAt (captionHeight))));

    auto x0 = caption.isNotEmpty() ? 0.0f : W / 2.0f - w / 2.0f;

    if (haveImages)
    {
        drawFitted (g, on ? onImage : offImage, { x0, cy - h / 2.0f, w, h });
    }
    else
    {
        const auto p = juce::jmin (24.0f, 0.6f * h);
        const auto px = x0 + w / 2.0f - p;
        g.setColour (pillColour);
        g.fillRoundedRectangle ({ px, cy - p / 2.0f, 2.0f * p, p }, p / 2.0f);
        g.setColour (juce::Colours::white);
        const auto knob = p - 4.0f;
        g.fillEllipse (on ? px + 2.0f * p - knob - 2.0f : px + 2.0f, cy - p / 2.0f + 2.0f, knob, knob);
        x0 = px;
        w = 2.0f * p;
    }

    if (caption.isEmpty())
        return;

    g.setColour (panelTitle ? juce::Colours::white : juce::Colour (0xffb0b0b8));
    const auto captionX = x0 + w + 8.0f;
    drawText (g, caption, { captionX, 0.0f, juce::jmax (W - captionX, 0.0f), H }, panelTitle ? 11.0f : 10.0f, panelTitle,
              juce::Justification::centredLeft);
}

// The framework widgets' fonts below give the design height and weight; their texts are drawn
// here, each with its own face.
juce::Font MelisornLook::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font (juce::jmin (14.0f, (float) box.getHeight() * 0.7f));
}

juce::Font MelisornLook::getPopupMenuFont()
{
    return font (popupMenuHeight, false);
}

juce::Font MelisornLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (juce::jmin (14.0f, (float) buttonHeight * 0.6f), juce::Font::bold);
}

juce::Font MelisornLook::getLabelFont (juce::Label& label)
{
    // Also the font of the label's text editor while it is edited.
    const auto base = label.getFont();
    return face (label.getText(), base.getHeight(), base.isBold()).drawnAt (base.getHeight());
}

juce::Font MelisornLook::getAlertWindowTitleFont()
{
    return font (16.5f, true);
}

juce::Font MelisornLook::getAlertWindowMessageFont()
{
    return font (15.0f, false);
}

juce::Font MelisornLook::getAlertWindowFont()
{
    return font (12.0f, false);
}

void MelisornLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;

    if (! label.isBeingEdited())
    {
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).toFloat();
        const auto base = label.getFont();
        FittedText::draw (g, label.getText(), area, face (label.getText(), base.getHeight(), base.isBold()),
                          label.getJustificationType());
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

juce::Rectangle<float> MelisornLook::buttonTextArea (const juce::TextButton& button, float fontHeight)
{
    // A little off the top and bottom as the framework has it; at the sides only clear of the
    // rounded corners (radius 6), which leave the middle of the ends free: the framework keeps a
    // longer caption further in, and translations need that room to stay legible.
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto indentLimit = juce::roundToInt (fontHeight * 0.6f);
    const auto leftIndent = juce::jmin (indentLimit, button.isConnectedOnLeft() ? 2 : 4);
    const auto rightIndent = juce::jmin (indentLimit, button.isConnectedOnRight() ? 2 : 4);
    return juce::Rectangle<int> (leftIndent, yIndent, juce::jmax (button.getWidth() - leftIndent - rightIndent, 0),
                                 juce::jmax (button.getHeight() - 2 * yIndent, 0))
        .toFloat();
}

void MelisornLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto buttonFont = getTextButtonFont (button, button.getHeight());
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    FittedText::draw (g, button.getButtonText(), buttonTextArea (button, buttonFont.getHeight()),
                      face (button.getButtonText(), buttonFont.getHeight(), true), juce::Justification::centred);
}

void MelisornLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text runs up to a pixel short of the arrow (the framework leaves it 6 short and 5 in
    // from the left): translations need the room to stay legible.
    LookAndFeel_V4::positionComboBoxText (box, label);
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - 29), juce::jmax (0, box.getHeight() - 2));
    label.setBorderSize ({ 1, 3, 1, 1 });
}

void MelisornLook::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (0.5f));
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getBounds()).toFloat();
    const auto& text = box.getTextWhenNothingSelected();
    FittedText::draw (g, text, area, face (text, label.getFont().getHeight(), label.getFont().isBold()), label.getJustificationType());
}

void MelisornLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                      bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                      const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                      const juce::Colour* textColour)
{
    if (isSeparator || icon != nullptr || hasSubMenu || shortcutKeyText.isNotEmpty())
    {
        LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                           shortcutKeyText, icon, textColour);
        return;
    }

    // The framework's item, with each text in its own face (the language list holds every script).
    auto r = area.reduced (1);
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour ((textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId))
                         .withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    const auto height = juce::jmin (popupMenuHeight, (float) r.getHeight() / 1.3f);
    const auto tickArea = r.removeFromLeft (juce::roundToInt (height)).toFloat();
    if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (tickArea.reduced (tickArea.getWidth() / 5, 0), true));
    }

    r.removeFromRight (3);
    FittedText::draw (g, text, r.toFloat(), face (text, height, false), juce::Justification::centredLeft);
}

void MelisornLook::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                              int& idealWidth, int& idealHeight)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    if (isSeparator)
        return;

    // As wide as the item's own face needs, so that no name has to shrink.
    const auto height = standardMenuItemHeight > 0 ? juce::jmin (popupMenuHeight, (float) standardMenuItemHeight / 1.3f)
                                                   : popupMenuHeight;
    const auto needed = (int) std::ceil (FittedText::measure (text, face (text, height, false).drawnAt (height))) + idealHeight * 2;
    idealWidth = juce::jmax (idealWidth, needed);
}
