// The vocal plug-in's settings file "PellarinVocal.settings" (interface language, tutorial
// marks), kept in the "PellarinVocal" folder of the user's application-data folder.
#pragma once

#include "platform/CheckedPropertiesFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class LanguageSettings
{
public:
    /** Where the settings file lives (the platform layer decides the application-data folder). */
    static juce::File settingsFile();

    /** Opens the settings file as a properties file: XML, private to this user, saved 3000 ms
        after a change (and when it is deleted), every write through the checked atomic replace.
        A missing file opens empty; an unreadable one (not a small regular file of safe XML, or
        more than 1000 keys) is set aside under a numbered name that never replaces an earlier copy
        ("PellarinVocal.settings.unreadable", then ".unreadable.2" ...) and the settings open empty. */
    static std::unique_ptr<veltrane::platform::CheckedPropertiesFile> open();

    /** The stored interface language; "Vietnamese" when there is none. */
    static juce::String readLanguage();

    /** Stores the interface language and writes the file at once when the value changed.
        Returns false when the file could not be written. */
    static bool writeLanguage (const juce::String& name);

    static constexpr const char* languageKey = "language";
    static constexpr const char* defaultLanguage = "Vietnamese";
};
