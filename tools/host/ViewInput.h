// A user's mouse and keyboard on a plug-in's view embedded in a host's window, sent as the X
// server delivers them: clicks go to the view's own window (the plug-in's, inside the host's),
// keys come from the server's own keyboard (XTest) with the pointer in the view, and what the view
// does with the keyboard focus is watched as any client may watch it. It has its own connection
// to the display, so it sees only what the server shows. Keys use the display's keyboard, focus
// and pointer: a test that types holds the display_windows lock.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane::host
{
class ViewInput
{
public:
    /** For the view inside `hostWindow` (an X window id); isValid() is false without a display
        (or its XTest extension) or when the host's window holds no view. */
    explicit ViewInput (unsigned long hostWindow);
    ~ViewInput();

    bool isValid() const noexcept { return display != nullptr && view != 0; }

    /** A left click (press and release) at a point of the view. */
    void click (juce::Point<int> point);

    /** A key (an X key sym) pressed and released while the modifier keys (shift, ctrl, alt) are
        held: each modifier key is pressed before it and released after it, all at once, with the
        host's window at the front and the pointer in the view. */
    void type (unsigned long keySym, juce::ModifierKeys modifiers = {});

    /** Whether the server shows the view's window: the plug-in maps it from its own thread, and
        keys typed before it is shown reach the host's window under it instead. */
    bool isViewShown();

    /** Whether the view's window itself has had the X keyboard focus since this was made. */
    bool viewTookFocus();

private:
    void sendKey (bool press, unsigned long keySym);

    void* display = nullptr;
    unsigned long host = 0, view = 0;
    bool focusTaken = false;

    JUCE_DECLARE_NON_COPYABLE (ViewInput)
};

} // namespace veltrane::host
