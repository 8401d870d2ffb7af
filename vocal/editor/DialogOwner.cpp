// Dialogs owned by the editor's top-level window (see DialogOwner.h). Uses JUCE's own X11
// connection and its lazily loaded X11 functions, so the plug-in does not link libX11 itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "vocal/editor/DialogOwner.h"

namespace DialogOwner
{
// Buttons get focus order 2 and the field gets 1, so focus traversal reaches the field before any
// button; children that are not buttons keep their order.
void prepareTextDialog (juce::AlertWindow& dialog, juce::TextEditor& field, const juce::Component& owner)
{
    for (auto* child : dialog.getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            child->setExplicitFocusOrder (2);
    field.setExplicitFocusOrder (1);
    field.setSelectAllWhenFocused (true);
    // Its result is not used: off X11, or while either window is not on the desktop, the dialog is
    // left as it is.
    keepAbove (dialog, owner);
}

void showWithFieldFocused (juce::AlertWindow& dialog, juce::TextEditor& field)
{
    // The window is raised first because toFront asks for the keyboard for the window itself; the
    // grab after it moves the keyboard to the field.
    bringToFront (dialog);
    field.grabKeyboardFocus();
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
::Window windowOf (const juce::Component& component)
{
    // On X11 the peer's native handle is the X window id; a component without a peer is not on the
    // desktop and yields 0.
    if (auto* peer = component.getPeer())
        return (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    return 0;
}

bool hasProperty (::Display* display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    auto* x = juce::X11Symbols::getInstance();
    // Reads at most one 32-bit unit of any type, only to learn whether the property exists; an
    // absent property reports type None.
    const auto status = x->xGetWindowProperty (display, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                                               &count, &remaining, &data);
    if (data != nullptr)
        x->xFree (data);
    return status == Success && type != None;
}
} // namespace

unsigned long topLevelWindowOf (const juce::Component& component)
{
    auto window = windowOf (component);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (window == 0 || display == nullptr)
        return 0;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // With True the atom is only looked up, not created: where WM_STATE was never made, no window
    // counts as managed and the walk ends at the root's child.
    const auto wmState = x->xInternAtom (display, "WM_STATE", True);
    ::Window managed = 0;

    // Up to the root: a host or window manager may hold the editor several windows deep.
    for (int depth = 0; depth < 64; ++depth)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (x->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return managed;
        if (children != nullptr)
            x->xFree (children);

        // Example: the editor's window sits in a host socket, inside the host window (with
        // WM_STATE), inside the manager's frame, which is a child of the root. The walk returns
        // the host window, or the frame when no window has WM_STATE.
        if (wmState != None && hasProperty (display, window, wmState))
            managed = window;
        if (parent == 0 || parent == root)
            return managed != 0 ? managed : window;
        window = parent;
    }
    // After more than 64 levels this is the highest managed window seen, or 0.
    return managed;
}

bool keepAbove (juce::Component& dialog, const juce::Component& owner)
{
    const auto dialogWindow = windowOf (dialog);
    const auto ownerWindow = (::Window) topLevelWindowOf (owner);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    // A window that is its own top-level window is not made transient for itself.
    if (dialogWindow == 0 || ownerWindow == 0 || dialogWindow == ownerWindow || display == nullptr)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    x->xChangeProperty (display, dialogWindow, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (&ownerWindow), 1);

    const auto windowType = x->xInternAtom (display, "_NET_WM_WINDOW_TYPE", False);
    const auto dialogType = x->xInternAtom (display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    if (windowType != None && dialogType != None)
        x->xChangeProperty (display, dialogWindow, windowType, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&dialogType), 1);
    // Sends the queued requests now, so the manager sees the new properties without waiting for
    // other traffic.
    x->xFlush (display);
    return true;
}
void bringToFront (juce::Component& window)
{
    // The framework only asks a window manager to activate the window.
    window.toFront (true);
    const auto handle = windowOf (window);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    // A hidden window is left alone, since mapping it would show it.
    if (handle == 0 || display == nullptr || ! window.isVisible())
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xMapRaised (display, handle);
    juce::X11Symbols::getInstance()->xFlush (display);
}
#else
// Off X11 there is no window tree to walk or mark.
unsigned long topLevelWindowOf (const juce::Component&) { return 0; }
bool keepAbove (juce::Component&, const juce::Component&) { return false; }
void bringToFront (juce::Component& window) { window.toFront (true); }
#endif
} // namespace DialogOwner
