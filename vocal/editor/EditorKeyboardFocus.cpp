#include "EditorKeyboardFocus.h"

EditorKeyboardFocus::EditorKeyboardFocus (juce::Component& e) : editor (e)
{
    editor.addMouseListener (this, true);
}

EditorKeyboardFocus::~EditorKeyboardFocus()
{
    editor.removeMouseListener (this);
}

bool EditorKeyboardFocus::takesTyping (const juce::Component& component)
{
    const auto* field = dynamic_cast<const juce::TextEditor*> (&component);
    return field != nullptr && ! field->isReadOnly();
}

void EditorKeyboardFocus::mouseUp (const juce::MouseEvent&)
{
    // After the click, not at the press: a button that loses the focus while pressed forgets the
    // press where the pointer's place is not known for sure, and its click would be lost.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && focused != &editor && editor.isParentOf (focused) && ! takesTyping (*focused))
        editor.grabKeyboardFocus();
}
