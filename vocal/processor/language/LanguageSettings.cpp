// Opening, reading and writing "PellarinVocal.settings".
#include "vocal/processor/language/LanguageSettings.h"

#include "platform/CheckedPropertiesFile.h"
#include "platform/PlatformFolders.h"
#include "platform/Utf8Text.h"

namespace
{
    constexpr size_t maxSettingsBytes = 1 << 20;

    // The suite keeps a handful of keys here. The framework adds keys with a linear search, so a
    // file of tens of thousands (still under the size cap) would hold the message thread for
    // seconds; this many load in a few milliseconds.
    constexpr size_t maxSettingsKeys = 1000;
}

juce::File LanguageSettings::settingsFile()
{
    // A folder the framework cannot name (not UTF-8) counts as none: the settings live in memory.
    const auto appData = veltrane::platform::fileFromPath (veltrane::platform::appDataFolder());

    if (appData == juce::File())
        return {};

    return appData.getChildFile ("PellarinVocal")
               .getChildFile ("PellarinVocal.settings");
}

std::unique_ptr<veltrane::platform::CheckedPropertiesFile> LanguageSettings::open()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "PellarinVocal";
    options.folderName = "PellarinVocal";
    options.filenameSuffix = ".settings";
    options.commonToAllUsers = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;

    // The options alone would put the file in ~/PellarinVocal on Linux: give the path ourselves.
    return veltrane::platform::openCheckedPropertiesFile (settingsFile(), options, maxSettingsBytes, maxSettingsKeys);
}

juce::String LanguageSettings::readLanguage()
{
    return open()->getValue (languageKey, defaultLanguage);
}

bool LanguageSettings::writeLanguage (const juce::String& name)
{
    auto settings = open();
    const auto file = settings->getFile();

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    settings->setValue (languageKey, name);
    return settings->saveIfNeeded();
}
