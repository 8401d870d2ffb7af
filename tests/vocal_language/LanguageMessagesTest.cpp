// Message lookup by number in every language, language selection and the parsing of a text.
#include "tests/vocal_language/LanguageTestTexts.h"
#include "vocal/processor/language/LanguageTable.h"

#include <gtest/gtest.h>

namespace
{
class EveryLanguage : public ::testing::TestWithParam<juce::String>
{
};

// Every message number the interface reads must have a real text in every language, not an empty
// line or the - filler.
TEST_P (EveryLanguage, HasATextForEveryMessageNumberThePlugInReads)
{
    const auto language = GetParam();
    ASSERT_TRUE (setLanguage (language));
    ASSERT_EQ (currentLanguage(), language);

    for (auto number : languagetest::usedMessageNumbers())
    {
        const auto text = getLanguageText (number);
        EXPECT_TRUE (text.isNotEmpty()) << language << " message " << number;
        EXPECT_NE (text, "-") << language << " message " << number << " is only a filler";
    }
}

// Fixed texts at known positions catch a file that gained or lost a line. Numbers are 1-based and
// run up to the language's count, and 0, -1 and count + 1 give empty text.
TEST_P (EveryLanguage, KeepsEveryPositionSoNumbersMeanTheSameMessage)
{
    const auto language = GetParam();
    ASSERT_TRUE (setLanguage (language));

    // Whatever the language, these positions carry the product name or a fixed abbreviation:
    // a file that lost or gained a line before them would show it here.
    for (auto number : { 3, 10, 11 })
        EXPECT_TRUE (getLanguageText (number).contains ("Pellarin Vocal")) << language << " message " << number;

    EXPECT_EQ (getLanguageText (164), "GR") << language;

    const auto count = languagetest::expectedMessageCount (language);
    EXPECT_EQ (getLanguageMessageCount(), count) << language;
    EXPECT_TRUE (getLanguageText (count).isNotEmpty()) << language;
    EXPECT_TRUE (getLanguageText (count + 1).isEmpty()) << language;
    EXPECT_TRUE (getLanguageText (0).isEmpty()) << language;
    EXPECT_TRUE (getLanguageText (-1).isEmpty()) << language;
}

// Five sample messages in each language must differ from their English wording. English itself is
// skipped.
TEST_P (EveryLanguage, TranslatesRatherThanCopyingTheEnglishSentences)
{
    const auto language = GetParam();

    if (language == "English")
        GTEST_SUCCEED() << "English is the source";
    else
    {
        ASSERT_TRUE (setLanguage ("English"));
        juce::StringArray english;

        for (auto number : { 1, 4, 18, 119, 226 })
            english.add (getLanguageText (number));

        ASSERT_TRUE (setLanguage (language));
        int index = 0;

        for (auto number : { 1, 4, 18, 119, 226 })
            EXPECT_NE (getLanguageText (number), english[index++]) << language << " message " << number;
    }
}

INSTANTIATE_TEST_SUITE_P (Languages, EveryLanguage, ::testing::ValuesIn (languagetest::languageNames()),
                          [] (const auto& info) { return info.param.toStdString(); });

TEST (LanguageMessages, EnglishWordingMatchesWhatTheInterfaceExpects)
{
    struct Case { int number; const char* text; };
    // The exact English wording of the messages the interface shows. Numbers left out here are not
    // checked by this test.
    const Case cases[] = {
        { 1, "Select or drag-and-drop your favorite vocal file to start" },
        { 2, "Analyzing reference vocal..." },
        { 3, "Pellarin Vocal is ready!" },
        { 4, "Cannot read this audio file! Please try another one." },
        { 5, "Analyzing your vocal..." },
        { 6, "Failed to upload your vocal file" },
        { 8, "Failed to analyze your vocal." },
        { 9, "Analyzing frequency bands..." },
        { 10, "Pellarin Vocal completed!" },
        { 11, "Reset - Pellarin Vocal is ready!" },
        { 12, "Reset complete!" },
        { 14, "Waiting for signal..." },
        { 16, "Recording..." },
        { 17, "Analyzing..." },
        { 18, "Failed to analyze recording! Please try again." },
        { 19, "REFERENCE VOCAL UPLOADED" },
        { 20, "DRAG-DROP REFERENCE VOCAL" },
        { 22, "Upload reference vocal for analysis first" },
        { 23, "Please sing..." },
        { 29, "Download complete" },
        { 31, "Download error" },
        { 62, "Select Preset..." },
        { 63, "No presets" },
        { 65, "Switch to STEREO TRACK to use Reverb!" },
        { 90, "Next" },
        { 91, "Skip" },
        { 92, "Finish" },
        { 93, "Loading content..." },
        { 94, "Tutorial" },
        { 95, "Failed to load content." },
        { 109, "VOCAL BOOST" },
        { 112, "REVERB" },
        { 113, "FINE TUNE" },
        { 115, "PRE-AMP" },
        { 117, "Sync Tempo" },
        { 118, "VOCAL SAMPLING" },
        { 119, "Drag and drop your vocal here. Or use the RECORD button." },
        { 120, "STANDARD REFERENCE" },
        { 121, "UPLOAD REFERENCE" },
        { 124, "YOUR VOCAL" },
        { 152, "Refresh" },
        { 159, "OK" },
        { 163, "Version" },
        { 164, "GR" },
        { 165, "REV" },
        { 166, "OUTPUT" },
        { 167, "Soft" },
        { 168, "Hard" },
        { 177, "Click to close" },
        { 192, "User Manual" },
        { 225, "Update file downloaded." },
        { 226, "Update applies after closing the plugin." },
        { 227, "Failed to download update." },
    };

    ASSERT_TRUE (setLanguage ("English"));

    for (auto& c : cases)
        EXPECT_EQ (getLanguageText (c.number), juce::String (c.text)) << "message " << c.number;
}

// The English short-take and idle messages must state 2 and 20 seconds, and neither may contain
// 30.
TEST (LanguageMessages, ShortTakeAndIdleTextsStateTheRealRecordingLimits)
{
    ASSERT_TRUE (setLanguage ("English"));
    EXPECT_TRUE (getLanguageText (15).contains ("2 seconds"));
    EXPECT_TRUE (getLanguageText (24).contains ("20 seconds"));
    EXPECT_FALSE (getLanguageText (15).contains ("30"));
    EXPECT_FALSE (getLanguageText (24).contains ("30"));
}

// English ends at message 243, so 244 is empty. Vietnamese goes past 244 but has no message 271.
TEST (LanguageMessages, NumbersPastTheEnglishListAreEmptyButVietnameseHasMore)
{
    ASSERT_TRUE (setLanguage ("English"));
    EXPECT_TRUE (getLanguageText (0).isEmpty());
    EXPECT_TRUE (getLanguageText (244).isEmpty());

    ASSERT_TRUE (setLanguage ("Vietnamese"));
    EXPECT_TRUE (getLanguageText (244).isNotEmpty());
    EXPECT_TRUE (getLanguageText (271).isEmpty());
}

// Arabic has 242 messages, one fewer than English. Message 227 is still the failed-update message,
// so the positions before the end have not shifted.
TEST (LanguageMessages, ArabicEndsOnePositionEarlyWithoutShiftingTheRest)
{
    ASSERT_TRUE (setLanguage ("Arabic"));
    EXPECT_TRUE (getLanguageText (242).isNotEmpty());
    EXPECT_TRUE (getLanguageText (243).isEmpty());
    EXPECT_EQ (getLanguageText (227), juce::String::fromUTF8 ("فشل تنزيل التحديث."));
}

// A name selects a language only when it exactly matches its English name, its code or its display
// name. Matching is case-sensitive and does not trim. Any other name, the empty one included,
// selects English.
TEST (LanguageSelection, MatchesEnglishNameCodeOrDisplayNameExactly)
{
    struct Case { const char* name; const char* expected; };
    const Case cases[] = {
        { "vi", "Vietnamese" },
        { "Vietnamese", "Vietnamese" },
        { "pol", "Polish" },
        { "ChineseTraditional", "ChineseTraditional" },
        { "chi", "ChineseTraditional" },
        { "ukr", "Ukrainian" },
        { "Deutsch", "German" },
        { "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "Japanese" }, // its own name
        { "VI", "English" },
        { "vietnamese", "English" },
        { "Klingon", "English" },
        { "", "English" },
        { " Japanese", "English" },
    };

    for (auto& c : cases)
    {
        // Japanese is selected first each time, so a fall-back to English shows up as a change.
        ASSERT_TRUE (setLanguage ("Japanese"));
        // setLanguage returns true even for an unknown name, because it falls back to English.
        EXPECT_TRUE (setLanguage (juce::String::fromUTF8 (c.name))) << c.name;
        EXPECT_EQ (currentLanguage(), juce::String (c.expected)) << "'" << c.name << "'";
        EXPECT_EQ (getLanguageText (3).isNotEmpty(), true);
    }
}

// Message 16 changes text as the language switches, whether it is selected by English name or by
// code.
TEST (LanguageSelection, SwitchingChangesTheTextBehindANumber)
{
    ASSERT_TRUE (setLanguage ("Vietnamese"));
    EXPECT_EQ (getLanguageText (16), juce::String::fromUTF8 ("Đang thu âm..."));

    ASSERT_TRUE (setLanguage ("ja"));
    EXPECT_EQ (getLanguageText (16), juce::String::fromUTF8 ("録音中..."));

    ASSERT_TRUE (setLanguage ("ge"));
    EXPECT_EQ (getLanguageText (16), juce::String::fromUTF8 ("Aufnahme läuft..."));
}

// The registry lists its 24 entries in a fixed order. Entry i has the i-th code below and the i-th
// name from the shared list, and every entry has embedded text.
TEST (LanguageRegistry, ListsTheTwentyFourLanguagesWithTheirCodesInOrder)
{
    const char* codes[] = { "en", "vi", "ja", "ko", "ge", "fr", "it", "sp", "ch", "th", "ma", "in",
                            "hi", "ru", "po", "tu", "pol", "ara", "dut", "per", "ben", "chi", "fil", "ukr" };
    const auto entries = getLanguageEntries();
    ASSERT_EQ (entries.size(), 24u);

    const auto displayNames = getLanguageDisplayNames();
    ASSERT_EQ (displayNames.size(), 24);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].code, juce::String (codes[i]));
        EXPECT_EQ (entries[i].englishName, languagetest::languageNames()[i]);
        EXPECT_EQ (displayNames[(int) i], entries[i].displayName);
        EXPECT_NE (entries[i].text, nullptr);
        EXPECT_GT (entries[i].textSize, 0);
    }

    // Each language shows the name its readers write it with.
    const std::pair<int, const char*> ownNames[] = {
        { 0, "English" },
        { 4, "Deutsch" },
        { 8, "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87" },       // ChineseSimplified
        { 17, "\xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9" }, // Arabic
        { 21, "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87" },      // ChineseTraditional
    };
    for (auto& [index, name] : ownNames)
        EXPECT_EQ (entries[(size_t) index].displayName, juce::String::fromUTF8 (name)) << entries[(size_t) index].englishName;
    // removeDuplicates with false compares case-sensitively. Keeping 24 entries means no two
    // display names are the same.
    juce::StringArray unique (displayNames);
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), 24);

    // Registering again does not append a second set of entries.
    registerLanguages();
    EXPECT_EQ (getLanguageEntries().size(), 24u);
}

