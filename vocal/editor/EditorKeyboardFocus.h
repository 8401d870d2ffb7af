// Where the keyboard focus stays inside an editor that answers keys of its own (the shortcuts):
// on the editor, or on a text field one types into. A widget that takes the focus when clicked (a
// button answers Return, a list box its arrows) hands it back to the editor once the click is
// done, so every key the editor does not use goes on to the host (the framework passes it to the
// host's window), and the shortcuts work wherever one clicked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class EditorKeyboardFocus final : private juce::MouseListener
{
public:
    explicit EditorKeyboardFocus (juce::Component& editor);
    ~EditorKeyboardFocus() override;

    /** A text field that takes typing (a read-only one does not). */
    static bool takesTyping (const juce::Component& component);

private:
    void mouseUp (const juce::MouseEvent&) override;

    juce::Component& editor;

    JUCE_DECLARE_NON_COPYABLE (EditorKeyboardFocus)
};
