#include "TextFaces.h"

#include "GlyphCoverage.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/processor/language/LanguageTypeface.h"

#include <map>
#include <mutex>
#include <tuple>

namespace TextFaces
{
namespace
{
// Beyond this a face's metrics are not to be trusted for its letters' size (a Thai face's
// consonants stand at about 56 % of the Latin capitals' height).
constexpr float largestScale = 1.8f;

/** True when `font` draws every character of the text as it is shaped. */
bool draws (const juce::Font& font, const juce::String& text)
{
    return GlyphCoverage::drawsEveryCharacter (font, text);
}

juce::Font fontOf (const juce::String& family, float height, bool bold)
{
    const auto style = bold ? juce::Font::bold : juce::Font::plain;
    return family.isEmpty() ? juce::Font (height, style) : juce::Font (family, height, style);
}

/** Families to try for a text of `language`, best first, each once: the language's own, then
    those of every other language, the last resort (which every list ends with) at the very end. */
juce::StringArray candidatesFor (const juce::String& language)
{
    static std::mutex mutex;
    static std::map<juce::String, juce::StringArray> lists;

    const std::lock_guard<std::mutex> lock (mutex);
    auto& families = lists[language];
    if (families.isEmpty())
    {
        const auto lastResort = preferredTypefaceFamilies (language).strings.getLast();
        families.addArray (installedTypefaceFamilies (language));
        for (auto& entry : getLanguageEntries())
            families.addArray (installedTypefaceFamilies (entry.englishName));
        families.removeDuplicates (false);
        if (families.contains (lastResort))
        {
            families.removeString (lastResort);
            families.add (lastResort);
        }
    }
    return families;
}
} // namespace

juce::String latinFamily()
{
    static const auto family = typefaceFamilyForLanguage ("English");
    return family;
}

float scaleOf (const juce::String& family)
{
    static std::mutex mutex;
    static std::map<juce::String, float> scales;

    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = scales.find (family);
    if (found != scales.end())
        return found->second;

    const auto latin = GlyphCoverage::capitalHeight (fontOf (latinFamily(), 20.0f, false));
    const auto own = GlyphCoverage::letterHeight (fontOf (family, 20.0f, false));
    const auto scale = latin > 0.0f && own > 0.0f ? juce::jlimit (1.0f, largestScale, latin / own) : 1.0f;
    scales.emplace (family, scale);
    return scale;
}

namespace
{
/** The face a text is drawn with, whatever its height: a family, a weight and the family's scale. */
struct Choice
{
    juce::String family;
    bool bold = false;
    float scale = 1.0f;
    float letters = 0.0f; // the drawn letters' height per pixel of design height

    FittedText::Face at (float height) const { return { fontOf (family, height, bold), scale, letters }; }
};

Choice choiceOf (const juce::String& family, bool bold, float scale)
{
    return { family, bold, scale, GlyphCoverage::letterHeight (fontOf (family, 20.0f, bold)) * scale };
}

Choice choose (const juce::String& text, bool bold, const juce::String& language)
{
    if (draws (fontOf (latinFamily(), 20.0f, bold), text))
        return choiceOf (latinFamily(), bold, 1.0f);

    const auto families = candidatesFor (language);
    for (const auto weight : { bold, false })
        for (auto& family : families)
            if (draws (fontOf (family, 20.0f, weight), text))
                return choiceOf (family, weight, scaleOf (family));

    // Nothing holds all of it: the language's own family shows the most of it.
    const auto fallback = families.isEmpty() ? juce::String() : families[0];
    return choiceOf (fallback, bold, scaleOf (fallback));
}
} // namespace

FittedText::Face forText (const juce::String& text, float height, bool bold, const juce::String& language)
{
    // Texts are drawn on every paint; the search over the faces runs once per text. Faces never
    // change while the process runs, so a choice never goes stale; the store is only bounded.
    static std::mutex mutex;
    static std::map<std::tuple<juce::String, bool, juce::String>, Choice> chosen;

    const auto key = std::make_tuple (text, bold, language);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto found = chosen.find (key); found != chosen.end())
            return found->second.at (height);
    }

    const auto choice = choose (FittedText::drawnPart (text), bold, language);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (chosen.size() >= 2048)
            chosen.clear();
        chosen.emplace (key, choice);
    }
    return choice.at (height);
}
} // namespace TextFaces
