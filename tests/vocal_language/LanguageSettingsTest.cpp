// The stored language: where the settings file lives, the first start, fallbacks for stored
// values, and persistence into a new process.
#include "platform/PlatformFolders.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/processor/language/LanguageSettings.h"
#include "vocal/processor/language/LanguageTable.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The expected place: the platform's application-data folder, with its bytes read as UTF-8, then
// the program's subfolder and settings file name.
juce::File expectedSettingsFile()
{
    return juce::File (juce::String::fromUTF8 (veltrane::platform::appDataFolder().string().c_str()))
               .getChildFile ("PellarinVocal/PellarinVocal.settings");
}

// Each test starts with the table of a new process (FreshLanguageState.cpp), so it is not
// initialised yet when a test prepares the settings file.

TEST (LanguageSettings, FirstStartWithoutSettingsShowsVietnamese)
{
    // Precondition of a first start: no settings file exists yet. Without one, initialisation
    // picks Vietnamese.
    ASSERT_FALSE (expectedSettingsFile().exists());
    initLanguageTable();

    EXPECT_EQ (currentLanguage(), "Vietnamese");
    EXPECT_EQ (getLanguageText (1), juce::String::fromUTF8 ("Chọn hoặc kéo thả file giọng hát yêu thích của bạn để bắt đầu"));
    EXPECT_FALSE (expectedSettingsFile().exists()) << "reading the setting must not create the file";
}

TEST (LanguageSettings, LivesInTheApplicationDataFolderNotInHome)
{
    EXPECT_EQ (LanguageSettings::settingsFile(), expectedSettingsFile());
    ASSERT_TRUE (LanguageSettings::writeLanguage ("Korean"));

    ASSERT_TRUE (expectedSettingsFile().existsAsFile());
    const auto home = juce::File (juce::String::fromUTF8 (veltrane::platform::homeFolder().string().c_str()));
    // Saving must not create a program folder in the home folder.
    EXPECT_FALSE (home.getChildFile ("PellarinVocal").exists());

    // The file is the framework's XML properties form: a PROPERTIES root with one VALUE element
    // per key, holding the text in "val".
    auto xml = juce::parseXML (expectedSettingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    auto* value = xml->getChildByAttribute ("name", "language");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getStringAttribute ("val"), "Korean");
}

TEST (LanguageSettings, StoredLanguageIsAppliedAtInitialisation)
{
    ASSERT_TRUE (LanguageSettings::writeLanguage ("Thai"));
    initLanguageTable();
    EXPECT_EQ (currentLanguage(), "Thai");
}

TEST (LanguageSettings, StoredCodeIsAcceptedLikeAName)
{
    // A stored language code resolves like a name: "ru" becomes Russian.
    ASSERT_TRUE (LanguageSettings::writeLanguage ("ru"));
    initLanguageTable();
    EXPECT_EQ (currentLanguage(), "Russian");
}

TEST (LanguageSettings, StoredNameThatMatchesNoLanguageFallsBackToEnglish)
{
    // An unknown stored name ends in English, and the English messages are loaded, as message 3
    // shows.
    ASSERT_TRUE (LanguageSettings::writeLanguage ("Klingon"));
    initLanguageTable();
    EXPECT_EQ (currentLanguage(), "English");
    EXPECT_EQ (getLanguageText (3), "Pellarin Vocal is ready!");
}

TEST (LanguageSettings, StoredEmptyValueEndsInEnglish)
{
    ASSERT_TRUE (LanguageSettings::writeLanguage (""));
    initLanguageTable();
    EXPECT_EQ (currentLanguage(), "English");
    // 243 is the English message count, the same figure languagetest::expectedMessageCount gives.
    EXPECT_EQ (getLanguageMessageCount(), 243);
}

TEST (LanguageSettings, UnreadableSettingsFileGivesTheDefault)
{
    ASSERT_TRUE (expectedSettingsFile().getParentDirectory().createDirectory());
    // A file that cannot be parsed gives the first-start default, Vietnamese, unlike a parsed but
    // unknown name, which gives English.
    ASSERT_TRUE (expectedSettingsFile().replaceWithText ("\x01\x02 not a properties file <<<"));

    initLanguageTable();
    EXPECT_EQ (currentLanguage(), "Vietnamese");
}

TEST (LanguageSettings, SavingTheSameValueAgainKeepsOtherKeys)
{
    {
        auto settings = LanguageSettings::open();
        settings->setValue ("tutorialCompletedPro", true);
        // The folder may not exist yet, and saveIfNeeded does not create it, so it is made first.
        ASSERT_TRUE (expectedSettingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settings->saveIfNeeded());
    }

    saveLanguageSetting ("German");
    // The second save stores an unchanged value. Other keys must survive both saves.
    saveLanguageSetting ("German");

    auto settings = LanguageSettings::open();
    EXPECT_EQ (settings->getValue ("language"), "German");
    EXPECT_TRUE (settings->getBoolValue ("tutorialCompletedPro"));
}

// Run on its own, this test checks the first start of a process; LanguageSettings.PersistsIntoANewProcess
// runs it again in a child process with a stored choice and tells it what to expect.
TEST (LanguageStartUp, StartsWithTheStoredLanguage)
{
    // The parent test sets this variable. When it is unset, the test runs as a plain first start
    // and expects Vietnamese.
    const auto* expected = std::getenv ("MELISORN_TEST_EXPECTED_LANGUAGE");
    initLanguageTable();
    EXPECT_EQ (currentLanguage(), juce::String (expected != nullptr ? expected : "Vietnamese"));
}

TEST (LanguageSettings, PersistsIntoANewProcess)
{
    // The child process makes its own fresh home; an explicit application-data folder wins over it.
    const auto appData = veltrane::test::makeScratchFolder ("appdata");
    // The child inherits the environment, so it reads the same application-data folder.
    ASSERT_EQ (setenv ("VELTRANE_APPDATA_DIR", appData.c_str(), 1), 0);
    ASSERT_EQ (setenv ("MELISORN_TEST_EXPECTED_LANGUAGE", "Japanese", 1), 0);

    ASSERT_TRUE (setLanguage ("Japanese"));
    saveLanguageSetting (currentLanguage());
    ASSERT_TRUE (expectedSettingsFile().existsAsFile());
    ASSERT_TRUE (expectedSettingsFile().isAChildOf (juce::File (appData.c_str())));

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // The child runs this same executable, filtered to the single start-up test.
    ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=LanguageStartUp.StartsWithTheStoredLanguage" }));

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // The passed line proves the filtered test really ran. A filter that matched nothing would
    // also exit with 0.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}
} // namespace
