// The embedded language files themselves: encoding, line ends, header and message count.
#include "tests/vocal_language/LanguageTestTexts.h"
#include "vocal/processor/language/LanguageTable.h"

#include <gtest/gtest.h>

namespace
{
// Each test runs once per language name from the shared list.
class EveryLanguageFile : public ::testing::TestWithParam<juce::String>
{
};

TEST_P (EveryLanguageFile, IsCleanUtf8WithCrlfLinesAndTheHeaderBlock)
{
    const auto language = GetParam();
    const auto text = languagetest::embeddedLanguageText (language);
    ASSERT_TRUE (text.isNotEmpty()) << language;

    const auto utf8 = text.toStdString();
    // 0xEF is the first byte of a UTF-8 byte-order mark. A mark would stop the parser from seeing
    // the header's first # (see the parsing test below). The non-empty assertion above makes
    // reading byte 0 sound.
    EXPECT_NE ((unsigned char) utf8[0], 0xEF) << language << " starts with a byte-order mark";
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (utf8.c_str(), (int) utf8.size())) << language;

    // Every LF must follow a CR, and every CR must precede an LF. The bounds tests keep both
    // look-arounds inside the string.
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && utf8[i - 1] == '\r') << language << ": lone LF at byte " << i;
        }

        if (utf8[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < utf8.size() && utf8[i + 1] == '\n') << language << ": lone CR at byte " << i;
        }
    }

    // The header block: two identical rule lines starting with # ===, between them the language's
    // English name in upper case, then a blank line.
    juce::StringArray lines;
    lines.addLines (text);
    ASSERT_GE (lines.size(), 4);
    EXPECT_TRUE (lines[0].startsWith ("# ===")) << language;
    EXPECT_EQ (lines[1], "# MELISORN - LANGUAGE FILE: " + language.toUpperCase()) << language;
    EXPECT_EQ (lines[2], lines[0]) << language;
    EXPECT_TRUE (lines[3].isEmpty()) << language;
}

// Messages are counted here the way the parser counts them. That count must match the expected
// count for the language and the count the table holds after loading it.
TEST_P (EveryLanguageFile, HoldsTheExpectedNumberOfMessages)
{
    const auto language = GetParam();
    const auto text = languagetest::embeddedLanguageText (language);

    int messages = 0;
    juce::StringArray lines;
    lines.addLines (text);

    // Trimming before testing for # matches the parser, which also skips an indented comment.
    for (auto& line : lines)
        if (line.trim().isNotEmpty() && ! line.trim().startsWithChar ('#'))
            ++messages;

    EXPECT_EQ (messages, languagetest::expectedMessageCount (language)) << language;

    ASSERT_TRUE (setLanguage (language));
    EXPECT_EQ (getLanguageMessageCount(), messages) << language;
}

// Each test takes its name from the language's English name, so a failure names the language.
INSTANTIATE_TEST_SUITE_P (Languages, EveryLanguageFile, ::testing::ValuesIn (languagetest::languageNames()),
                          [] (const auto& info) { return info.param.toStdString(); });
} // namespace
