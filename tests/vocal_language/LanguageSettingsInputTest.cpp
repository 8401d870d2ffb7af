// Whatever sits at the settings file's path: a FIFO must not stall the plug-in, a folder or
// hostile XML must not crash it; the entry is set aside (not deleted), the default language is
// read, and the next save writes a proper file. Also run under ASan/UBSan.
#include "platform/PlatformFolders.h"
#include "tests/support/HostileStates.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/processor/language/LanguageSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
void write (const fs::path& file, const std::string& bytes)
{
    std::ofstream (file, std::ios::binary) << bytes;
}

/** A settings file of `count` keys with short names and empty values (40,479 fit in 1 MB),
    then the language. */
std::string manyKeys (size_t count)
{
    std::string text = "<PROPERTIES>";
    for (size_t i = 0; i < count; ++i)
        text += "<VALUE name=\"" + std::to_string (i) + "\"/>";
    return text + "<VALUE name=\"language\" val=\"German\"/></PROPERTIES>";
}
}

TEST (LanguageSettingsInput, AnythingButASaneSettingsFileIsSetAside)
{
    const fs::path settings (LanguageSettings::settingsFile().getFullPathName().toStdString());
    const fs::path aside (settings.string() + ".unreadable");

    struct Case { const char* name; std::function<void()> make; };
    const Case cases[] = {
        { "FIFO", [&] { ASSERT_EQ (mkfifo (settings.c_str(), 0600), 0); } },
        { "folder", [&] { fs::create_directory (settings); } },
        { "30000 unclosed elements", [&] { juce::File (settings.string()).replaceWithText ("<PROPERTIES>" + veltrane::test::repeatText ("<a>", 30000)); } },
        { "\"/>\" in values", [&] { juce::File (settings.string()).replaceWithText ("<PROPERTIES>" + veltrane::test::repeatText ("<a b=\"/>\">", 30000)); } },
        { "larger than any settings file", [&] { juce::File (settings.string()).replaceWithText (juce::String::repeatedString ("<PROPERTIES/>", 200000)); } },
        { "one byte that is not UTF-8", [&] { write (settings, "<PROPERTIES><VALUE name=\"language\" val=\"German\x80\"/></PROPERTIES>"); } },
        // The framework reads this form before trying XML; its strings go to text unchecked.
        { "the binary form", [&] { write (settings, std::string ("PROP\x01\x00\x00\x00" "language\0\x80\0", 19)); } },
        { "the compressed binary form", [&] { write (settings, "CPRP\x1f\x8b\x08"); } },
        { "40,479 keys under the size cap", [&] { write (settings, manyKeys (40479)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::error_code ignored;
        fs::remove_all (settings, ignored);
        fs::remove_all (aside, ignored);
        fs::create_directories (settings.parent_path());
        c.make();

        EXPECT_EQ (LanguageSettings::readLanguage(), LanguageSettings::defaultLanguage);
        EXPECT_TRUE (fs::exists (fs::symlink_status (aside))) << "kept under another name";

        ASSERT_TRUE (LanguageSettings::writeLanguage ("German"));
        EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (settings)));
        EXPECT_EQ (LanguageSettings::readLanguage(), "German");
    }
}

// The framework adds each key with a linear search: 40,479 keys took seconds on every open. Only
// files within the key cap reach it; the work is checked by what was kept, the time only against
// a bound that the quadratic reading (seconds) would break.
TEST (LanguageSettingsInput, AFileOfManyKeysIsNotReadKeyByKey)
{
    const fs::path settings (LanguageSettings::settingsFile().getFullPathName().toStdString());
    const fs::path aside (settings.string() + ".unreadable");
    fs::create_directories (settings.parent_path());

    const auto huge = manyKeys (40479);
    ASSERT_LT (huge.size(), (size_t) 1 << 20) << "under the size cap: the key count must decide";
    write (settings, huge);
    const auto started = std::chrono::steady_clock::now();
    auto opened = LanguageSettings::open();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ (opened->getAllProperties().size(), 0) << "no key was read";
    EXPECT_TRUE (fs::exists (aside));
    EXPECT_LT (elapsed, std::chrono::milliseconds (1500));
    opened.reset();

    // Up to the cap every key is kept, the language among them.
    std::error_code ignored;
    fs::remove_all (aside, ignored);
    write (settings, manyKeys (999));
    opened = LanguageSettings::open();
    EXPECT_EQ (opened->getAllProperties().size(), 1000);
    EXPECT_EQ (opened->getValue ("language"), "German");
    EXPECT_FALSE (fs::exists (aside));

    write (settings, manyKeys (1000));
    EXPECT_EQ (LanguageSettings::open()->getAllProperties().size(), 0);
    EXPECT_TRUE (fs::exists (aside));
}

// An application-data folder whose path is not UTF-8 (a Latin-1 home folder) cannot be named by
// the framework: the settings live in memory, nothing is turned into text unchecked.
TEST (LanguageSettingsInput, AnApplicationDataPathThatIsNotUtf8MeansNoFile)
{
    const auto folder = veltrane::test::makeScratchFolder ("appdata") / "caf\xE9";
    fs::create_directories (folder);
    ASSERT_EQ (setenv ("VELTRANE_APPDATA_DIR", folder.c_str(), 1), 0);

    EXPECT_EQ (LanguageSettings::settingsFile(), juce::File());
    EXPECT_EQ (LanguageSettings::readLanguage(), LanguageSettings::defaultLanguage);
    EXPECT_FALSE (LanguageSettings::writeLanguage ("German"));
    EXPECT_TRUE (fs::is_empty (folder));

    unsetenv ("VELTRANE_APPDATA_DIR");
}
