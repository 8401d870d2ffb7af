// Filling the language selector and reacting to a choice made in it.
#include "vocal/processor/language/LanguageComboBox.h"

#include "vocal/processor/language/LanguageListeners.h"
#include "vocal/processor/language/LanguageTable.h"

void fillLanguageComboBox (juce::ComboBox& box)
{
    // Cleared without notification: an asynchronous one would still fire after the silent
    // selection below and re-run the change handler (saving the file, notifying everyone)
    // every time the box is filled.
    box.clear (juce::dontSendNotification);

    const auto names = getLanguageDisplayNames();

    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            box.addItem (names[i], i + 1);

    const auto id = languageSelectorIdFor (currentLanguage());
    box.setSelectedId (id > 0 ? id : 1, juce::dontSendNotification);
}

void handleLanguageComboBoxChange (juce::ComboBox& box)
{
    const auto entries = getLanguageEntries();
    const auto index = box.getSelectedId() - 1;

    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    // The English name is what the settings file has always held; the shown name may change.
    const auto name = entries[(size_t) index].englishName;

    if (setLanguage (name))
    {
        saveLanguageSetting (name);
        notifyLanguageListeners();
    }
}

int languageSelectorIdFor (const juce::String& name)
{
    const auto entries = getLanguageEntries();

    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].englishName == name)
            return (int) i + 1;

    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].displayName == name)
            return (int) i + 1;

    return 0;
}
