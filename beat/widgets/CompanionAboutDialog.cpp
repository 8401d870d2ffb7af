// The companions' About box (see CompanionAboutDialog.h).
#include "beat/widgets/CompanionAboutDialog.h"

#include "beat/widgets/CompanionText.h"

// The three strings fill Texts in declaration order: product name, subtitle, version.
CompanionAboutDialog::Texts CompanionAboutDialog::beatTexts()
{
    return { "Tessarel", "Beat Ducking & Stereo Imaging", "v4.0.0" };
}

CompanionAboutDialog::Texts CompanionAboutDialog::limiterTexts()
{
    return { "Quorvane", "Brickwall Limiter with Hot Sound", "v1.3" };
}

// The pointing-hand cursor marks the whole box as clickable, since any click on it closes it
// through mouseUp.
CompanionAboutDialog::CompanionAboutDialog (Texts textsToShow) : texts (std::move (textsToShow))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void CompanionAboutDialog::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 10.0f);
    g.setColour (juce::Colour (0x8000d4ff));
    // The 2 px stroke is centred on a rectangle inset by 1 px, so it stays inside the component's
    // bounds.
    g.drawRoundedRectangle ({ 1.0f, 1.0f, w - 2.0f, h - 2.0f }, 10.0f, 2.0f);

    // One column of rows, each taking what it needs from the height that is left.
    const float x = 15.0f;
    // d is the column width (15 px margin each side). c is the height still free, and both are
    // clamped at 0.
    const float d = juce::jmax (w - 30.0f, 0.0f);
    float y = 15.0f;
    float c = juce::jmax (h - 30.0f, 0.0f);
    // Each row gets at most what is left: with c = 10 a row of 18 comes out 10 high and leaves c
    // at 0, so later rows shrink to nothing rather than spill below the box.
    auto takeRow = [&] (float rowHeight)
    {
        const auto taken = juce::jmin (c, rowHeight);
        const juce::Rectangle<float> row (x, y, d, taken);
        y += taken;
        c -= taken;
        return row;
    };
    auto textRow = [&] (const juce::String& text, const juce::Font& font, juce::Colour colour, float rowHeight)
    {
        CompanionText::draw (g, text, takeRow (rowHeight), font, colour);
    };
    auto separator = [&]
    {
        const auto row = takeRow (17.0f);
        // The rule is drawn 8 px into its row, so it is skipped when the row was cut to 8 px or
        // less.
        if (row.getHeight() > 8.0f)
        {
            g.setColour (juce::Colour (0xff252529));
            g.fillRect (row.getX(), row.getY() + 8.0f, row.getWidth(), 1.0f);
        }
    };

    if (banner.isValid())
    {
        const auto area = juce::jmin (c, 50.0f);
        // The banner's width follows its aspect ratio at 50 px height: 200×100 gives 100 px,
        // capped at the column width. It is then centred in the column, and shifted up when its
        // row is under 50 px.
        const auto bw = juce::jmin ((float) banner.getWidth() / (float) banner.getHeight() * 50.0f, d);
        g.drawImage (banner, { (d - bw) * 0.5f + 15.0f, (area - 50.0f) * 0.5f + 15.0f, bw, 50.0f },
                     juce::RectanglePlacement::centred);
        // This reserves the banner's row and a 5 px gap below it.
        takeRow (area);
        takeRow (5.0f);
    }

    textRow ("Brevianix", CompanionText::bold (14.0f), juce::Colour (0xff00d4ff), 18.0f);
    textRow ("VST Plugins Suite", CompanionText::plain (10.0f), juce::Colour (0xffb0b0b8), 14.0f);
    separator();
    textRow (texts.product, CompanionText::bold (16.0f), juce::Colours::white, 20.0f);
    textRow (texts.subtitle, CompanionText::plain (10.0f), juce::Colour (0xffb0b0b8), 14.0f);
    textRow (texts.version, CompanionText::bold (11.0f), juce::Colour (0xff10ea67), 16.0f);
    separator();
    textRow ("Developed by", CompanionText::plain (10.0f), juce::Colour (0xffb0b0b8), 14.0f);
    textRow ("Veltrane", CompanionText::bold (12.0f), juce::Colour (0xffffd700), 18.0f);
    textRow (makerAddress, CompanionText::plain (10.0f), juce::Colour (0xff00d4ff), 14.0f);

    // The hint sits at the bottom of whatever height is left, not straight under the last row.
    const auto closeHeight = juce::jmin (c, 12.0f);
    CompanionText::draw (g, "Click to close", { x, y + c - closeHeight, d, closeHeight }, CompanionText::plain (9.0f),
                         juce::Colour (0xff808088));
}

void CompanionAboutDialog::mouseUp (const juce::MouseEvent&)
{
    // The owner removes and deletes the box from inside this call: call a copy of the callback
    // and touch nothing afterwards.
    if (auto close = onClose)
        close();
}
