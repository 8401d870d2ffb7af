/*
 * Shapes one line of text for drawing and measuring, and keeps the result. shape() first looks the
 * text up in a cache keyed by family, style and text. On a miss, a face that ShapingFace can open
 * goes through shapedIn: codepointsOf, levelsOf and scriptsOf feed visualRuns, HarfBuzz shapes
 * each run in visual order, and one pen advances across all the runs. Any other face goes through
 * unshapedIn, which takes JUCE's own glyph positions. Either way the Line holds positions at a
 * font height of 1, which widthOf, draw and inkOf scale by the font's height and horizontal scale.
 */
#include "ShapedText.h"

#include "GlyphCoverage.h"
#include "ShapingFace.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace ShapedText
{
// Shared through a shared_ptr, so every copy of a Line and the const Line in the cache work the
// ink out once between them; the once_flag guards area across threads.
struct Line::Ink
{
    std::once_flag once;
    juce::Rectangle<float> area;
};

namespace
{
using Codepoints = std::vector<FriBidiChar>;

/** The text's characters; tabs and line ends show as spaces, as JUCE draws them (a face has no
    glyph for them). */
Codepoints codepointsOf (const juce::String& text)
{
    Codepoints points;
    points.reserve ((size_t) text.length());
    // One entry per character read, so an index into the result is also a character index of the
    // string, which is what cluster numbers and clusterEnds count in.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        points.push_back ((FriBidiChar) (GlyphCoverage::isBlank (c) ? ' ' : c));
    }
    return points;
}

/** A stretch of the text in one direction and one script. */
struct Run
{
    int start = 0, length = 0;
    FriBidiLevel level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
};

/** Each character's bidirectional level on one line (rules up to L1). */
std::vector<FriBidiLevel> levelsOf (const Codepoints& text)
{
    const auto n = (FriBidiStrIndex) text.size();
    std::vector<FriBidiCharType> types (text.size());
    std::vector<FriBidiBracketType> brackets (text.size());
    std::vector<FriBidiLevel> levels (text.size(), 0);

    fribidi_get_bidi_types (text.data(), n, types.data());
    fribidi_get_bracket_types (text.data(), n, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    // FRIBIDI_PAR_ON lets the first strong character choose the paragraph direction, and the call
    // writes the resolved direction back for the line pass below. On failure every character gets
    // level 0, so the line is laid out left to right.
    if (fribidi_get_par_embedding_levels_ex (types.data(), brackets.data(), n, &direction, levels.data()) == 0)
        return std::vector<FriBidiLevel> (text.size(), 0);

    // Trailing spaces take the paragraph's level (L1); nothing is reordered here.
    if (fribidi_reorder_line (FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, direction, levels.data(), nullptr, nullptr) == 0)
        return std::vector<FriBidiLevel> (text.size(), 0);
    return levels;
}

/** Each character's script; signs, digits, spaces and marks belong to the script around them. */
std::vector<hb_script_t> scriptsOf (const Codepoints& text)
{
    auto* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts;
    scripts.reserve (text.size());
    const auto isShared = [] (hb_script_t s) { return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN; };

    auto current = HB_SCRIPT_COMMON;
    for (auto c : text)
    {
        const auto own = hb_unicode_script (unicode, c);
        // A shared character takes the script of the last non-shared character before it, so in
        // "abc 12" the space and digits stay in the Latin run instead of breaking it.
        if (! isShared (own))
            current = own;
        scripts.push_back (isShared (own) ? current : own);
    }

    // A line that starts with shared characters gives them its first script.
    const auto first = std::find_if (scripts.begin(), scripts.end(), [&] (hb_script_t s) { return ! isShared (s); });
    // Example: in "12 שלום" the digits and the space become Hebrew. A line made only of shared
    // characters keeps them all as Common.
    if (first != scripts.end())
        std::fill (scripts.begin(), first, *first);
    return scripts;
}

/** The runs of the line in the order they are seen, from the left (rule L2). */
std::vector<Run> visualRuns (const Codepoints& text)
{
    const auto levels = levelsOf (text);
    const auto scripts = scriptsOf (text);

    std::vector<Run> runs;
    for (int i = 0; i < (int) text.size(); ++i)
    {
        // A new run starts wherever the level or the script changes; a character that matches the
        // last run only lengthens it.
        if (runs.empty() || runs.back().level != levels[(size_t) i] || runs.back().script != scripts[(size_t) i])
            runs.push_back ({ i, 0, levels[(size_t) i], scripts[(size_t) i] });
        ++runs.back().length;
    }
    if (runs.empty())
        return runs;

    FriBidiLevel highest = 0, lowest = 255;
    for (auto& run : runs)
    {
        highest = std::max (highest, run.level);
        lowest = std::min (lowest, run.level);
    }
    const auto lowestOdd = (FriBidiLevel) (lowest | 1);
    for (int level = highest; level >= lowestOdd; --level)
    {
        for (size_t i = 0; i < runs.size();)
        {
            if (runs[i].level < level)
            {
                ++i;
                continue;
            }
            // end is one past the longest stretch of adjacent runs at this level or above.
            // Reversing the stretch flips the order of whole runs, while HarfBuzz puts the
            // characters inside each RTL run in visual order when it shapes them.
            auto end = i;
            while (end < runs.size() && runs[end].level >= level)
                ++end;
            std::reverse (runs.begin() + (long) i, runs.begin() + (long) end);
            i = end;
        }
    }
    return runs;
}

/** The characters of a cluster the face shows with its missing glyph. */
std::vector<juce::juce_wchar> missingIn (const Codepoints& text, int from, int to, const ShapingFace& face)
{
    std::vector<juce::juce_wchar> missing;
    for (auto i = from; i < to; ++i)
        if (const auto c = (juce::juce_wchar) text[(size_t) i]; ! GlyphCoverage::isBlank (c) && face.nominalGlyph (c) == 0)
            missing.push_back (c);
    // Reports the cluster's first character when every character has a nominal glyph, so a cluster
    // shaped to the missing glyph is never reported empty.
    if (missing.empty() && from < to)
        missing.push_back ((juce::juce_wchar) text[(size_t) from]);
    return missing;
}

// The union of each glyph's outline bounds, moved to the glyph's position; glyphs with no ink,
// such as spaces, are left out so the box does not stretch to reach their origin.
juce::Rectangle<float> inkAtUnitHeight (const Line& line, juce::Typeface& typeface)
{
    juce::Rectangle<float> ink;
    juce::Path outline;
    for (auto& glyph : line.glyphs)
    {
        typeface.getOutlineForGlyph ((int) glyph.index, outline);
        const auto bounds = outline.getBounds().translated (glyph.x, glyph.y);
        if (! bounds.isEmpty())
            ink = ink.isEmpty() ? bounds : ink.getUnion (bounds);
    }
    return ink;
}

/** Characters each once, in the order first seen: a text of thousands of distinct characters that
    a face lacks costs a set look-up per character, not a search of all found before. */
class DistinctCharacters
{
public:
    void add (const std::vector<juce::juce_wchar>& more)
    {
        for (auto c : more)
            if (seen.insert (c).second)
                inOrder.push_back (c);
    }

    juce::String toString() const
    {
        // Copied and zero-terminated because CharPointer_UTF32 reads up to a 0; an empty set gives
        // an empty string.
        auto terminated = inOrder;
        terminated.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (terminated.data()));
    }

private:
    std::unordered_set<juce::juce_wchar> seen;
    std::vector<juce::juce_wchar> inOrder;
};

Line shapedIn (ShapingFace& face, const juce::String& textString)
{
    static const auto neutralLanguage = hb_language_from_string ("und", -1);
    const auto text = codepointsOf (textString);
    // Font units per JUCE font height (ascender minus descender); dividing HarfBuzz's font-unit
    // positions by it puts every glyph at a font height of 1.
    const auto units = face.getUnitsPerHeight();
    Line line;
    line.face = &face;
    line.ascent = face.getAscent();

    std::vector<int> clusterStarts, unfound;

    auto* buffer = hb_buffer_create();
    float pen = 0.0f;
    for (auto& run : visualRuns (text))
    {
        hb_buffer_clear_contents (buffer);
        // The whole text goes in and only the run is marked to be shaped. HarfBuzz then sees the
        // characters on either side as context, and the glyphs' cluster values are indices into
        // the whole text, not into the run.
        hb_buffer_add_utf32 (buffer, text.data(), (int) text.size(), (unsigned int) run.start, run.length);
        hb_buffer_set_direction (buffer, (run.level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script (buffer, run.script);
        // The same forms in every host, whatever the process's locale says.
        hb_buffer_set_language (buffer, neutralLanguage);
        // Only fills in properties that are still unset, so the direction, script and language set
        // above stand.
        hb_buffer_guess_segment_properties (buffer);
        hb_shape (face.getHarfBuzzFont(), buffer, nullptr, 0);

        unsigned int count = 0;
        const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
        const auto* positions = hb_buffer_get_glyph_positions (buffer, &count);
        // For an RTL run HarfBuzz gives the glyphs in visual order, so appending them keeps the
        // line left to right; pen carries on across runs in font units.
        for (unsigned int i = 0; i < count; ++i)
        {
            Glyph glyph;
            glyph.index = infos[i].codepoint;
            glyph.cluster = (int) infos[i].cluster;
            glyph.x = (pen + (float) positions[i].x_offset) / units;
            // HarfBuzz's y offset points up; the Line's y points down from the baseline.
            glyph.y = -(float) positions[i].y_offset / units;
            pen += (float) positions[i].x_advance;
            line.glyphs.push_back (glyph);
            clusterStarts.push_back (glyph.cluster);
            // Glyph 0 is the face's missing glyph.
            if (glyph.index == 0)
                unfound.push_back (glyph.cluster);
        }
    }
    hb_buffer_destroy (buffer);

    line.width = pen / units;
    // The cluster starts, sorted and with duplicates removed, are the cluster boundaries; with the
    // text's length added they become clusterEnds. Example: clusters 0, 2 and 3 of a
    // five-character text give {0, 2, 3, 5}.
    std::sort (clusterStarts.begin(), clusterStarts.end());
    clusterStarts.erase (std::unique (clusterStarts.begin(), clusterStarts.end()), clusterStarts.end());
    line.clusterEnds = std::move (clusterStarts);
    line.clusterEnds.push_back ((int) text.size());

    // Each cluster once, however many of its glyphs are missing (a letter under a thousand marks
    // the face lacks is one cluster).
    DistinctCharacters missing;
    std::unordered_set<int> clustersSeen;
    for (auto cluster : unfound)
    {
        if (! clustersSeen.insert (cluster).second)
            continue;
        // The first boundary above the cluster's start ends it: cluster 2 in {0, 2, 3, 5} covers
        // the characters from 2 up to 3.
        const auto next = std::upper_bound (line.clusterEnds.begin(), line.clusterEnds.end(), cluster);
        missing.add (missingIn (text, cluster, next != line.clusterEnds.end() ? *next : (int) text.size(), face));
    }
    line.missing = missing.toString();
    // The glyph indices and their outlines both come from the shaping face, so draw and ink use
    // the same numbering.
    line.outlines = &face;
    line.inkOnce = std::make_shared<Line::Ink>();
    return line;
}

/** A face that cannot be read for shaping: its characters one by one, as JUCE draws them. */
Line unshapedIn (const juce::Font& font, const juce::String& text)
{
    Line line;
    const auto typeface = font.getTypefacePtr();
    // Without a typeface the line stays empty and has no inkOnce, so draw does nothing and ink()
    // returns an empty box.
    if (typeface == nullptr)
        return line;

    line.ascent = typeface->getAscent();
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (text, glyphs, offsets);
    for (int i = 0; i < glyphs.size(); ++i)
    {
        // Each glyph is its own cluster, numbered by its place in the glyph list.
        line.glyphs.push_back ({ (juce::uint32) glyphs[i], offsets[i], 0.0f, i });
        line.clusterEnds.push_back (i);
    }
    line.clusterEnds.push_back (glyphs.size());
    // getGlyphPositions gives one offset more than there are glyphs; the last one is the end of
    // the line.
    line.width = offsets.isEmpty() ? 0.0f : offsets.getLast();
    line.missing = GlyphCoverage::missingCharactersUnshaped (font, text);
    // line.face stays null, so draw uses the caller's font for these glyphs.
    line.outlines = typeface;
    line.inkOnce = std::make_shared<Line::Ink>();
    return line;
}

struct Key
{
    juce::String family, style, text;
    bool operator== (const Key& other) const { return text == other.text && family == other.family && style == other.style; }
};

struct KeyHash
{
    size_t operator() (const Key& k) const noexcept
    {
        // Mixed as unsigned values: the hashes' products overflow.
        return (size_t) k.text.hashCode64() * 31u + (size_t) k.family.hashCode64() * 7u + (size_t) k.style.hashCode64();
    }
};

class LineCache
{
public:
    std::shared_ptr<const Line> get (const juce::String& text, const juce::Font& font)
    {
        // Family and style as the font names them, so two fonts that resolve to the same face
        // under different names get separate entries.
        Key key { font.getTypefaceName(), font.getTypefaceStyle(), text };
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (const auto found = lines.find (key); found != lines.end())
                return found->second;
        }

        // Shaping happens outside the lock so that other texts are not held up. If two threads
        // shape the same key, both finish, and emplace keeps the first line stored and returns it
        // to both.
        const auto face = ShapingFace::of (font);
        auto line = std::make_shared<const Line> (face != nullptr ? shapedIn (*face, text) : unshapedIn (font, text));

        const std::lock_guard<std::mutex> lock (mutex);
        // Faces never change while the process runs; the store is only bounded (read-outs make
        // new texts all the time).
        if (lines.size() >= maxLines)
            lines.clear();
        return lines.emplace (std::move (key), std::move (line)).first->second;
    }

private:
    // Reaching this size empties the whole store at once; lines that callers still hold stay alive
    // through their shared_ptr.
    static constexpr size_t maxLines = 4096;
    std::mutex mutex;
    std::unordered_map<Key, std::shared_ptr<const Line>, KeyHash> lines;
};
} // namespace

juce::Rectangle<float> Line::ink() const
{
    if (inkOnce == nullptr || outlines == nullptr)
        return {};
    // inkOnce sits behind a pointer, so a const Line can still store its ink; outlines keeps the
    // typeface alive for the call.
    std::call_once (inkOnce->once, [this] { inkOnce->area = inkAtUnitHeight (*this, *outlines); });
    return inkOnce->area;
}

std::shared_ptr<const Line> shape (const juce::String& text, const juce::Font& font)
{
    static LineCache cache;
    return cache.get (text, font);
}

float widthOf (const juce::String& text, const juce::Font& font)
{
    // Line widths are at a font height of 1 with no horizontal scale, so both are applied here.
    // Example: a width of 2.5 at height 14 and scale 1 gives 35.
    return shape (text, font)->width * font.getHeight() * font.getHorizontalScale();
}

void draw (juce::Graphics& g, const Line& line, const juce::Font& font, juce::Point<float> start)
{
    if (line.glyphs.empty())
        return;

    const auto height = font.getHeight();
    const auto across = height * font.getHorizontalScale();
    auto& context = g.getInternalContext();
    // A font built on the shaping face makes drawGlyph read the numbers as that face's glyph
    // indices; keeping the height and horizontal scale matches the positions scaled below.
    context.setFont (line.face != nullptr ? juce::Font (line.face).withHeight (height).withHorizontalScale (font.getHorizontalScale())
                                          : font);
    for (auto& glyph : line.glyphs)
        context.drawGlyph ((int) glyph.index, juce::AffineTransform::translation (start.x + glyph.x * across, start.y + glyph.y * height));
}

juce::Rectangle<float> inkOf (const Line& line, const juce::Font& font, juce::Point<float> start)
{
    const auto height = font.getHeight();
    // Scaled from unit height first and then moved to start, the same order draw uses for glyph
    // positions.
    return line.ink().transformedBy (juce::AffineTransform::scale (height * font.getHorizontalScale(), height).translated (start));
}
} // namespace ShapedText
