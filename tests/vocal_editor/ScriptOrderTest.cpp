// The visual form of texts that a face without shaping must be given: Arabic and Persian joined
// and right to left with numbers and Latin words left to right, Indic vowel signs before their
// consonant clusters, everything else untouched.
#include "vocal/editor/ScriptOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::String chars (std::initializer_list<juce::juce_wchar> list)
{
    juce::String s;
    for (auto c : list)
        s += juce::String::charToString (c);
    return s;
}

bool containsAnyOf (const juce::String& text, juce::juce_wchar low, juce::juce_wchar high)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= low && c <= high)
            return true;
    }
    return false;
}
} // namespace

TEST (ScriptOrder, LeavesTextsWithoutSuchScriptsAlone)
{
    for (const auto* text : { "Threshold -33.0dB", "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t", "\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2",
                              "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9", "" })
        EXPECT_EQ (ScriptOrder::visualForm (utf8 (text)), utf8 (text)) << text;
}

TEST (ScriptOrder, JoinsArabicLettersAndRunsThemRightToLeft)
{
    // "العربية": alef, lam, ain, reh, beh, yeh, teh marbuta.
    const auto arabic = utf8 ("\xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9");
    // Isolated alef, initial lam, medial ain, final reh, initial beh, medial yeh, final teh
    // marbuta, drawn from the right.
    EXPECT_EQ (ScriptOrder::visualForm (arabic), chars ({ 0xfe94, 0xfef4, 0xfe91, 0xfeae, 0xfecc, 0xfedf, 0xfe8d }));

    // Lam and alef make their ligature.
    EXPECT_EQ (ScriptOrder::visualForm (utf8 ("\xd9\x84\xd8\xa7")), chars ({ 0xfefb }));

    // A face without the joining forms gets the letters themselves, still right to left.
    const auto plain = ScriptOrder::visualForm (arabic, [] (juce::juce_wchar c) { return c < 0xfb50; });
    EXPECT_EQ (plain, chars ({ 0x0629, 0x064a, 0x0628, 0x0631, 0x0639, 0x0644, 0x0627 }));
}

TEST (ScriptOrder, KeepsNumbersAndLatinWordsLeftToRightInsideArabic)
{
    // The record hint: "... sing (up to 20 seconds)", with a shadda and a kasra on the noon.
    const auto hint = ScriptOrder::visualForm (utf8 ("\xd9\x88\xd8\xba\xd9\x86\xd9\x90\xd9\x91 (20 \xd8\xab\xd8\xa7\xd9\x86\xd9\x8a\xd8\xa9)"));
    EXPECT_FALSE (containsAnyOf (hint, 0x064b, 0x065f)) << "vowel signs are left out";
    EXPECT_TRUE (hint.contains ("20) ")) << "the number stays, its bracket mirrored: " << hint;
    EXPECT_EQ (hint[0], (juce::juce_wchar) '(') << "the closing bracket ends the line at the left";

    // A version number and a Latin name keep their order.
    const auto version = ScriptOrder::visualForm (utf8 ("\xd8\xa7\xd9\x84\xd8\xa5\xd8\xb5\xd8\xaf\xd8\xa7\xd8\xb1 3.1.6"));
    EXPECT_TRUE (version.startsWith ("3.1.6 ")) << version;
    const auto ready = ScriptOrder::visualForm (utf8 ("Pellarin Vocal \xd8\xac\xd8\xa7\xd9\x87\xd8\xb2!"));
    EXPECT_TRUE (ready.startsWith ("Pellarin Vocal ")) << ready;
    EXPECT_TRUE (ready.endsWith ("!")) << ready;
    // Persian digits run left to right too.
    EXPECT_TRUE (ScriptOrder::visualForm (utf8 ("\xd9\x85\xd8\xaf\xd8\xaa \xdb\xb2\xdb\xb0 \xd8\xab\xd8\xa7\xd9\x86\xdb\x8c\xd9\x87"))
                     .contains (utf8 ("\xdb\xb2\xdb\xb0")));
}

TEST (ScriptOrder, APersianNonJoinerBreaksTheJoinAndIsNotDrawn)
{
    // "پیش‌تنظیم": sheen ends a word part, teh starts the next.
    const auto visual = ScriptOrder::visualForm (utf8 ("\xd9\xbe\xdb\x8c\xd8\xb4\xe2\x80\x8c\xd8\xaa\xd9\x86\xd8\xb8\xdb\x8c\xd9\x85"));
    EXPECT_FALSE (visual.containsChar (0x200c));
    EXPECT_TRUE (visual.containsChar (0xfeb6)) << "final sheen";
    EXPECT_TRUE (visual.containsChar (0xfe97)) << "initial teh";
    EXPECT_TRUE (visual.containsChar (0xfb58)) << "initial peh";
}

TEST (ScriptOrder, PutsIndicVowelSignsBeforeTheirConsonantCluster)
{
    struct Case { const char* logical; std::vector<juce::juce_wchar> visual; };
    const Case cases[] = {
        // Hindi "हिन्दी": the i sign before ha.
        { "\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80", { 0x093f, 0x0939, 0x0928, 0x094d, 0x0926, 0x0940 } },
        // "स्थिति": before the whole cluster s-virama-tha, and before ta.
        { "\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa5\xe0\xa4\xbf\xe0\xa4\xa4\xe0\xa4\xbf", { 0x093f, 0x0938, 0x094d, 0x0925, 0x093f, 0x0924 } },
        // Bengali "কি" and "কো": the e sign before ka, the aa sign after it.
        { "\xe0\xa6\x95\xe0\xa6\xbf", { 0x09bf, 0x0995 } },
        { "\xe0\xa6\x95\xe0\xa7\x8b", { 0x09c7, 0x0995, 0x09be } },
        // "বাংলা" has none.
        { "\xe0\xa6\xac\xe0\xa6\xbe\xe0\xa6\x82\xe0\xa6\xb2\xe0\xa6\xbe", { 0x09ac, 0x09be, 0x0982, 0x09b2, 0x09be } },
    };

    for (const auto& c : cases)
    {
        juce::String expected;
        for (auto ch : c.visual)
            expected += juce::String::charToString (ch);
        EXPECT_EQ (ScriptOrder::visualForm (utf8 (c.logical)), expected) << c.logical;
    }
}
