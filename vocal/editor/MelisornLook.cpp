#include "MelisornLook.h"

#include "SharedImages.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/processor/language/LanguageTypeface.h"

MelisornLook::MelisornLook()
{
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff1a1a1e));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1a1a1e));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff00d4ff).withAlpha (0.35f));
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
    return family.isEmpty() ? juce::Font (height, style) : juce::Font (family, height, style);
}

void MelisornLook::drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> box)
{
    g.drawImage (image, box, juce::RectanglePlacement::centred);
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

        g.setColour (juce::Colours::white);
        g.setFont (font (10.0f, caption == "DE-ESSER"));
        g.drawText (caption, juce::Rectangle<float> (w + 6.0f, 0.0f, W, H), juce::Justification::centredLeft, true);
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

    const bool panelTitle = caption == "NOISE GATE" || caption == "EQUALIZER" || caption == "COMPRESSOR" || caption == "DELAY";
    g.setColour (panelTitle ? juce::Colours::white : juce::Colour (0xffb0b0b8));
    g.setFont (font (panelTitle ? 11.0f : 10.0f, panelTitle));
    g.drawText (caption, juce::Rectangle<float> (x0 + w + 8.0f, 0.0f, W, H), juce::Justification::centredLeft, true);
}

juce::Font MelisornLook::getComboBoxFont (juce::ComboBox& box)
{
    return font (juce::jmin (14.0f, (float) box.getHeight() * 0.7f), false);
}

juce::Font MelisornLook::getPopupMenuFont()
{
    return font (15.0f, false);
}

juce::Font MelisornLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return font (juce::jmin (14.0f, (float) buttonHeight * 0.6f), true);
}

juce::Font MelisornLook::getLabelFont (juce::Label& label)
{
    const auto base = label.getFont();
    return font (base.getHeight(), base.isBold());
}
