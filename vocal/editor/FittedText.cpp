#include "FittedText.h"

#include "GlyphCoverage.h"
#include "LineBreaks.h"
#include "OutsideText.h"

#include <cmath>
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

// `units` broken greedily into lines no wider than `maxWidth`; empty when a unit alone is wider or
// they need more than `maxLines` lines (a long text is given up on at once, not measured to its end).
std::vector<LineBreaks::Line> broken (const std::vector<LineBreaks::Unit>& units, const juce::Font& font, float maxWidth,
                                      int maxLines)
{
    std::vector<LineBreaks::Line> lines;
    size_t start = 0;
    for (size_t end = 1; end <= units.size(); ++end)
    {
        if (widthOf (LineBreaks::lineOf (units, start, end).drawn, font) <= maxWidth)
            continue;
        if (end - 1 == start || (int) lines.size() + 2 > maxLines)
            return {};
        lines.push_back (LineBreaks::lineOf (units, start, end - 1));
        start = end - 1;
        if (widthOf (LineBreaks::lineOf (units, start, end).drawn, font) > maxWidth)
            return {};
    }
    if (start < units.size())
        lines.push_back (LineBreaks::lineOf (units, start, units.size()));
    return lines;
}

// `units` broken into at most `count` lines no wider than `maxWidth`, as even as they can be (the
// narrowest width that still needs no more lines); empty when they need more.
std::vector<LineBreaks::Line> balanced (const std::vector<LineBreaks::Unit>& units, const juce::Font& font, float maxWidth,
                                        int count)
{
    auto lines = broken (units, font, maxWidth, count);
    if (lines.empty())
        return {};

    auto low = 0.0f, high = maxWidth;
    for (int step = 0; step < 12; ++step)
    {
        const auto width = (low + high) / 2.0f;
        const auto tried = broken (units, font, width, count);
        if (! tried.empty())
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

/** The drawn height of a face's letters per pixel of design height. */
float letterShare (const Face& face)
{
    if (face.letters > 0.0f)
        return face.letters;
    const auto letters = GlyphCoverage::letterHeight (face.font) * face.scale;
    return letters > 0.0f ? letters : 0.7f; // a face with no letter to measure: about a capital's share
}

/** How far a text in `box` may shrink to fit its width: to `floorHeight` (never below 8 px), and
    never below the legible size, unless the text starts below that (asked for or given a box lower
    than it): then it keeps its starting height. */
struct Heights
{
    float start, lowest;
};

Heights heightsFor (const Face& face, juce::Rectangle<float> box, float floorHeight)
{
    const auto requested = face.font.getHeight();
    const auto floor = juce::jmin (requested, juce::jmax (8.0f, floorHeight));
    const auto start = juce::jmax (floor, juce::jmin (requested, box.getHeight()));
    return { start, juce::jmax (floor, juce::jmin (start, legibleHeight (face))) };
}

/** The fitted lines of a text as paint asks for them again and again: the search for the size and
    the breaks runs once per text, face and box size. */
class FitCache
{
public:
    using Lines = std::shared_ptr<const std::vector<Fit>>;

    Lines get (const juce::String& text, const Face& face, juce::Rectangle<float> box, float floorHeight, int maxLines)
    {
        Key key { text, face.font.getTypefaceName(), face.font.getTypefaceStyle(), face.font.getHeight(), face.scale,
                  face.letters, box.getWidth(), box.getHeight(), floorHeight, maxLines };
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (const auto found = fits.find (key); found != fits.end())
                return found->second;
        }

        auto lines = std::make_shared<const std::vector<Fit>> (maxLines > 1 ? fitLines (text, face, box, floorHeight, maxLines)
                                                                             : std::vector<Fit> { fit (text, face, box, floorHeight) });
        const std::lock_guard<std::mutex> lock (mutex);
        if (fits.size() >= maxFits) // read-outs make new texts all the time
            fits.clear();
        return fits.emplace (std::move (key), std::move (lines)).first->second;
    }

private:
    struct Key
    {
        juce::String text, family, style;
        float height, scale, letters, width, boxHeight, floor;
        int maxLines;

        bool operator== (const Key& o) const
        {
            return std::tie (height, scale, letters, width, boxHeight, floor, maxLines)
                       == std::tie (o.height, o.scale, o.letters, o.width, o.boxHeight, o.floor, o.maxLines)
                && text == o.text && family == o.family && style == o.style;
        }
    };

    struct KeyHash
    {
        size_t operator() (const Key& k) const noexcept
        {
            auto h = (size_t) k.text.hashCode64();
            for (const auto v : { k.height, k.width, k.boxHeight })
                h = h * 31 + std::hash<float>() (v);
            return h * 31 + (size_t) k.family.hashCode64();
        }
    };

    static constexpr size_t maxFits = 2048;
    std::mutex mutex;
    std::unordered_map<Key, Lines, KeyHash> fits;
};

FitCache::Lines cachedFit (const juce::String& text, const Face& face, juce::Rectangle<float> box, float floorHeight, int maxLines)
{
    static FitCache cache;
    return cache.get (text, face, box, floorHeight, maxLines);
}

/** Where a fitted line starts on its baseline in its box: where the framework's drawText would
    put it (its line box, as high as the drawn font, placed by the justification). */
juce::Point<float> lineStart (const Fit& fitted, juce::Rectangle<float> box, juce::Justification justification)
{
    const auto height = fitted.font.getHeight();
    const auto placed = justification.appliedToRectangle (juce::Rectangle<float> (widthOf (fitted), height), box);
    return { placed.getX(), placed.getY() + fitted.line->ascent * height };
}

/** How far the glyphs of a block of lines reach above and below their baselines, in pixels. */
std::pair<float, float> inkReach (const std::vector<Fit>& lines)
{
    float above = 0.0f, below = 0.0f;
    for (auto& fitted : lines)
    {
        const auto height = fitted.font.getHeight();
        const auto ink = fitted.line->ink();
        above = juce::jmax (above, -ink.getY() * height);
        below = juce::jmax (below, ink.getBottom() * height);
    }
    return { above, below };
}

void drawFitted (juce::Graphics& g, const juce::String& text, const Face& face, float floor, const Fit& fitted,
                 juce::Rectangle<float> box, juce::Justification justification, int lineCount, juce::Point<float> start)
{
    if (auto* recorder = Recorder::getActive())
    {
        Drawn d { text, face.font, face.scale, floor, fitted, box, placedArea (fitted, box, justification),
                  ShapedText::inkOf (*fitted.line, fitted.font, start), g.getClipBounds(), {} };
        d.lineCount = lineCount;
        if (recorder->locate)
            d.placement = recorder->locate (g);
        recorder->add (d);
    }

    if (fitted.text.isNotEmpty())
        ShapedText::draw (g, *fitted.line, fitted.font, start);
}

void drawFitted (juce::Graphics& g, const juce::String& text, const Face& face, float floor, const Fit& fitted,
                 juce::Rectangle<float> box, juce::Justification justification)
{
    drawFitted (g, text, face, floor, fitted, box, justification, 1, lineStart (fitted, box, justification));
}
} // namespace

