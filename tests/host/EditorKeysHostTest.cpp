// The built bundles' editors embedded in our host's socket, clicked and typed into with the
// display's own keyboard, the host's socket passing back to the view every key the host does not
// use (all but the space bar and Ctrl+S), releases included, as Ardour's GTK socket does. A click
// leaves the host the keyboard focus unless the editor answers keys of its own (Melisorn's
// shortcuts); a key an editor does not use reaches the host's window once, with its release and
// whatever modifiers are held, and never again after the host passed it back; a lone modifier key
// does not reach it; a shortcut's key stays with the editor; a key the host passes to the view is
// never passed back. Each check ends with a key typed after everything else: once the host has it,
// the view has dealt with every key before it, those the host passed back included.
#include "tests/support/HostTestHelpers.h"
#include "tools/host/FramedEditor.h"
#include "tools/host/ViewInput.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

using veltrane::host::FramedEditor;
using veltrane::host::HostKey;
using veltrane::host::ViewInput;

namespace
{
using Mods = juce::ModifierKeys;

struct KeysCase
{
    const char* name;
    bool takesFocus;          // the editor answers keys of its own
    bool usesShortcuts;       // Shift+Up and Ctrl+Alt+Shift+1 are among them
};

void PrintTo (const KeysCase& keysCase, std::ostream* out)
{
    *out << keysCase.name;
}

const KeysCase keysCases[] = {
    { "Melisorn", true, true },
    { "Tessarel", false, false },
    { "Quorvane", false, false },
};

struct Typed
{
    unsigned long keySym;
    int modifiers;
    bool editorShortcut;      // a shortcut of an editor that answers keys
};

/** The keys typed, in order: an editor's shortcuts, the host's save and transport key, and a key
    nobody uses with every combination of the modifier keys. */
const Typed typedKeys[] = {
    { XK_Up, Mods::shiftModifier, true },
    { XK_s, Mods::ctrlModifier, false },
    { XK_space, 0, false },
    { XK_k, 0, false },
    { XK_k, Mods::shiftModifier, false },
    { XK_k, Mods::ctrlModifier, false },
    { XK_k, Mods::altModifier, false },
    { XK_k, Mods::ctrlModifier | Mods::shiftModifier, false },
    { XK_k, Mods::ctrlModifier | Mods::altModifier, false },
    { XK_k, Mods::altModifier | Mods::shiftModifier, false },
    { XK_k, Mods::ctrlModifier | Mods::altModifier | Mods::shiftModifier, false },
    { XK_1, Mods::ctrlModifier | Mods::altModifier | Mods::shiftModifier, true },
};

/** Typed last: no editor and not the host uses it. */
const HostKey lastKey { XK_F12, {} };

juce::String describe (const std::vector<HostKey>& keys)
{
    juce::StringArray texts;
    for (const auto& key : keys)
        texts.add (key.describe());
    return "[" + texts.joinIntoString (", ") + "]";
}

/** Types the last key and runs the loop until the host has its release; false after 20 s. */
bool typeLastKeyAndWait (FramedEditor& editor, ViewInput& input, int eventsBefore)
{
    input.type (lastKey.keySym);
    const auto& keys = editor.getKeysReceived();
    return FramedEditor::runLoopUntil ([&]
    {
        return editor.getKeyEventsReceived() >= eventsBefore + 2 && std::find (keys.begin(), keys.end(), lastKey) != keys.end();
    }, 20.0);
}
} // namespace

/** The case's editor in the host's frame, its background clicked. */
class EditorKeys : public ::testing::TestWithParam<KeysCase>
{
protected:
    void SetUp() override
    {
        juce::String error;
        editor = FramedEditor::open (veltrane::host::bundlePath (GetParam().name), { 60, 60 }, error);
        ASSERT_NE (editor, nullptr) << error;

        input = std::make_unique<ViewInput> (editor->getWindowHandle());
        ASSERT_TRUE (input->isValid());
        ASSERT_TRUE (FramedEditor::runLoopUntil ([this] { return input->isViewShown(); }, 20.0))
            << "the view's window was never shown";
        input->click ({ 3, 3 });
    }

    std::unique_ptr<FramedEditor> editor;
    std::unique_ptr<ViewInput> input;     // made after the editor, gone before it
};

TEST_P (EditorKeys, EachKeyTheEditorDoesNotUseReachesTheHostOnceAndNeverComesBack)
{
    const auto& keysCase = GetParam();
    // Every key, after the click on the editor's background.
    std::vector<HostKey> expected;
    for (const auto& key : typedKeys)
    {
        input->type (key.keySym, Mods (key.modifiers));
        if (! (key.editorShortcut && keysCase.usesShortcuts))
            expected.push_back ({ key.keySym, Mods (key.modifiers) });
    }

    const auto& keys = editor->getKeysReceived();
    ASSERT_TRUE (FramedEditor::runLoopUntil ([&] { return keys.size() >= expected.size(); }, 20.0))
        << "keys that reached the host: " << describe (keys) << ", expected " << describe (expected);
    ASSERT_TRUE (typeLastKeyAndWait (*editor, *input, (int) expected.size() * 2)) << "got " << describe (keys);
    expected.push_back (lastKey);

    // Each key once, in order; no lone modifier key, nothing a second time. Each arrived with its
    // release and nothing else: a key bounced between the windows would count again and again.
    EXPECT_TRUE (keys == expected) << "got " << describe (keys) << ", expected " << describe (expected);
    EXPECT_EQ (editor->getKeyEventsReceived(), (int) expected.size() * 2);
    // The host kept its own two keys' presses and passed back the rest.
    EXPECT_EQ (editor->getKeyEventsPassedToView(), (int) expected.size() * 2 - 2);

    EXPECT_EQ (input->viewTookFocus(), keysCase.takesFocus);
}

TEST_P (EditorKeys, AKeyTheHostPassesToTheViewIsNeverPassedBack)
{
    // The host's window had the keys (a socket with the focus passes on those it does not use),
    // the editor's shortcuts among them.
    for (const auto& key : typedKeys)
        editor->passKeyToView (key.keySym, Mods (key.modifiers));
    const auto passed = (int) std::size (typedKeys) * 2;
    EXPECT_EQ (editor->getKeyEventsPassedToView(), passed);

    const auto& keys = editor->getKeysReceived();
    ASSERT_TRUE (typeLastKeyAndWait (*editor, *input, 0)) << "got " << describe (keys);
    EXPECT_TRUE (keys == std::vector<HostKey> { lastKey }) << "got " << describe (keys);
    EXPECT_EQ (editor->getKeyEventsReceived(), 2);
}

INSTANTIATE_TEST_SUITE_P (AllBundles, EditorKeys, ::testing::ValuesIn (keysCases));
