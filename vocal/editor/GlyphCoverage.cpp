#include "GlyphCoverage.h"

#include "ShapedText.h"
#include "ShapingFace.h"

#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace GlyphCoverage
{
namespace
{
// No face maps this code point (it is a noncharacter): asking for it gives the face's missing glyph.
constexpr juce::juce_wchar neverMapped = 0x10ffff;

/** The answers found so far, per face and character; faces never change while the process runs. */
class CoverageCache
{
public:
    static CoverageCache& instance()
    {
        static CoverageCache cache;
        return cache;
    }

    /** The face's name as the answers are filed under; build it once per text. */
    static juce::String keyOf (const juce::Font& font)
    {
        return font.getTypefaceName() + "/" + font.getTypefaceStyle();
    }

    bool hasGlyph (const juce::String& faceKey, const juce::Font& font, juce::juce_wchar c)
    {
        const auto key = std::make_pair (faceKey, c);
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = answers.find (key);
        if (found != answers.end())
            return found->second;

        const auto answer = lookUp (font, c);
        answers.emplace (key, answer);
        return answer;
    }

private:
    static bool lookUp (const juce::Font& font, juce::juce_wchar c)
    {
        const auto typeface = font.getTypefacePtr();
        if (typeface == nullptr)
            return false;

        // The face answers a character it does not map with its missing glyph's outline.
        juce::Path glyph, missing;
        typeface->getOutlineForGlyph ((int) c, glyph);
        typeface->getOutlineForGlyph ((int) neverMapped, missing);
        if (glyph == missing)
            return false;

        // A mapped glyph without outline is fine for characters that show no ink (joiners, marks
        // of direction), but a visible letter drawn as nothing is as lost as a box.
        return ! glyph.isEmpty() || showsNoInk (c);
    }

    static bool showsNoInk (juce::juce_wchar c) noexcept
    {
        return c == 0x00a0 || c == 0x00ad || c == 0x034f || c == 0x061c || (c >= 0x2000 && c <= 0x200f)
            || (c >= 0x2028 && c <= 0x202f) || (c >= 0x2060 && c <= 0x2064) || c == 0xfeff;
    }

    std::mutex mutex;
    std::map<std::pair<juce::String, juce::juce_wchar>, bool> answers;
};
} // namespace

bool isBlank (juce::juce_wchar c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool hasGlyph (const juce::Font& font, juce::juce_wchar c)
{
    if (isBlank (c))
        return true;
    if (const auto face = ShapingFace::of (font))
        return face->nominalGlyph (c) != 0;
    return CoverageCache::instance().hasGlyph (CoverageCache::keyOf (font), font, c);
}

juce::String missingCharacters (const juce::Font& font, const juce::String& text)
{
    return ShapedText::shape (text, font)->missing;
}

juce::String missingCharactersUnshaped (const juce::Font& font, const juce::String& text)
{
    const auto key = CoverageCache::keyOf (font);
    std::unordered_set<juce::juce_wchar> seen;
    std::vector<juce::juce_wchar> missing;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! isBlank (c) && seen.insert (c).second && ! CoverageCache::instance().hasGlyph (key, font, c))
            missing.push_back (c);
    }
    missing.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (missing.data()));
}

bool drawsEveryCharacter (const juce::Font& font, const juce::String& text)
{
    return missingCharacters (font, text).isEmpty();
}

namespace
{
/** The height of a character's ink as a fraction of the font height; 0 when the face has none. */
float inkHeightOf (const juce::Font& font, juce::juce_wchar c)
{
    static std::mutex mutex;
    static std::map<std::pair<juce::String, juce::juce_wchar>, float> heights;

    const auto key = std::make_pair (CoverageCache::keyOf (font), c);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto found = heights.find (key); found != heights.end())
            return found->second;
    }

    float height = 0.0f;
    const auto typeface = font.getTypefacePtr();
    if (typeface != nullptr && hasGlyph (font, c))
    {
        // The curves themselves, not their control points: outlines come at a font height of 1.
        juce::Path glyph;
        typeface->getOutlineForGlyph ((int) c, glyph);
        float top = 0.0f, bottom = 0.0f;
        bool first = true;
        for (juce::PathFlatteningIterator points (glyph, {}, 1.0e-4f); points.next();)
        {
            top = first ? juce::jmin (points.y1, points.y2) : juce::jmin (top, points.y1, points.y2);
            bottom = first ? juce::jmax (points.y1, points.y2) : juce::jmax (bottom, points.y1, points.y2);
            first = false;
        }
        height = bottom - top;
    }

    const std::lock_guard<std::mutex> lock (mutex);
    heights.emplace (key, height);
    return height;
}
} // namespace

float capitalHeight (const juce::Font& font)
{
    return inkHeightOf (font, 'H');
}

float letterHeight (const juce::Font& font)
{
    // A Thai consonant, a Devanagari and a Bengali one.
    for (const auto c : { (juce::juce_wchar) 0x0e01, (juce::juce_wchar) 0x0915, (juce::juce_wchar) 0x0995 })
        if (const auto height = inkHeightOf (font, c); height > 0.0f)
            return height;
    return capitalHeight (font);
}
} // namespace GlyphCoverage