juce::String drawnPart (const juce::String& text)
{
    return OutsideText::bounded (text, maxCharacters);
}

float measure (const juce::String& text, const juce::Font& font)
{
    return widthOf (drawnPart (text), font);
}

float floorFor (float requestedHeight) noexcept
{
    return juce::jmin (requestedHeight, juce::jmax (8.0f, requestedHeight * 0.6f));
}

float legibleHeight (const Face& face)
{
    return legibleLetterHeight / letterShare (face);
}

Fit fit (const juce::String& text, const Face& face, juce::Rectangle<float> box)
{
    return fit (text, face, box, floorFor (face.font.getHeight()));
}

Fit fit (const juce::String& whole, const Face& face, juce::Rectangle<float> box, float floorHeight)
{
    const auto text = drawnPart (whole);
    const auto requested = face.font.getHeight();
    const auto maxWidth = box.getWidth();
    if (text.isEmpty() || ! (maxWidth > 0.0f) || ! (box.getHeight() > 0.0f))
        return fitOf ({}, face.drawnAt (requested), requested);

    const auto [start, lowest] = heightsFor (face, box, floorHeight);
    auto height = start;
    auto candidate = face.drawnAt (height);
    auto width = widthOf (text, candidate);

    if (width > maxWidth)
    {
        // Widths grow in proportion to the height: go straight to the height that fits, on a
        // quarter-pixel grid, then step down in case rounding in the face's metrics disagrees.
        height = juce::jmax (lowest, std::floor (height * maxWidth / width * 4.0f) / 4.0f);
        candidate = face.drawnAt (height);
        width = widthOf (text, candidate);
        while (width > maxWidth && height > lowest)
        {
            height = juce::jmax (lowest, height - 0.25f);
            candidate = face.drawnAt (height);
            width = widthOf (text, candidate);
        }
    }

    if (width <= maxWidth)
        return fitOf (text, candidate, height);

    return fitOf (shortened (text, candidate, maxWidth), candidate, height);
}

