/*
 * Splits a text into units that no line break may fall inside, and joins a range of those units
 * back into one line. unitsOf walks the text once and cuts a unit at each space, after each soft
 * hyphen, and between Chinese or Japanese characters where mayBreakBetween allows it. Each unit
 * records the glue that joins it to the next unit and the mark shown when a line breaks after it.
 * lineOf uses those fields to build the text a line shows and the text it draws.
 */
#include "LineBreaks.h"

namespace LineBreaks
{
namespace
{
constexpr juce::juce_wchar softHyphen = 0x00ad;

bool within (juce::juce_wchar c, juce::juce_wchar low, juce::juce_wchar high) noexcept
{
    return c >= low && c <= high;
}

/** Characters set one by one in Chinese and Japanese, between which a line may break. */
bool isIdeographic (juce::juce_wchar c) noexcept
{
    return within (c, 0x2e80, 0x2fff) || within (c, 0x3000, 0x303f) || within (c, 0x3040, 0x30ff) || within (c, 0x31f0, 0x31ff)
        || within (c, 0x3400, 0x4dbf) || within (c, 0x4e00, 0x9fff) || within (c, 0xf900, 0xfaff) || within (c, 0xff00, 0xff60);
}

/** Characters a line may not start with. */
bool closes (juce::juce_wchar c) noexcept
{
    // Built once, on the first call; containsChar then searches it linearly for each character.
    static const juce::String signs = juce::String::fromUTF8 (
        ")]}>,.!?:;%\xe3\x80\x81\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x8e\xef\xbc\x89\xe3\x80\x8d\xe3\x80\x8f\xe3\x80\x91\xe3\x80\x95"
        "\xe3\x80\x89\xe3\x80\x8b\xef\xbc\x81\xef\xbc\x9f\xef\xbc\x9a\xef\xbc\x9b\xe3\x83\xbc\xe2\x80\xa6\xe3\x80\x85"
        "\xe3\x81\x81\xe3\x81\x83\xe3\x81\x85\xe3\x81\x87\xe3\x81\x89\xe3\x81\xa3\xe3\x82\x83\xe3\x82\x85\xe3\x82\x87\xe3\x82\x8e"
        "\xe3\x82\xa1\xe3\x82\xa3\xe3\x82\xa5\xe3\x82\xa7\xe3\x82\xa9\xe3\x83\x83\xe3\x83\xa3\xe3\x83\xa5\xe3\x83\xa7\xe3\x83\xae"
        "\xe3\x83\xb5\xe3\x83\xb6");
    return signs.containsChar (c);
}

/** Characters a line may not end with. */
bool opens (juce::juce_wchar c) noexcept
{
    static const juce::String signs = juce::String::fromUTF8 ("([{<\xef\xbc\x88\xe3\x80\x8c\xe3\x80\x8e\xe3\x80\x90\xe3\x80\x94\xe3\x80\x88\xe3\x80\x8a");
    return signs.containsChar (c);
}

// Either neighbour must be ideographic, so Latin words never split here; "20秒" stays whole because
// its first character is a digit.
bool mayBreakBetween (juce::juce_wchar before, juce::juce_wchar after) noexcept
{
    // A number keeps the counter after it ("20秒").
    return (isIdeographic (before) || isIdeographic (after)) && ! closes (after) && ! opens (before)
        && ! juce::CharacterFunctions::isDigit (before);
}
} // namespace

std::vector<Unit> unitsOf (const juce::String& text)
{
    // Each unit is cut from the text whole: a text without break opportunities is one unit, however
    // long, and costs one copy.
    std::vector<Unit> units;
    auto unitStart = text.getCharPointer();
    // An empty unit is not stored: a leading space adds nothing, and a space right after another
    // space only puts " " on the glue of the unit already stored.
    const auto close = [&] (juce::String::CharPointerType end, const juce::String& glue, const juce::String& mark)
    {
        if (end != unitStart)
            units.push_back ({ juce::String (unitStart, end), glue, mark });
        else if (! units.empty() && glue == " ")
            units.back().glue = " ";
    };

    juce::juce_wchar previous = 0;
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        // The position before advancing is kept so that a break can be cut just before c.
        const auto here = p;
        const auto c = p.getAndAdvance();
        if (c == ' ')
        {
            close (here, " ", {});
            unitStart = p;
        }
        else if (c == softHyphen)
        {
            // Cuts after the soft hyphen, so the hyphen stays at the end of the unit's text and
            // breakMark records "-".
            close (p, {}, "-");
            unitStart = p;
        }
        else if (here != unitStart && mayBreakBetween (previous, c))
        {
            close (here, {}, {});
            unitStart = here;
        }
        previous = c;
    }
    close (p, {}, {});
    // A trailing space would otherwise leave " " as glue after the last unit.
    if (! units.empty())
        units.back().glue.clear();
    return units;
}

Line lineOf (const std::vector<Unit>& units, size_t from, size_t to)
{
    Line line;
    for (auto i = from; i < to && i < units.size(); ++i)
    {
        line.shown += units[i].text;
        const auto last = i + 1 == to;
        // The glue of the last unit is left out, so a line broken at a space does not end with
        // that space.
        if (! last)
            line.shown += units[i].glue;
    }
    line.drawn = line.shown.removeCharacters (juce::String::charToString (softHyphen));
    // The mark is added only when the line stops before the last unit. With units "in" plus soft
    // hyphen and "to", lineOf(0,1) draws "in-", while lineOf(0,2) draws "into".
    if (to > from && to < units.size())
        line.drawn += units[to - 1].breakMark;
    return line;
}
} // namespace LineBreaks
