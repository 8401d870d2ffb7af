#include "ViewInput.h"

#include "StrictXHandlers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <vector>

namespace veltrane::host
{
namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

/** The modifier keys to hold, each with its key and the state bit it sets. */
struct HeldKey
{
    KeySym sym;
    unsigned int mask;
};

std::vector<HeldKey> heldKeysFor (juce::ModifierKeys modifiers)
{
    std::vector<HeldKey> keys;
    if (modifiers.isShiftDown())
        keys.push_back ({ XK_Shift_L, ShiftMask });
    if (modifiers.isCtrlDown())
        keys.push_back ({ XK_Control_L, ControlMask });
    if (modifiers.isAltDown())
        keys.push_back ({ XK_Alt_L, Mod1Mask });
    return keys;
}
} // namespace

ViewInput::ViewInput (unsigned long hostWindow) : host (hostWindow)
{
    auto* d = openOwnDisplay();
    if (d == nullptr)
        return;
    display = d;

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

    const auto held = heldKeysFor (modifiers);
    unsigned int state = 0;
    for (const auto& key : held)
    {
        sendKey (true, key.sym, state);
        state |= key.mask;
    }

    sendKey (true, keySym, state);
    sendKey (false, keySym, state);

    for (auto key = held.rbegin(); key != held.rend(); ++key)
    {
        sendKey (false, key->sym, state);
        state &= ~key->mask;
    }
    XSync (asDisplay (display), False);
}

void ViewInput::sendKey (bool press, unsigned long keySym, unsigned int state)
{
    auto* d = asDisplay (display);
    XEvent event {};
    auto& key = event.xkey;
    key.type = press ? KeyPress : KeyRelease;
    key.display = d;
    key.window = (Window) view;
    key.root = DefaultRootWindow (d);
    key.time = CurrentTime;
    key.x = key.y = 1;
    key.state = state;
    key.keycode = XKeysymToKeycode (d, (KeySym) keySym);
    key.same_screen = True;
    XSendEvent (d, (Window) view, False, press ? KeyPressMask : KeyReleaseMask, &event);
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