std::vector<Fit> fitLines (const juce::String& whole, const Face& face, juce::Rectangle<float> box, float floorHeight,
                           int maxLines)
{
    const auto text = drawnPart (whole);
    const auto requested = face.font.getHeight();
    auto single = fit (text, face, box, floorHeight);
    const bool singleIsWhole = single.shown == text;
    if (maxLines < 2 || single.shown.isEmpty() || (singleIsWhole && single.designHeight >= requested))
        return { single };

    const auto units = LineBreaks::unitsOf (text);
    const auto lowest = heightsFor (face, box, floorHeight).lowest;
    std::vector<Fit> best;

    for (int count = 2; count <= juce::jmin (maxLines, (int) units.size()); ++count)
    {
        // The largest height on the quarter-pixel grid at which the text breaks into `count`
        // lines that each fit the width and together the box's height; more lines only where
        // they allow a larger text.
        const auto smallest = best.empty() ? lowest : best.front().designHeight + 0.25f;
        for (auto height = juce::jmin (requested, std::floor (box.getHeight() / (float) count * 4.0f) / 4.0f);
             height >= smallest; height -= 0.25f)
        {
            const auto font = face.drawnAt (height);
            const auto lines = balanced (units, font, box.getWidth(), count);
            if (lines.empty())
                continue;
            std::vector<Fit> candidate;
            for (auto& line : lines)
                candidate.push_back ({ font, line.drawn, height, line.shown, ShapedText::shape (line.drawn, font) });
            if (linePitch (candidate) * (float) count <= box.getHeight())
            {
                best = std::move (candidate);
                break;
            }
        }
    }

    // Two lines must buy a whole text, or one a pixel larger than a single line gets.
    if (best.empty() || (singleIsWhole && best.front().designHeight < single.designHeight + 1.0f))
        return { single };
    return best;
}

float linePitch (const std::vector<Fit>& lines)
{
    if (lines.empty())
        return 0.0f;
    const auto [above, below] = inkReach (lines);
    return juce::jmax (lines.front().designHeight, above + below + lineGap);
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

    // The floor is only for the recorder: working it out measures letters.
    const auto floor = recorder != nullptr ? heightsFor (face, box, floorHeight).lowest : 0.0f;
    drawFitted (g, text, face, floor, cachedFit (text, face, box, floorHeight, 1)->front(), box, justification);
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

    const auto fitted = cachedFit (text, face, box, floorHeight, maxLines);
    const auto& lines = *fitted;
    const auto floor = recorder != nullptr ? heightsFor (face, box, floorHeight).lowest : 0.0f;
    if (lines.size() == 1)
    {
        drawFitted (g, text, face, floor, lines.front(), box, justification);
        return;
    }

    // The lines as one block, placed in the box as the justification places a single line; each
    // line's glyphs in the middle of its share.
    const auto pitch = linePitch (lines);
    const auto [above, below] = inkReach (lines);
    const auto block = justification.appliedToRectangle (juce::Rectangle<float> (box.getWidth(), pitch * (float) lines.size()), box);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto share = block.withY (block.getY() + pitch * (float) i).withHeight (pitch);
        const auto x = lineStart (lines[i], share, justification).x;
        const auto baseline = share.getY() + (pitch - above - below) / 2.0f + above;
        drawFitted (g, text, face, floor, lines[i], share, justification, (int) lines.size(), { x, baseline });
    }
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
