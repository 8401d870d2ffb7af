// The language selector of the vocal editor and the two operations behind it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's combo box, unchanged; its owner fills it with fillLanguageComboBox and sets
    its onChange to call handleLanguageComboBoxChange. */
class LanguageComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;
};

/** Lists the display names (item id = position + 1) and selects the current language, without
    change notification; id 1 when the current language is not in the registry. */
void fillLanguageComboBox (juce::ComboBox& box);

/** Reaction to a choice in the selector: loads the chosen language, stores its English name in
    the settings file and tells every language listener of the process. Does nothing for an
    invalid id. */
void handleLanguageComboBoxChange (juce::ComboBox& box);

/** The selector's item id of a language given by its English name (else its display name);
    0 when it is not in the registry. */
int languageSelectorIdFor (const juce::String& name);
