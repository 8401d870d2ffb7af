// The choice of a font family that can draw a language's texts.
#include "tests/vocal_language/LanguageTestTexts.h"
#include "vocal/processor/language/LanguageTypeface.h"

#include <gtest/gtest.h>

namespace
{
// For each registered language, the list has at least two families, and the all-script face comes
// last.
TEST (LanguageTypeface, EveryLanguageHasItsOwnChoicesAndTheAllScriptFaceLast)
{
    for (auto& language : languagetest::languageNames())
    {
        const auto families = preferredTypefaceFamilies (language);
        ASSERT_GE (families.size(), 2) << language;
        EXPECT_EQ (families[families.size() - 1], "Unifont") << language;
        // indexOf returns the first match, so equality with the last index proves the all-script
        // face appears only once.
        EXPECT_EQ (families.indexOf ("Unifont"), families.size() - 1) << language;
    }
}

TEST (LanguageTypeface, PicksTheFirstInstalledFamilyInPreferenceOrder)
{
    struct Case { const char* language; juce::StringArray installed; const char* expected; };
    // The winner is the first family in the language's preference list that is installed, whatever
    // its place in the installed list. The second Thai case skips the all-script face even though
    // it is listed first.
    const Case cases[] = {
        { "Vietnamese", { "Liberation Sans", "DejaVu Sans" }, "DejaVu Sans" },
        { "Arabic", { "DejaVu Sans", "Noto Sans Arabic UI" }, "DejaVu Sans" },
        { "Persian", { "FreeSans", "DejaVu Sans" }, "DejaVu Sans" },
        { "Dutch", { "FreeSans" }, "FreeSans" },
        { "Thai", { "DejaVu Sans", "Loma", "Waree" }, "Loma" },
        { "Thai", { "Unifont", "Waree" }, "Waree" },
        { "Japanese", { "DejaVu Sans", "Unifont" }, "Unifont" },
        { "Japanese", { "IPAPGothic", "IPAGothic" }, "IPAGothic" },
        { "Korean", { "NanumGothic" }, "NanumGothic" },
        { "ChineseSimplified", { "AR PL Mingti2L Big5", "AR PL SungtiL GB" }, "AR PL SungtiL GB" },
        { "ChineseTraditional", { "AR PL Mingti2L Big5", "AR PL SungtiL GB" }, "AR PL Mingti2L Big5" },
        { "Hindi", { "FreeSans", "Lohit Devanagari" }, "Lohit Devanagari" },
        { "Bengali", { "Ani", "Likhan" }, "Likhan" },
        { "Klingon", { "DejaVu Sans" }, "DejaVu Sans" },
    };

    // The language is printed on failure, because Thai and Japanese appear twice.
    for (auto& c : cases)
        EXPECT_EQ (chooseTypefaceFamily (c.language, c.installed), juce::String (c.expected)) << c.language;
}

TEST (LanguageTypeface, NothingSuitableInstalledLeavesTheFrameworkDefault)
{
    // A face without the script would draw boxes: better no choice than a wrong one.
    EXPECT_TRUE (chooseTypefaceFamily ("Thai", { "DejaVu Sans", "Noto Sans Thai" }).isEmpty());
    // A general fallback face alone is not accepted for Simplified Chinese.
    EXPECT_TRUE (chooseTypefaceFamily ("ChineseSimplified", { "Droid Sans Fallback" }).isEmpty());
    EXPECT_TRUE (chooseTypefaceFamily ("Bengali", { "Lohit Bengali", "FreeSans" }).isEmpty());
    EXPECT_TRUE (chooseTypefaceFamily ("Hindi", { "FreeSans" }).isEmpty());
    EXPECT_TRUE (chooseTypefaceFamily ("Arabic", { "FreeSans", "Noto Sans Arabic" }).isEmpty());
    // With nothing installed, even English gets no choice.
    EXPECT_TRUE (chooseTypefaceFamily ("English", {}).isEmpty());
}
} // namespace
