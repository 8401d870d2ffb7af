// Opening, reading and writing "PellarinVocal.settings".
#include "vocal/processor/language/LanguageSettings.h"

#include "platform/PlatformFolders.h"

juce::File LanguageSettings::settingsFile()
{
    const auto appData = veltrane::platform::appDataFolder();

    if (appData.empty())
        return {};

    return juce::File (juce::String::fromUTF8 (appData.string().c_str()))
               .getChildFile ("PellarinVocal")
               .getChildFile ("PellarinVocal.settings");
}

std::unique_ptr<juce::PropertiesFile> LanguageSettings::open()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "PellarinVocal";
    options.folderName = "PellarinVocal";
    options.filenameSuffix = ".settings";
    options.commonToAllUsers = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;

    // The options alone would put the file in ~/PellarinVocal on Linux: give the path ourselves.
    return std::make_unique<juce::PropertiesFile> (settingsFile(), options);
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
