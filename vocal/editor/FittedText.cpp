#include "FittedText.h"

#include "GlyphCoverage.h"

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace FittedText
{
namespace
{
Recorder* activeRecorder = nullptr;

float widthOf (const juce::String& text, const juce::Font& font)
{
    return ShapedText::widthOf (text, font);
}

Fit fitOf (const juce::String& shown, const juce::Font& font, float designHeight)
{
    return { font, shown, designHeight, shown, ShapedText::shape (shown, font) };
}

float widthOf (const Fit& fitted)
{
    return fitted.line->width * fitted.font.getHeight() * fitted.font.getHorizontalScale();
}

// The longest start of `text` that fits `maxWidth` with "..." behind it; without the dots when not
// even they fit, and then possibly nothing. It ends between two of the shaped text's clusters, so
// a letter keeps its marks and a conjunct stays whole.
juce::String shortened (const juce::String& text, const juce::Font& font, float maxWidth)
{
    const juce::String dots ("...");
    const bool withDots = widthOf (dots, font) <= maxWidth;
    const auto suffix = withDots ? dots : juce::String();
    const auto ends = ShapedText::shape (text, font)->clusterEnds;
    const auto startOf = [&] (size_t end) { return text.substring (0, ends[end]).trimEnd(); };

    size_t low = 0, high = ends.size() - 1;
    while (low < high)
    {
        const auto mid = (low + high + 1) / 2;
        if (widthOf (startOf (mid) + suffix, font) <= maxWidth)
            low = mid;
        else
            high = mid - 1;
    }

    const auto start = startOf (low);
    return start.isEmpty() && ! withDots ? juce::String() : start + suffix;
}

// `words` broken greedily into lines no wider than `maxWidth`; empty when a word alone is wider.
juce::StringArray broken (const juce::StringArray& words, const juce::Font& font, float maxWidth)
{
    juce::StringArray lines;
    juce::String line;
    for (auto& word : words)
    {
        const auto longer = line.isEmpty() ? word : line + " " + word;
        if (widthOf (longer, font) <= maxWidth)
        {
            line = longer;
            continue;
        }
        if (line.isEmpty())
            return {};
        lines.add (line);
        line = word;
        if (widthOf (line, font) > maxWidth)
            return {};
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
}

// `words` broken into at most `count` lines no wider than `maxWidth`, as even as they can be (the
// narrowest width that still needs no more lines); empty when they need more.
juce::StringArray balanced (const juce::StringArray& words, const juce::Font& font, float maxWidth, int count)
{
    auto lines = broken (words, font, maxWidth);
    if (lines.isEmpty() || lines.size() > count)
        return {};

    auto low = 0.0f, high = maxWidth;
    for (int step = 0; step < 12; ++step)
    {
        const auto width = (low + high) / 2.0f;
        const auto tried = broken (words, font, width);
        if (! tried.isEmpty() && tried.size() <= count)
        {
            high = width;
            lines = tried;
        }
        else
        {
            low = width;
        }
    }
    return lines;
}

/** Where a fitted line starts on its baseline in its box: where the framework's drawText would
    put it (its line box, as high as the drawn font, placed by the justification). */
juce::Point<float> lineStart (const Fit& fitted, juce::Rectangle<float> box, juce::Justification justification)
{
    const auto height = fitted.font.getHeight();
    const auto placed = justification.appliedToRectangle (juce::Rectangle<float> (widthOf (fitted), height), box);
    return { placed.getX(), placed.getY() + fitted.line->ascent * height };
}

void drawFitted (juce::Graphics& g, const juce::String& text, const Face& face, float floor, const Fit& fitted,
                 juce::Rectangle<float> box, juce::Justification justification, int lineCount)
{
    if (auto* recorder = Recorder::getActive())
    {
        Drawn d { text, face.font, face.scale, floor, fitted, box, placedArea (fitted, box, justification),
                  ShapedText::inkOf (*fitted.line, fitted.font, lineStart (fitted, box, justification)), g.getClipBounds(), {} };
        d.lineCount = lineCount;
        if (recorder->locate)
            d.placement = recorder->locate (g);
        recorder->add (d);
    }

    if (fitted.text.isNotEmpty())
        ShapedText::draw (g, *fitted.line, fitted.font, lineStart (fitted, box, justification));
}
} // namespace

float measure (const juce::String& text, const juce::Font& font)
{
    return widthOf (text, font);
}

float floorFor (float requestedHeight) noexcept
{
    return juce::jmin (requestedHeight, juce::jmax (8.0f, requestedHeight * 0.6f));
}

Fit fit (const juce::String& text, const Face& face, juce::Rectangle<float> box)
{
    return fit (text, face, box, floorFor (face.font.getHeight()));
}

Fit fit (const juce::String& text, const Face& face, juce::Rectangle<float> box, float floorHeight)
{
    const auto requested = face.font.getHeight();
    const auto maxWidth = box.getWidth();
    const auto maxHeight = box.getHeight();
    if (text.isEmpty() || ! (maxWidth > 0.0f) || ! (maxHeight > 0.0f))
        return fitOf ({}, face.drawnAt (requested), requested);

    const auto floor = juce::jmin (floorHeight, requested);
    auto height = juce::jmax (floor, juce::jmin (requested, maxHeight));
    auto candidate = face.drawnAt (height);
    auto width = widthOf (text, candidate);

    if (width > maxWidth)
    {
        // Widths grow in proportion to the height: go straight to the height that fits, on a
        // quarter-pixel grid, then step down in case rounding in the face's metrics disagrees.
        height = juce::jmax (floor, std::floor (height * maxWidth / width * 4.0f) / 4.0f);
        candidate = face.drawnAt (height);
        width = widthOf (text, candidate);
        while (width > maxWidth && height > floor)
        {
            height = juce::jmax (floor, height - 0.25f);
            candidate = face.drawnAt (height);
            width = widthOf (text, candidate);
        }
    }

    if (width <= maxWidth)
        return fitOf (text, candidate, height);

    return fitOf (shortened (text, candidate, maxWidth), candidate, height);
}

std::vector<Fit> fitLines (const juce::String& text, const Face& face, juce::Rectangle<float> box, float floorHeight,
                           int maxLines)
{
    const auto requested = face.font.getHeight();
    auto single = fit (text, face, box, floorHeight);
    const bool singleIsWhole = single.shown == text;
    if (maxLines < 2 || single.shown.isEmpty() || (singleIsWhole && single.designHeight >= requested))
        return { single };

    const auto words = juce::StringArray::fromTokens (text, " ", {});
    const auto floor = juce::jmin (floorHeight, requested);
    std::vector<Fit> best;

    for (int count = 2; count <= juce::jmin (maxLines, words.size()); ++count)
    {
        // The largest height on the quarter-pixel grid at which the words break into `count`
        // lines that each fit the width; more lines only where they allow a larger text.
        const auto lowest = best.empty() ? floor : best.front().designHeight + 0.25f;
        // A line takes the drawn face's own height: a script face reaches above and below the
        // design height with its marks.
        const auto pitch = (float) count * juce::jmax (1.0f, face.scale);
        for (auto height = juce::jmin (requested, std::floor (box.getHeight() / pitch * 4.0f) / 4.0f);
             height >= lowest; height -= 0.25f)
        {
            const auto font = face.drawnAt (height);
            const auto lines = balanced (words, font, box.getWidth(), count);
            if (! lines.isEmpty())
            {
                best.clear();
                for (auto& line : lines)
                    best.push_back (fitOf (line, font, height));
                break;
            }
        }
    }

    // Two lines must buy a whole text, or one a pixel larger than a single line gets.
    if (best.empty() || (singleIsWhole && best.front().designHeight < single.designHeight + 1.0f))
        return { single };
    return best;
}

juce::Rectangle<float> placedArea (const Fit& fitted, juce::Rectangle<float> box, juce::Justification justification)
{
    const juce::Rectangle<float> own (0.0f, 0.0f, widthOf (fitted), fitted.designHeight);
    return justification.appliedToRectangle (own, box);
}

void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const Face& face,
           juce::Justification justification)
{
    draw (g, text, box, face, justification, floorFor (face.font.getHeight()));
}

void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const Face& face,
           juce::Justification justification, float floorHeight)
{
    auto* recorder = Recorder::getActive();
    // Meters repaint small areas many times a second: texts outside them cost nothing.
    if (recorder == nullptr && ! g.clipRegionIntersects (box.getSmallestIntegerContainer()))
        return;

    const auto floor = juce::jmin (face.font.getHeight(), juce::jmax (8.0f, floorHeight));
    drawFitted (g, text, face, floor, fit (text, face, box, floor), box, justification, 1);
}

