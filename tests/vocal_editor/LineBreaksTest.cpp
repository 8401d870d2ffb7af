// Where texts may break into lines: spaces, soft hyphens, and between Chinese and Japanese
// characters except before a closing sign or a small kana and after an opening one.
#include "vocal/editor/LineBreaks.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray unitTexts (const juce::String& text)
{
    juce::StringArray texts;
    for (auto& unit : LineBreaks::unitsOf (text))
        texts.add (unit.text);
    return texts;
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::StringArray utf8s (std::initializer_list<const char*> texts)
{
    juce::StringArray list;
    for (auto* text : texts)
        list.add (utf8 (text));
    return list;
}
} // namespace

TEST (LineBreaks, SpacesAndSoftHyphensBreakLatinText)
{
    EXPECT_EQ (unitTexts ("Press  record and sing"), utf8s ({ "Press", "record", "and", "sing" }));
    const auto units = LineBreaks::unitsOf (utf8 ("Gebruikers\xc2\xad" "handleiding voor"));
    ASSERT_EQ (units.size(), 3u);
    EXPECT_EQ (units[0].glue, "");
    EXPECT_EQ (units[0].breakMark, "-");
    EXPECT_EQ (units[1].glue, " ");

    // A line shows its part of the text; it draws a hyphen only where it is broken at one.
    const auto first = LineBreaks::lineOf (units, 0, 1), whole = LineBreaks::lineOf (units, 0, 3);
    EXPECT_EQ (first.drawn, "Gebruikers-");
    EXPECT_EQ (first.shown, utf8 ("Gebruikers\xc2\xad"));
    EXPECT_EQ (whole.drawn, "Gebruikershandleiding voor");
    EXPECT_EQ (whole.shown, utf8 ("Gebruikers\xc2\xad" "handleiding voor"));
}

TEST (LineBreaks, ChineseAndJapaneseBreakBetweenCharactersWhereTheRulesAllow)
{
    // "最大20秒）": the number keeps its counter and the closing bracket.
    EXPECT_EQ (unitTexts (utf8 ("\xe6\x9c\x80\xe5\xa4\xa7" "20\xe7\xa7\x92\xef\xbc\x89")),
               utf8s ({ "\xe6\x9c\x80", "\xe5\xa4\xa7", "20\xe7\xa7\x92\xef\xbc\x89" }));
    // "（歌って": no break after the opening bracket, none before the small tsu.
    EXPECT_EQ (unitTexts (utf8 ("\xef\xbc\x88\xe6\xad\x8c\xe3\x81\xa3\xe3\x81\xa6")),
               utf8s ({ "\xef\xbc\x88\xe6\xad\x8c\xe3\x81\xa3", "\xe3\x81\xa6" }));
    // Korean and Thai break at their spaces only.
    EXPECT_EQ (unitTexts (utf8 ("\xeb\x85\xb9\xec\x9d\x8c \xeb\xb2\x84\xed\x8a\xbc")).size(), 2);
    EXPECT_EQ (unitTexts (utf8 ("\xe0\xb9\x80\xe0\xb8\xad\xe0\xb8\xb2\xe0\xb8\x95\xe0\xb9\x8c\xe0\xb8\x9e\xe0\xb8\xb8\xe0\xb8\x95")).size(), 1);
}
