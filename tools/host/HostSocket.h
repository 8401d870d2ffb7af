// The host's socket: the X window a plug-in's view is embedded into, made inside the host's window
// through a connection of its own, as a GTK host's socket is its own window. Keys the view passes
// to its host's window arrive here, and the socket passes back to the view every one the host does
// not use (all but the space bar and Ctrl+S, which it keeps as a DAW's shortcuts), releases included,
// as Ardour's GTK socket does: a view that passed them on again would throw keys back and forth for
// ever, which the counts here show. A socket that gives the view its own allocation also resizes
// the view's window to it, as GtkSocket does. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace veltrane::host
{
/** A key event that reached the host's window: the key (its X key sym, unshifted) and the
    modifier keys held. */
struct HostKey
{
    unsigned long keySym = 0;
    juce::ModifierKeys modifiers;

    bool operator== (const HostKey& other) const { return keySym == other.keySym && modifiers == other.modifiers; }
    juce::String describe() const;
};

class HostSocket
{
public:
    /** A socket of `size` at the top left of `hostWindow` (an X window id); isValid() is false
        without a display. With `allocatesView` the view's window gets the socket's size whenever
        that changes, and once after it appears (GtkSocket's first allocation). */
    HostSocket (unsigned long hostWindow, juce::Point<int> size, bool allocatesView);
    ~HostSocket();

    bool isValid() const noexcept { return display != nullptr && socket != 0; }

    /** The socket's X window: the parent a view is attached to. */
    unsigned long getWindow() const noexcept { return socket; }

    /** The socket's size follows the host's window. */
    void setSize (juce::Point<int> size);

    /** The size of the view's own X window as the display server has it (none before it exists). */
    juce::Point<int> getViewWindowSize();

    /** Before the view is removed: nothing more is sent to its window, which is about to go. */
    void forgetView();

    /** The host passes a key of its own to the view (press and release, as a socket with the
        keyboard focus sends the keys its window does not use). */
    void passKeyToView (unsigned long keySym, juce::ModifierKeys modifiers);

    /** The key presses that reached the host's window from the view, in order. */
    const std::vector<HostKey>& getKeysReceived() const noexcept { return keysReceived; }
    /** Every key event (presses and releases) that reached the host's window from the view. */
    int getKeyEventsReceived() const noexcept { return keyEventsReceived; }
    /** Every key event the socket passed to the view, its own and those it passed back. */
    int getKeyEventsPassedToView() const noexcept { return keyEventsPassedToView; }

    /** A view that keeps passing keys back would keep the two windows busy for ever: past this
        many key events the socket stops passing any to the view, and the counts tell. */
    static constexpr int maxKeyEventsPassedToView = 200;

    /** Reads what the display server sent the socket. Its connection's descriptor is watched by
        the message loop; this also takes events read meanwhile by the socket's own requests. */
    void serviceEvents();

private:
    void handleKey (const void* keyEvent);
    bool hostUses (bool press, unsigned long keySym, unsigned int state) const;
    void sendKeyToView (bool press, unsigned int keycode, unsigned int state, unsigned long time);
    void allocateView();

    void* display = nullptr;
    unsigned long socket = 0, view = 0;
    juce::Point<int> size, viewAllocation;
    bool allocatesView = false, servicing = false;
    std::vector<HostKey> keysReceived;
    int keyEventsReceived = 0, keyEventsPassedToView = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (HostSocket)
};

} // namespace veltrane::host