// Lines may end in CRLF, LF or CR, and a last line without an ending still counts. A line is
// trimmed, then skipped if it is empty or its first character is #. A # later in the line is kept.
// That leaves 6 messages.
TEST (LanguageParsing, SplitsOnAnyLineEndTrimsAndSkipsCommentsAndBlankLines)
{
    const char text[] = "# header\r\n# ===\r\n\r\n  first  \r\nsecond\nthird\rfourth\r\n\t\r\n#skipped\r\n  # also skipped\r\nfifth with # inside\r\nlast";
    // sizeof minus 1 leaves out the terminating null byte.
    ASSERT_TRUE (loadLanguageMessages (text, (int) sizeof (text) - 1, "Testish"));

    EXPECT_EQ (currentLanguage(), "Testish");
    ASSERT_EQ (getLanguageMessageCount(), 6);
    EXPECT_EQ (getLanguageText (1), "first");
    EXPECT_EQ (getLanguageText (2), "second");
    EXPECT_EQ (getLanguageText (3), "third");
    EXPECT_EQ (getLanguageText (4), "fourth");
    EXPECT_EQ (getLanguageText (5), "fifth with # inside");
    EXPECT_EQ (getLanguageText (6), "last");
    EXPECT_TRUE (getLanguageText (7).isEmpty());
}

