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

    const auto current = currentLanguage();
    int selectedId = 1;
    bool matched = false;
    const auto entries = getLanguageEntries();

    for (size_t i = 0; i < entries.size() && ! matched; ++i)
    {
        if (entries[i].englishName == current)
        {
            selectedId = (int) i + 1;
            matched = true;
        }
    }

    for (size_t i = 0; i < entries.size() && ! matched; ++i)
    {
        if (entries[i].displayName == current)
        {
            selectedId = (int) i + 1;
            matched = true;
        }
    }

    box.setSelectedId (selectedId, juce::dontSendNotification);
}

void handleLanguageComboBoxChange (juce::ComboBox& box)
{
    const auto names = getLanguageDisplayNames();
    const auto index = box.getSelectedId() - 1;

    if (! juce::isPositiveAndBelow (index, names.size()))
        return;

    const auto name = names[index];

    if (setLanguage (name))
    {
        saveLanguageSetting (name);
        notifyLanguageListeners();
    }
}
