// Opening, reading and writing "PellarinVocal.settings".
#include "vocal/processor/language/LanguageSettings.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "platform/PropertiesFileGuard.h"
#include "platform/Utf8Text.h"

namespace
{
    constexpr size_t maxSettingsBytes = 1 << 20;

    // The suite keeps a handful of keys here. The framework adds keys with a linear search, so a
    // file of tens of thousands (still under the size cap) would hold the message thread for
    // seconds; this many load in a few milliseconds.
    constexpr size_t maxSettingsKeys = 1000;

    // The properties file reads its file as soon as it is made, with a blocking open and the
    // framework's readers. Only nothing, or a small regular file of sane XML, may sit at the path
    // when it does.
    bool isSafeToOpen (const juce::File& file)
    {
        return veltrane::platform::isPropertiesFileSafeToLoad (file.getFullPathName().toStdString(),
                                                               maxSettingsBytes, maxSettingsKeys);
    }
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
    auto file = settingsFile();

    // Anything else there is set aside (kept under another name, not deleted; a later damaged
    // file never replaces an earlier copy) and the settings start empty; if it cannot be moved
    // they live in memory only.
    if (file != juce::File() && ! isSafeToOpen (file))
        if (! veltrane::platform::setAside (file.getFullPathName().toStdString(), ".unreadable"))
            file = juce::File();

    return std::make_unique<veltrane::platform::CheckedPropertiesFile> (file, options);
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
