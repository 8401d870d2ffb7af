// Whatever sits at the settings file's path: a FIFO must not stall the plug-in, a folder or
// hostile XML must not crash it; the entry is set aside (not deleted), the default language is
// read, and the next save writes a proper file. Also run under ASan/UBSan.
#include "platform/PlatformFolders.h"
#include "tests/support/HostileStates.h"
#include "vocal/processor/language/LanguageSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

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
