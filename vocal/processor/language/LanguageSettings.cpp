// Opening, reading and writing "PellarinVocal.settings".
#include "vocal/processor/language/LanguageSettings.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "platform/XmlInputGuard.h"

namespace
{
    constexpr size_t maxSettingsBytes = 1 << 20;

    // The properties file reads its file as soon as it is made, with a blocking open and the
    // framework's recursive XML reader. Only nothing, or a small regular file of sane XML, may
    // sit at the path when it does.
    bool isSafeToOpen (const juce::File& file)
    {
        const std::filesystem::path path (file.getFullPathName().toStdString());
        if (! std::filesystem::exists (std::filesystem::symlink_status (path)))
            return true;

        const auto content = veltrane::platform::readSmallFile (path, maxSettingsBytes);
        return content && veltrane::platform::isXmlTextSafeToParse (content->data(), content->size());
    }
}

juce::File LanguageSettings::settingsFile()
{
    const auto appData = veltrane::platform::appDataFolder();

    if (appData.empty())
        return {};

    return juce::File (juce::String::fromUTF8 (appData.string().c_str()))
               .getChildFile ("PellarinVocal")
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
