// The process-wide table of Melisorn's 24 interface languages: which languages exist, the
// messages of the current one, and lookup of a message by its fixed number.
//
// Every instance of the plug-in in a host process shares this one table. Messages are read on
// the message thread and, when a live recording starts, on the audio thread: a reader never
// waits and never sees a half-built list, because a language change publishes a complete,
// immutable message list with one atomic store (old lists are kept, never freed under a reader).
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One interface language of the registry. */
struct LanguageEntry
{
    juce::String code;          // the program's own short code ("vi", "pol"), not an ISO code
    juce::String englishName;   // "Vietnamese"; also the name stored in the settings file
    juce::String displayName;   // shown in the language selector: the language's own name ("Deutsch", "日本語")
    const char* text = nullptr; // the embedded UTF-8 language file
    int textSize = 0;           // its size in bytes
};

/** Fills the table once per process: the registry, then the stored language, else English.
    Safe to call from several threads at once; every other operation below calls it first. */
void initLanguageTable();

/** Tests: the table as a new process has it (not initialised, no language loaded), so that each
    test of a binary sees a first start. Not while another thread uses the table. */
void resetLanguageTableForTests();

/** (Re)fills the registry with the 24 languages, in their fixed order. */
void registerLanguages();

/** The registry in its fixed order (a copy). */
std::vector<LanguageEntry> getLanguageEntries();

/** Selects a language by English name, code or display name (exact, case-sensitive; the first
    registry row that matches wins). A name that matches nothing selects English. Returns false
    only when the matching language text could not be loaded. */
bool setLanguage (const juce::String& name);

/** Replaces the message list with the messages of a language text (format: UTF-8, one message
    per line; lines are trimmed, empty lines and lines starting with '#' are skipped) and makes
    `englishName` the current language. Returns false and changes nothing when `bytes` is null
    or `size` is not above 0. */
bool loadLanguageMessages (const char* bytes, int size, const juce::String& englishName);

/** Message `number` (counted from 1) of the current language; empty below 1 or past the end.
    Never blocks and never allocates: usable on the audio thread once the table is initialised. */
juce::String getLanguageText (int number);

/** Number of messages of the current language. */
int getLanguageMessageCount();

/** English name of the current language: "Vietnamese" until a language has been loaded. */
juce::String currentLanguage();

/** Applies the language stored under "language" in the settings file ("Vietnamese" when the
    file or the key is missing; a stored empty value changes nothing). */
void loadStoredLanguage();

/** Stores `name` under "language" in the settings file and writes the file when it changed. */
void saveLanguageSetting (const juce::String& name);

/** The display names in registry order. */
juce::StringArray getLanguageDisplayNames();
