// Whatever sits at the settings file's path: a FIFO must not stall the plug-in, a folder or
// hostile XML must not crash it; the entry is set aside (not deleted), the default language is
// read, and the next save writes a proper file. A link to the user's own file is followed both
// ways. Also run under ASan/UBSan.
#include "platform/PlatformFolders.h"
#include "platform/PropertiesFileGuard.h"
#include "tests/support/HostileStates.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/processor/language/LanguageSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
void write (const fs::path& file, const std::string& bytes)
{
    std::ofstream (file, std::ios::binary) << bytes;
}

/** Nothing at the settings file's place or at its set-aside name; the folder there. */
void clearSettingsPlace (const fs::path& settings, const fs::path& aside)
{
    std::error_code ignored;
    fs::remove_all (settings, ignored);
    fs::remove_all (aside, ignored);
    fs::create_directories (settings.parent_path());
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
        clearSettingsPlace (settings, aside);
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

// A FIFO renamed over the settings file after it was checked used to be opened again by name,
// with a blocking open, and held the plug-in's constructor for good. The bytes now come from the
// descriptor that was checked; the FIFO is seen (and set aside) only by the next open.
TEST (LanguageSettingsInput, AFifoSwappedInAfterTheCheckIsNeverOpened)
{
    const fs::path settings (LanguageSettings::settingsFile().getFullPathName().toStdString());
    const fs::path aside (settings.string() + ".unreadable");
    fs::create_directories (settings.parent_path());
    ASSERT_TRUE (LanguageSettings::writeLanguage ("German"));

    const auto fifo = settings.parent_path() / "fifo";
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    int swaps = 0;
    veltrane::platform::setPropertiesReadHookForTests ([&] (const fs::path& file)
    {
        if (file == settings && swaps++ == 0)
            fs::rename (fifo, settings);
    });

    auto opening = std::async (std::launch::async, [] { return LanguageSettings::open(); });
    if (opening.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        const int release = ::open (settings.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the open waited on the FIFO";
        if (release >= 0)
            close (release);
    }
    auto opened = opening.get();
    veltrane::platform::setPropertiesReadHookForTests ({});

    EXPECT_EQ (swaps, 1);
    EXPECT_EQ (opened->getValue (LanguageSettings::languageKey), "German") << "read from the checked descriptor";
    EXPECT_TRUE (fs::is_fifo (fs::symlink_status (settings)));
    opened.reset();

    EXPECT_EQ (LanguageSettings::readLanguage(), LanguageSettings::defaultLanguage);
    EXPECT_TRUE (fs::is_fifo (fs::symlink_status (aside))) << "the FIFO is set aside by the next open";
}

// Settings kept as a link into a folder of the user's own (as dot-file managers do) are read and
// written through; the link stays a link. Links to anything else are set aside as before.
TEST (LanguageSettingsInput, ALinkToTheUsersOwnFileIsReadAndWrittenThrough)
{
    const fs::path settings (LanguageSettings::settingsFile().getFullPathName().toStdString());
    const fs::path aside (settings.string() + ".unreadable");
    fs::create_directories (settings.parent_path());
    const auto dotfiles = veltrane::test::makeScratchFolder ("dotfiles");
    const auto kept = dotfiles / "melisorn" / "PellarinVocal.settings";
    fs::create_directories (kept.parent_path());
    write (kept, "<PROPERTIES><VALUE name=\"language\" val=\"German\"/><VALUE name=\"other\" val=\"kept\"/></PROPERTIES>");

    // Through a link to a link, relative at the first step.
    const auto hop = dotfiles / "current.settings";
    fs::create_symlink (kept, hop);
    fs::create_symlink (fs::relative (hop, settings.parent_path()), settings);

    EXPECT_EQ (LanguageSettings::readLanguage(), "German");
    EXPECT_FALSE (fs::exists (fs::symlink_status (aside)));

    ASSERT_TRUE (LanguageSettings::writeLanguage ("Japanese"));
    EXPECT_TRUE (fs::is_symlink (fs::symlink_status (settings)));
    EXPECT_TRUE (fs::is_symlink (fs::symlink_status (hop)));
    EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (kept)));
    EXPECT_EQ (LanguageSettings::readLanguage(), "Japanese");
    EXPECT_EQ (LanguageSettings::open()->getValue ("other"), "kept");
    const auto text = juce::File (kept.string()).loadFileAsString();
    EXPECT_TRUE (text.contains ("Japanese")) << text;

    // Nothing temporary left beside the link or the file it leads to.
    for (const auto& folder : { settings.parent_path(), kept.parent_path() })
        for (const auto& entry : fs::directory_iterator (folder))
            EXPECT_NE (entry.path().filename().string().front(), '.') << entry.path();
}

TEST (LanguageSettingsInput, ALinkToAnythingElseIsSetAside)
{
    const fs::path settings (LanguageSettings::settingsFile().getFullPathName().toStdString());
    const fs::path aside (settings.string() + ".unreadable");
    const auto elsewhere = veltrane::test::makeScratchFolder ("elsewhere");
    const auto othersFile = elsewhere / "someone-elses.settings";
    const std::string othersText = "<PROPERTIES><VALUE name=\"language\" val=\"German\"/></PROPERTIES>";

    struct Case { const char* name; std::function<fs::path()> target; };
    std::vector<Case> cases {
        { "a FIFO", [&] { const auto p = elsewhere / "fifo"; mkfifo (p.c_str(), 0600); return p; } },
        { "a folder", [&] { const auto p = elsewhere / "folder"; fs::create_directory (p); return p; } },
        { "nothing", [&] { return elsewhere / "missing"; } },
    };
    // Another user's file needs a second user: only root can make one here.
    if (geteuid() == 0)
        cases.push_back ({ "another user's file", [&]
        {
            write (othersFile, othersText);
            EXPECT_EQ (chown (othersFile.c_str(), 65534, 65534), 0);
            return othersFile;
        } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearSettingsPlace (settings, aside);
        const auto target = c.target();
        fs::create_symlink (target, settings);

        auto reading = std::async (std::launch::async, [] { return LanguageSettings::readLanguage(); });
        ASSERT_EQ (reading.wait_for (std::chrono::seconds (30)), std::future_status::ready) << "waited on the link's end";
        EXPECT_EQ (reading.get(), LanguageSettings::defaultLanguage);
        EXPECT_TRUE (fs::is_symlink (fs::symlink_status (aside))) << "the link is kept under another name";

        ASSERT_TRUE (LanguageSettings::writeLanguage ("Japanese"));
        EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (settings)));
        EXPECT_EQ (LanguageSettings::readLanguage(), "Japanese");
    }

    if (geteuid() == 0)
    {
        EXPECT_EQ (juce::File (othersFile.string()).loadFileAsString(), juce::String (othersText)) << "another user's file untouched";
    }
}
