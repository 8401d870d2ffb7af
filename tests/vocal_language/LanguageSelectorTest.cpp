// The language selector: filling it and reacting to a choice.
#include "vocal/processor/language/LanguageComboBox.h"
#include "vocal/processor/language/LanguageListeners.h"
#include "vocal/processor/language/LanguageSettings.h"
#include "vocal/processor/language/LanguageTable.h"

#include <gtest/gtest.h>

namespace
{
// Runs the message loop for 50 ms so that any change notification the combo box posts
// asynchronously is delivered before the test checks the counts.
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// A selector wired the way the user interface wires it: a selection made with a notification
// reaches handleLanguageComboBoxChange through onChange.
struct BoundSelector
{
    BoundSelector()
    {
        box.onChange = [this] { handleLanguageComboBoxChange (box); };
    }

    LanguageComboBox box;
};

TEST (LanguageSelector, ListsEveryLanguageInRegistryOrderAndSelectsTheCurrentOne)
{
    // The current language is set before filling, so the selected item shows the state that
    // existed before the box did.
    ASSERT_TRUE (setLanguage ("Hindi"));
    BoundSelector selector;
    fillLanguageComboBox (selector.box);

    const auto names = getLanguageDisplayNames();
    // One item per registered language, 24 in all.
    ASSERT_EQ (selector.box.getNumItems(), 24);

    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (selector.box.getItemText (i), names[i]);
        // Item ids are the registry index plus one, because a juce ComboBox keeps id 0 for
        // "nothing selected".
        EXPECT_EQ (selector.box.getItemId (i), i + 1);
    }

    // The box shows the language's own display name, given here as UTF-8 bytes, and not its
    // English name.
    EXPECT_EQ (selector.box.getText(), juce::String::fromUTF8 ("\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80"));
    // Hindi is the 13th entry in registry order (index 12), so its item id is 13.
    EXPECT_EQ (selector.box.getSelectedId(), 13);
}

TEST (LanguageSelector, FillingItAgainDoesNotCountAsAChoice)
{
    ASSERT_TRUE (setLanguage ("Korean"));
    int calls = 0;
    const auto id = addLanguageListener ([&calls] { ++calls; });

    BoundSelector selector;
    fillLanguageComboBox (selector.box);
    // Each fill is followed by a pump, so an asynchronous onChange would have run and been counted
    // before the checks.
    pumpMessages();
    fillLanguageComboBox (selector.box);
    pumpMessages();

    EXPECT_EQ (calls, 0);
    // A fill that counted as a choice would have stored the language and created the settings
    // file.
    EXPECT_FALSE (LanguageSettings::settingsFile().exists());
    // Korean is the 4th registered language, so its id is 4.
    EXPECT_EQ (selector.box.getSelectedId(), 4); // Korean
    removeLanguageListener (id);
}

TEST (LanguageSelector, ShowsEnglishAfterAStoredNameThatMatchesNothing)
{
    // The name is written straight to the settings file and matches no registered language.
    ASSERT_TRUE (LanguageSettings::writeLanguage ("Elvish"));
    BoundSelector selector;
    fillLanguageComboBox (selector.box);
    EXPECT_EQ (selector.box.getText(), "English");
}

TEST (LanguageSelector, SelectsTheFirstItemWhenTheCurrentLanguageIsNotRegistered)
{
    const char text[] = "hello\r\n";
    // Loads a message text under a name that is not registered. sizeof counts the closing NUL, so
    // one is subtracted.
    ASSERT_TRUE (loadLanguageMessages (text, (int) sizeof (text) - 1, "Private"));

    BoundSelector selector;
    fillLanguageComboBox (selector.box);
    // The current language has no item, so the box falls back to the first item, id 1.
    EXPECT_EQ (selector.box.getSelectedId(), 1);
}

TEST (LanguageSelector, ChoosingALanguageLoadsStoresAndNotifiesEveryListenerOnceInIdOrder)
{
    ASSERT_TRUE (setLanguage ("English"));
    std::vector<int> order;
    const auto first = addLanguageListener ([&order] { order.push_back (1); });
    const auto second = addLanguageListener ([&order] { order.push_back (2); });
    const auto third = addLanguageListener ([&order] { order.push_back (3); });

    BoundSelector selector;
    fillLanguageComboBox (selector.box);
    // sendNotificationSync runs onChange before setSelectedId returns. Id 3 is the third registry
    // entry, Japanese.
    selector.box.setSelectedId (3, juce::sendNotificationSync);

    EXPECT_EQ (currentLanguage(), "Japanese");
    EXPECT_EQ (getLanguageText (94), juce::String::fromUTF8 ("チュートリアル"));
    // Each listener runs once, in the order it was added.
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (LanguageSettings::open()->getValue ("language"), "Japanese");

    // The listeners capture the local vector by reference, so they are removed before it goes out
    // of scope.
    for (auto id : { first, second, third })
        removeLanguageListener (id);
}

TEST (LanguageSelector, ASelectionWithoutAValidItemChangesNothing)
{
    ASSERT_TRUE (setLanguage ("Dutch"));
    int calls = 0;
    const auto id = addLanguageListener ([&calls] { ++calls; });

    BoundSelector selector;
    fillLanguageComboBox (selector.box);
    // Id 0 means nothing is selected. The handler is called directly, because no notification was
    // sent.
    selector.box.setSelectedId (0, juce::dontSendNotification);
    handleLanguageComboBoxChange (selector.box);

    // A box that was not filled by fillLanguageComboBox carries an id (99) beyond the registry.
    // The handler must ignore it too.
    juce::ComboBox foreign;
    foreign.addItem ("Sindarin", 99);
    foreign.setSelectedId (99, juce::dontSendNotification);
    handleLanguageComboBoxChange (foreign);

    EXPECT_EQ (currentLanguage(), "Dutch");
    EXPECT_EQ (calls, 0);
    // No settings file shows that nothing was stored.
    EXPECT_FALSE (LanguageSettings::settingsFile().exists());
    removeLanguageListener (id);
}
} // namespace
