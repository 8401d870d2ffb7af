#include "FittedText.h"

#include <cmath>

namespace FittedText
{
namespace
{
Recorder* activeRecorder = nullptr;

// Marks that sit on the letter before them: a shortened text never ends between a letter and
// its mark (Vietnamese, Thai, Devanagari, Bengali, Arabic vowel signs).
bool isCombiningMark (juce::juce_wchar c) noexcept
{
    return (c >= 0x0300 && c <= 0x036f) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0610 && c <= 0x061a)
        || (c >= 0x064b && c <= 0x065f) || c == 0x0670 || (c >= 0x06d6 && c <= 0x06ed)
        || (c >= 0x0900 && c <= 0x0903) || (c >= 0x093a && c <= 0x094f) || (c >= 0x0951 && c <= 0x0957)
        || (c >= 0x0962 && c <= 0x0963) || (c >= 0x0981 && c <= 0x0983) || (c >= 0x09bc && c <= 0x09d7)
        || (c >= 0x09e2 && c <= 0x09e3) || c == 0x0e31 || (c >= 0x0e34 && c <= 0x0e3a)
        || (c >= 0x0e47 && c <= 0x0e4e) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff)
        || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f);
}

float widthOf (const juce::String& text, const juce::Font& font)
{
    return font.getStringWidthFloat (text);
}

// The longest start of `text` that fits `maxWidth` with "..." behind it; without the dots when not
// even they fit, and then possibly nothing.
juce::String shortened (const juce::String& text, const juce::Font& font, float maxWidth)
{
    const juce::String dots ("...");
    const bool withDots = widthOf (dots, font) <= maxWidth;
    const auto suffix = withDots ? dots : juce::String();

    int low = 0, high = text.length();
    while (low < high)
    {
        const auto mid = (low + high + 1) / 2;
        if (widthOf (text.substring (0, mid).trimEnd() + suffix, font) <= maxWidth)
            low = mid;
        else
            high = mid - 1;
    }

    auto length = low;
    while (length > 0 && isCombiningMark (text[length]))
        --length;

    const auto start = text.substring (0, length).trimEnd();
    return start.isEmpty() && ! withDots ? juce::String() : start + suffix;
}
} // namespace

float floorFor (float requestedHeight) noexcept
{
    return juce::jmin (requestedHeight, juce::jmax (8.0f, requestedHeight * 0.6f));
}

Fit fit (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box)
{
    return fit (text, font, box, floorFor (font.getHeight()));
}

Fit fit (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box, float floorHeight)
{
    const auto maxWidth = box.getWidth();
    const auto maxHeight = box.getHeight();
    if (text.isEmpty() || ! (maxWidth > 0.0f) || ! (maxHeight > 0.0f))
        return { font, {} };

    const auto floor = juce::jmin (floorHeight, font.getHeight());
    auto height = juce::jmax (floor, juce::jmin (font.getHeight(), maxHeight));
    auto candidate = font.withHeight (height);
    auto width = widthOf (text, candidate);

    if (width > maxWidth)
    {
        // Widths grow in proportion to the height: go straight to the height that fits, on a
        // quarter-pixel grid, then step down in case rounding in the face's metrics disagrees.
        height = juce::jmax (floor, std::floor (height * maxWidth / width * 4.0f) / 4.0f);
        candidate = font.withHeight (height);
        width = widthOf (text, candidate);
        while (width > maxWidth && height > floor)
        {
            height = juce::jmax (floor, height - 0.25f);
            candidate = font.withHeight (height);
            width = widthOf (text, candidate);
        }
    }

    if (width <= maxWidth)
        return { candidate, text };

    return { candidate, shortened (text, candidate, maxWidth) };
}

juce::Rectangle<float> placedArea (const Fit& fitted, juce::Rectangle<float> box, juce::Justification justification)
{
    const juce::Rectangle<float> own (0.0f, 0.0f, widthOf (fitted.text, fitted.font), fitted.font.getHeight());
    return justification.appliedToRectangle (own, box);
}

void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
           juce::Justification justification)
{
    draw (g, text, box, font, justification, floorFor (font.getHeight()));
}

void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
           juce::Justification justification, float floorHeight)
{
    auto* recorder = Recorder::getActive();
    // Meters repaint small areas many times a second: texts outside them cost nothing.
    if (recorder == nullptr && ! g.clipRegionIntersects (box.getSmallestIntegerContainer()))
        return;

    const auto floor = juce::jmin (font.getHeight(), juce::jmax (8.0f, floorHeight));
    const auto fitted = fit (text, font, box, floor);

    if (recorder != nullptr)
        recorder->add ({ text, font, floor, fitted, box, placedArea (fitted, box, justification), g.getClipBounds() });

    if (fitted.text.isEmpty())
        return;

    g.setFont (fitted.font);
    // The text fits by the same measure the framework uses, so it never curtails it.
    g.drawText (fitted.text, box, justification, false);
}

void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font,
           juce::Justification justification)
{
    draw (g, text, box.toFloat(), font, justification);
}

//==============================================================================
Recorder::Recorder() : previous (activeRecorder)
{
    activeRecorder = this;
}

Recorder::~Recorder()
{
    activeRecorder = previous;
}

Recorder* Recorder::getActive() noexcept
{
    return activeRecorder;
}
} // namespace FittedText
