// The built bundles' editors embedded in our host's window, clicked and typed into as the X server
// delivers a user's input. A click leaves the host the keyboard focus unless the editor answers
// keys of its own (Melisorn's shortcuts), and every key an editor does not use reaches the host's
// window, modifiers included: a DAW's space bar and its Ctrl+S work with any editor clicked. A
// shortcut's key stays with the editor.
#include "tests/support/HostTestHelpers.h"
#include "tools/host/FramedEditor.h"
#include "tools/host/ViewInput.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

using veltrane::host::FramedEditor;
using veltrane::host::ViewInput;

namespace
{
struct KeysCase
{
    const char* name;
    bool takesFocus;          // the editor answers keys of its own
    bool usesShiftUp;         // Shift+Up is one of its shortcuts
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

juce::String describe (const std::vector<juce::KeyPress>& keys)
{
    juce::StringArray texts;
    for (const auto& key : keys)
        texts.add (key.getTextDescription());
    return "[" + texts.joinIntoString (", ") + "]";
}
} // namespace

class EditorKeys : public ::testing::TestWithParam<KeysCase>
{
};

TEST_P (EditorKeys, AClickLeavesTheHostItsKeysAndUnusedKeysReachIt)
{
    const auto& keysCase = GetParam();
    juce::String error;
    auto editor = FramedEditor::open (veltrane::host::bundlePath (keysCase.name), { 60, 60 }, error);
    ASSERT_NE (editor, nullptr) << error;

    ViewInput input (editor->getWindowHandle());
    ASSERT_TRUE (input.isValid());

    // A click on the editor's background, then a shortcut of Melisorn's, the host's save and its
    // transport key; the last one arriving shows that everything before it was handled.
    input.click ({ 3, 3 });
    input.type (XK_Up, juce::ModifierKeys::shiftModifier);
    input.type (XK_s, juce::ModifierKeys::ctrlModifier);
    input.type (XK_space);

    const auto& keys = editor->getKeysReceived();
    EXPECT_TRUE (FramedEditor::runLoopUntil ([&keys] { return ! keys.empty() && keys.back() == juce::KeyPress (juce::KeyPress::spaceKey); }, 20.0))
        << "keys that reached the host: " << describe (keys);

    std::vector<juce::KeyPress> expected;
    if (! keysCase.usesShiftUp)
        expected.push_back (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    expected.push_back (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
    expected.push_back (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_TRUE (keys == expected) << "got " << describe (keys) << ", expected " << describe (expected);

    EXPECT_EQ (input.viewTookFocus(), keysCase.takesFocus);
}

INSTANTIATE_TEST_SUITE_P (AllBundles, EditorKeys, ::testing::ValuesIn (keysCases));
