// The settings file on a nearly full disk and after damage: a write that cannot put down the whole
// file leaves the old one as it was (language and every other key), and a second damaged file is
// set aside beside the first copy, never over it.
#include "platform/PlatformFolders.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/processor/language/LanguageSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using veltrane::test::SmallDisk;

namespace
{
struct AppDataOn : veltrane::test::ScopedEnvironmentVariable
{
    explicit AppDataOn (const fs::path& folder) : ScopedEnvironmentVariable ("VELTRANE_APPDATA_DIR", folder.string()) {}
};

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

class SettingsOnAFullDisk : public testing::TestWithParam<SmallDisk::Kind> {};
} // namespace

TEST_P (SettingsOnAFullDisk, AWriteThatCannotFinishKeepsTheOldFileWhole)
{
    SmallDisk disk ("full-settings", GetParam());
    if (! disk.isAvailable())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root); the seam variant covers this";
    AppDataOn appData (disk.folder());

    // About 7.9 KB of settings: the language and many other keys.
    {
        auto settings = LanguageSettings::open();
        settings->setValue (LanguageSettings::languageKey, "German");
        settings->setValue ("tutorialCompletedPro", true);
        for (int i = 0; i < 150; ++i)
            settings->setValue ("key" + juce::String (i), "value number " + juce::String (i));
        ASSERT_TRUE (settings->save());
    }
    const auto file = LanguageSettings::settingsFile();
    ASSERT_TRUE (file.isAChildOf (juce::File (disk.folder().string())));
    const auto before = bytesOf (file);
    ASSERT_GT (before.getSize(), 7000u);

    disk.leaveFree (4096);

    // Each way the plug-in writes the file: a language choice, a set value saved by the
    // properties file itself, and one left for its destructor.
    EXPECT_FALSE (LanguageSettings::writeLanguage ("Japanese"));
    {
        auto settings = LanguageSettings::open();
        settings->setValue ("installId", "0123456789abcdef0123456789abcdef");
        EXPECT_FALSE (settings->saveIfNeeded());
        EXPECT_TRUE (settings->needsToBeSaved()) << "a failed write keeps the change pending";
    }
    {
        auto settings = LanguageSettings::open();
        settings->setValue ("tutorialCompletedPro", false);
    }

    EXPECT_EQ (bytesOf (file), before);
    int entries = 0;
    for (auto& e : fs::directory_iterator (fs::path (file.getParentDirectory().getFullPathName().toStdString())))
        entries += e.path().filename() == ".filler" ? 0 : 1;
    EXPECT_EQ (entries, 1) << "no temporary file and nothing set aside";

    // The next start reads everything that was there.
    disk.makeRoom();
    auto settings = LanguageSettings::open();
    EXPECT_EQ (settings->getValue (LanguageSettings::languageKey), "German");
    EXPECT_TRUE (settings->getBoolValue ("tutorialCompletedPro"));
    EXPECT_EQ (settings->getValue ("key149"), "value number 149");
    EXPECT_FALSE (fs::exists (file.getFullPathName().toStdString() + ".unreadable"));

    // With room again a write goes through.
    EXPECT_TRUE (LanguageSettings::writeLanguage ("Japanese"));
    EXPECT_EQ (LanguageSettings::readLanguage(), "Japanese");
}

INSTANTIATE_TEST_SUITE_P (Disks, SettingsOnAFullDisk, testing::Values (SmallDisk::Kind::tmpfs, SmallDisk::Kind::seam),
                          [] (const auto& info) { return std::string (SmallDisk::kindName (info.param)); });

TEST (SettingsSetAside, ASecondDamagedFileNeverReplacesTheFirstCopy)
{
    AppDataOn appData (veltrane::test::makeScratchFolder ("aside-appdata"));
    const auto file = LanguageSettings::settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto path = file.getFullPathName();

    // Cut files, as a full disk used to leave them.
    const juce::String first = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n  <VALUE name=\"language\" val=\"German\"/>\r\n  <VALUE name=\"k";
    const juce::String second = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n  <VALUE name=\"lang";

    ASSERT_TRUE (file.replaceWithText (first));
    EXPECT_EQ (LanguageSettings::readLanguage(), LanguageSettings::defaultLanguage);
    ASSERT_TRUE (LanguageSettings::writeLanguage ("Korean"));

    ASSERT_TRUE (file.replaceWithText (second));
    EXPECT_EQ (LanguageSettings::readLanguage(), LanguageSettings::defaultLanguage);

    EXPECT_EQ (juce::File (path + ".unreadable").loadFileAsString(), first);
    EXPECT_EQ (juce::File (path + ".unreadable.2").loadFileAsString(), second);
    EXPECT_FALSE (file.exists()) << "the second damaged file went aside too";
}

// The framework's own writer is switched off: its delayed save after a change (3000 ms) must still
// reach the file, through the checked replace.
TEST (SettingsDelayedSave, AChangeIsWrittenAfterTheDelayWithoutAnExplicitSave)
{
    AppDataOn appData (veltrane::test::makeScratchFolder ("delayed-appdata"));
    auto settings = LanguageSettings::open();
    ASSERT_TRUE (settings->getFile().getParentDirectory().createDirectory());
    settings->setValue ("tutorialCompletedPro", true);
    EXPECT_FALSE (settings->getFile().existsAsFile());

    const auto deadline = juce::Time::getMillisecondCounter() + 15000;
    while (settings->needsToBeSaved() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_TRUE (settings->getFile().loadFileAsString().contains ("tutorialCompletedPro"));
}