// Null data, or a size of 0 or less, returns false. The current language and its texts stay as
// they were.
TEST (LanguageParsing, MissingOrEmptyBytesChangeNothing)
{
    ASSERT_TRUE (setLanguage ("French"));
    const auto before = getLanguageText (1);

    EXPECT_FALSE (loadLanguageMessages (nullptr, 100, "Nothing"));
    EXPECT_FALSE (loadLanguageMessages ("abc", 0, "Nothing"));
    EXPECT_FALSE (loadLanguageMessages ("abc", -5, "Nothing"));

    EXPECT_EQ (currentLanguage(), "French");
    EXPECT_EQ (getLanguageText (1), before);
}

TEST (LanguageParsing, AByteOrderMarkTurnsTheFirstCommentIntoAMessage)
{
    // The mark's bytes come before the #. The first line therefore does not start with # and
    // becomes message 1, which pushes first to message 2.
    const char text[] = "\xEF\xBB\xBF# header\r\nfirst\r\n";
    ASSERT_TRUE (loadLanguageMessages (text, (int) sizeof (text) - 1, "WithMark"));
    EXPECT_EQ (getLanguageMessageCount(), 2);
    EXPECT_EQ (getLanguageText (2), "first");
}

TEST (LanguageParsing, AFileWithOnlyCommentsGivesAnEmptyList)
{
    // A file of only comments and blank lines still loads and returns true, with no messages.
    const char text[] = "# one\r\n\r\n# two\r\n";
    ASSERT_TRUE (loadLanguageMessages (text, (int) sizeof (text) - 1, "Silent"));
    EXPECT_EQ (getLanguageMessageCount(), 0);
    EXPECT_TRUE (getLanguageText (1).isEmpty());
}
} // namespace
