#include "ViewInput.h"

#include "StrictXHandlers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <optional>
#include <vector>

namespace veltrane::host
{
namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

/** The modifier keys to hold, in the order a hand (and xdotool) presses them: Alt pressed after
    Shift would be Meta. */
std::vector<KeySym> heldKeysFor (juce::ModifierKeys modifiers)
{
    std::vector<KeySym> keys;
    if (modifiers.isCtrlDown())
        keys.push_back (XK_Control_L);
    if (modifiers.isAltDown())
        keys.push_back (XK_Alt_L);
    if (modifiers.isShiftDown())
        keys.push_back (XK_Shift_L);
    return keys;
}

/** The window's parent, 0 for a child of the root or the root itself; nothing when the server
    cannot tell (the window is gone). */
std::optional<Window> parentOf (Display* d, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (d, window, &root, &parent, &children, &count) == 0)
        return std::nullopt;
    if (children != nullptr)
        XFree (children);
    return parent == root ? 0 : parent;
}

/** The window's ancestor that is a child of the root: the host's top-level window. */
Window topLevelOf (Display* d, Window window)
{
    for (;;)
    {
        const auto parent = parentOf (d, window);
        if (! parent || *parent == 0)
            return window;
        window = *parent;
    }
}

bool isInside (Display* d, Window window, Window ancestor)
{
    for (auto w = window; w != 0;)
    {
        if (w == ancestor)
            return true;
        const auto parent = parentOf (d, w);
        if (! parent)
            return false;
        w = *parent;
    }
    return false;
}
} // namespace

ViewInput::ViewInput (unsigned long hostWindow) : host (hostWindow)
{
    auto* d = openOwnDisplay();
    if (d == nullptr)
        return;
    display = d;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor) == False)
        return;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (d, (Window) host, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        if (count > 0)
            view = children[count - 1];
        XFree (children);
    }

    // Each client has its own event mask on a window: this one hears of the view's focus only.
    if (view != 0)
        XSelectInput (d, (Window) view, FocusChangeMask);
    XSync (d, False);
}

ViewInput::~ViewInput()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool ViewInput::isViewShown()
{
    if (! isValid())
        return false;
    XWindowAttributes attributes {};
    return XGetWindowAttributes (asDisplay (display), (Window) view, &attributes) != 0 && attributes.map_state == IsViewable;
}

void ViewInput::click (juce::Point<int> point)
{
    if (! isValid())
        return;

    auto* d = asDisplay (display);
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates (d, (Window) view, DefaultRootWindow (d), point.x, point.y, &rootX, &rootY, &child);

    for (const auto press : { true, false })
    {
        XEvent event {};
        auto& button = event.xbutton;
        button.type = press ? ButtonPress : ButtonRelease;
        button.display = d;
        button.window = (Window) view;
        button.root = DefaultRootWindow (d);
        button.time = CurrentTime;
        button.x = point.x;
        button.y = point.y;
        button.x_root = rootX;
        button.y_root = rootY;
        button.state = press ? 0 : Button1Mask;
        button.button = Button1;
        button.same_screen = True;
        XSendEvent (d, (Window) view, False, press ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XSync (d, False);
}

void ViewInput::type (unsigned long keySym, juce::ModifierKeys modifiers)
{
    if (! isValid())
        return;

    // Real key events, as a keyboard makes them: a socket and a plug-in tell them from the ones a
    // client sends. The server gives them to the focus window or, when the pointer is in a window
    // inside it, to that one. So the host's window comes to the front with the pointer in the view
    // and, unless the view (or another window inside the host's) holds the focus, takes the focus,
    // as a window manager gives a clicked window the focus. The server serves no one else
    // meanwhile: no other window comes between; the focus and the pointer are put back after.
    auto* d = asDisplay (display);
    XGrabServer (d);

    const auto top = topLevelOf (d, (Window) view);
    XRaiseWindow (d, top);

    Window focus = 0;
    int revert = 0;
    XGetInputFocus (d, &focus, &revert);
    XWindowAttributes attributes {};
    const auto viewable = XGetWindowAttributes (d, top, &attributes) != 0 && attributes.map_state == IsViewable;
    const auto keepFocus = ! viewable || (focus != None && focus != PointerRoot && isInside (d, focus, top));
    if (! keepFocus)
        XSetInputFocus (d, top, RevertToParent, CurrentTime);

    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    const auto pointerKnown = XQueryPointer (d, DefaultRootWindow (d), &root, &child, &rootX, &rootY, &x, &y, &mask) != False;
    XWarpPointer (d, None, (Window) view, 0, 0, 0, 0, 1, 1);

    const auto held = heldKeysFor (modifiers);
    for (const auto key : held)
        sendKey (true, key);
    sendKey (true, keySym);
    sendKey (false, keySym);
    for (auto key = held.rbegin(); key != held.rend(); ++key)
        sendKey (false, *key);

    if (pointerKnown)
        XWarpPointer (d, None, DefaultRootWindow (d), 0, 0, 0, 0, rootX, rootY);
    if (! keepFocus)
        XSetInputFocus (d, focus, revert, CurrentTime);
    XUngrabServer (d);
    XSync (d, False);
}

void ViewInput::sendKey (bool press, unsigned long keySym)
{
    auto* d = asDisplay (display);
    XTestFakeKeyEvent (d, XKeysymToKeycode (d, (KeySym) keySym), press ? True : False, CurrentTime);
}

bool ViewInput::viewTookFocus()
{
    if (! isValid())
        return false;

    auto* d = asDisplay (display);
    XSync (d, False);
    while (XPending (d) > 0)
    {
        XEvent event;
        XNextEvent (d, &event);
        // The window itself became the focus: not one of its ancestors, nor the pointer's place
        // below a focused ancestor.
        if (event.type == FocusIn && event.xfocus.window == (Window) view
            && (event.xfocus.detail == NotifyAncestor || event.xfocus.detail == NotifyInferior
                || event.xfocus.detail == NotifyNonlinear))
            focusTaken = true;
    }
    return focusTaken;
}

} // namespace veltrane::host
