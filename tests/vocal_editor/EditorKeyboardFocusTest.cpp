// Where the keyboard focus stays after a click inside an editor that answers keys of its own: on
// the editor (its shortcuts, and the framework passes every other key on to the host), or on a
// text field one types into; never on a button or list that would take Return or the arrows.
#include "tests/support/GuiTestSupport.h"
#include "tests/vocal_editor/EditorTestHelpers.h"

#include "vocal/editor/EditorKeyboardFocus.h"
#include "vocal/editor/OrbelinEditor.h"

#include <gtest/gtest.h>

namespace gui = veltrane::test::gui;
using veltrane::test::OpenEditor;
using veltrane::test::ShownMiniEditor;

namespace
{
/** An editor that wants the keyboard, with the kinds of widget a click can land on. */
struct EditorLike : juce::Component
{
    EditorLike()
    {
        setWantsKeyboardFocus (true);
        readOnlyField.setReadOnly (true);
        for (auto* child : std::initializer_list<juce::Component*> { &button, &field, &readOnlyField, &plain })
            addAndMakeVisible (child);
        button.onClick = [this] { ++clicks; };
        setSize (400, 100);
        button.setBounds (0, 0, 100, 40);
        field.setBounds (100, 0, 100, 40);
        readOnlyField.setBounds (200, 0, 100, 40);
        plain.setBounds (300, 0, 100, 40);
    }

    juce::TextButton button { "button" };
    juce::TextEditor field, readOnlyField;
    juce::Component plain;
    int clicks = 0;
    EditorKeyboardFocus keyboardFocus { *this };
};
} // namespace

TEST (EditorKeyboardFocus, AClickedWidgetHandsTheFocusToTheEditorUnlessItTakesTyping)
{
    EditorLike editor;
    gui::ShownWindow shown (editor);
    gui::Mouse mouse (editor);

    struct Case { const char* name; juce::Component* clicked; juce::Component* focused; };
    const Case cases[] = {
        { "button", &editor.button, &editor },
        { "read-only field", &editor.readOnlyField, &editor },
        { "plain component", &editor.plain, &editor },
        { "text field", &editor.field, &editor.field },
    };

    for (const auto& c : cases)
    {
        // Each click starts from the focus somewhere else inside the editor.
        if (c.clicked == &editor.field)
            editor.grabKeyboardFocus();
        else
            editor.field.grabKeyboardFocus();
        mouse.advance (1000);
        mouse.click (*c.clicked);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), c.focused) << c.name;
    }

    // Return after clicking the button is a key the editor does not use: the button is not
    // clicked again (the key goes on to the host).
    mouse.advance (1000);
    mouse.click (editor.button);
    ASSERT_EQ (editor.clicks, 2);
    ASSERT_NE (shown.getPeer(), nullptr);
    EXPECT_FALSE (shown.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (editor.clicks, 2);
}

// Melisorn's editor itself: the mini layout's AUTO button, clicked, leaves the focus on the
// editor, where a shortcut works and Return is passed on instead of clicking AUTO again.
TEST (EditorKeyboardFocus, MelisornKeepsTheFocusForItsShortcutsAfterAButtonClick)
{
    ShownMiniEditor mini;
    auto& editor = mini.editor;
    auto& content = mini.content;

    gui::Mouse mouse (*editor);
    const auto autoBefore = content.miniDelayAuto;
    mouse.click (content.miniDelayAutoButton);
    ASSERT_NE (content.miniDelayAuto, autoBefore);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &*editor);

    auto* peer = mini.shown->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_NE (content.miniDelayAuto, autoBefore) << "Return clicked AUTO again";
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
}