void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const Face& face,
           juce::Justification justification)
{
    draw (g, text, box.toFloat(), face, justification);
}

void drawLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const Face& face,
                juce::Justification justification, int maxLines)
{
    drawLines (g, text, box, face, justification, maxLines, floorFor (face.font.getHeight()));
}

void drawLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const Face& face,
                juce::Justification justification, int maxLines, float floorHeight)
{
    auto* recorder = Recorder::getActive();
    if (recorder == nullptr && ! g.clipRegionIntersects (box.getSmallestIntegerContainer()))
        return;

    const auto floor = juce::jmin (face.font.getHeight(), juce::jmax (8.0f, floorHeight));
    const auto lines = fitLines (text, face, box, floor, maxLines);
    if (lines.size() == 1)
    {
        drawFitted (g, text, face, floor, lines.front(), box, justification, 1);
        return;
    }

    // The lines as one block, placed in the box as the justification places a single line.
    const auto lineHeight = lines.front().designHeight * juce::jmax (1.0f, face.scale);
    const auto block = justification.appliedToRectangle (juce::Rectangle<float> (box.getWidth(), lineHeight * (float) lines.size()), box);
    for (size_t i = 0; i < lines.size(); ++i)
        drawFitted (g, text, face, floor, lines[i], block.withY (block.getY() + lineHeight * (float) i).withHeight (lineHeight),
                    justification, (int) lines.size());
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
