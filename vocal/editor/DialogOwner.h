// Keeps the editor's own windows (the Save Preset window, the open-file window) above the window
// the editor lives in. In a host the editor is embedded in the host's window, so the window to stay
// above is found by walking up the X window tree; the window manager then keeps the dialog above
// it (WM_TRANSIENT_FOR) and treats it as a dialog. Nothing happens off X11 or off screen.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace DialogOwner
{
/** The X window of the top-level window that holds `component` on screen, through any windows it
    is embedded in (a host's XEmbed socket, the window manager's frame): the highest ancestor the
    window manager manages (it carries WM_STATE), else the child of the root window. 0 when the
    component is not on the desktop. */
unsigned long topLevelWindowOf (const juce::Component& component);

/** Marks `dialog` (a window on the desktop, best before it is shown) as a dialog transient for the
    top-level window of `owner`. False when either is not on the desktop or they share a window. */
bool keepAbove (juce::Component& dialog, const juce::Component& owner);
/** For a framework alert window with a text field: the field comes first in the focus order
    (the framework puts the buttons first, so the window would give the keyboard to a button and
    typing would go nowhere), the window becomes a dialog of `owner`'s window. Call before the
    window enters its modal state; call showWithFieldFocused after. */
void prepareTextDialog (juce::AlertWindow& dialog, juce::TextEditor& field, const juce::Component& owner);

/** Brings the window to the front and gives the field the keyboard; where the window manager
    hands the window the focus only later, the window passes it to the field then. The field
    selects its text when it takes the focus (the framework's alert windows ask for that), so
    typing replaces it and Return reaches the window's buttons. */
void showWithFieldFocused (juce::AlertWindow& dialog, juce::TextEditor& field);

/** Brings a window of the desktop to the front and asks for the keyboard: through the window
    manager where there is one, and by raising it directly where there is none. */
void bringToFront (juce::Component& window);
} // namespace DialogOwner
