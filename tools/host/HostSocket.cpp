#include "HostSocket.h"

#include "StrictXHandlers.h"

#include <juce_events/juce_events.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace veltrane::host
{
namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

juce::ModifierKeys modifiersOf (unsigned int state)
{
    int flags = 0;
    if ((state & ShiftMask) != 0)
        flags |= juce::ModifierKeys::shiftModifier;
    if ((state & ControlMask) != 0)
        flags |= juce::ModifierKeys::ctrlModifier;
    if ((state & Mod1Mask) != 0)
        flags |= juce::ModifierKeys::altModifier;
    return juce::ModifierKeys (flags);
}

unsigned int stateOf (juce::ModifierKeys modifiers)
{
    return (modifiers.isShiftDown() ? (unsigned int) ShiftMask : 0u) | (modifiers.isCtrlDown() ? (unsigned int) ControlMask : 0u)
         | (modifiers.isAltDown() ? (unsigned int) Mod1Mask : 0u);
}

/** Magenta in the window's visual, a colour no editor draws: where the socket shows, the view
    does not cover it. */
unsigned long magentaFor (const XWindowAttributes& attributes)
{
    const auto* visual = attributes.visual;
    const auto all = attributes.depth >= 32 ? 0xffffffffUL : ((1UL << attributes.depth) - 1);
    return visual != nullptr && visual->green_mask != 0 ? all & ~visual->green_mask : 0;
}
} // namespace

juce::String HostKey::describe() const
{
    juce::String text;
    if (modifiers.isCtrlDown())
        text << "ctrl+";
    if (modifiers.isAltDown())
        text << "alt+";
    if (modifiers.isShiftDown())
        text << "shift+";
    const auto* name = XKeysymToString ((KeySym) keySym);
    return text + (name != nullptr ? juce::String (name) : juce::String::toHexString ((juce::int64) keySym));
}

HostSocket::HostSocket (unsigned long hostWindow, juce::Point<int> initialSize, bool allocates)
    : size (initialSize), allocatesView (allocates)
{
    // A connection of its own that keeps its errors, as a GTK socket traps the errors of what it
    // sends the view's window (which the plug-in may destroy at any moment).
    auto* d = openOwnDisplay();
    if (d == nullptr)
        return;
    display = d;

    XWindowAttributes host {};
    if (XGetWindowAttributes (d, (Window) hostWindow, &host) == 0)
        return;

    XSetWindowAttributes attributes {};
    attributes.background_pixel = magentaFor (host);
    attributes.border_pixel = 0;
    // The view's window is made and destroyed as our child; the socket's own end is heard too.
    attributes.event_mask = SubstructureNotifyMask | StructureNotifyMask;
    socket = XCreateWindow (d, (Window) hostWindow, 0, 0, (unsigned int) juce::jmax (1, size.x), (unsigned int) juce::jmax (1, size.y),
                            0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XMapWindow (d, socket);
    XSync (d, False);

    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (d), [this, stillAlive = alive] (int)
    {
        if (*stillAlive)
            serviceEvents();
    });
}

HostSocket::~HostSocket()
{
    *alive = false;
    if (display == nullptr)
        return;

    auto* d = asDisplay (display);
    juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (d));
    view = 0;
    XSync (d, False);
    serviceEvents();
    if (socket != 0)
        XDestroyWindow (d, socket);
    XSync (d, False);
    XCloseDisplay (d);
}

void HostSocket::setSize (juce::Point<int> newSize)
{
    size = newSize;
    if (! isValid())
        return;
    XResizeWindow (asDisplay (display), socket, (unsigned int) juce::jmax (1, size.x), (unsigned int) juce::jmax (1, size.y));
    if (allocatesView)
        allocateView();
    XSync (asDisplay (display), False);
    serviceEvents();
}

void HostSocket::allocateView()
{
    // GtkSocket resizes the view's window to its allocation whenever that changes, and once when
    // the window first appears (its last allocation is then none), whatever the socket has then.
    if (view == 0 || size == viewAllocation)
        return;
    XMoveResizeWindow (asDisplay (display), view, 0, 0, (unsigned int) juce::jmax (1, size.x), (unsigned int) juce::jmax (1, size.y));
    viewAllocation = size;
    XSync (asDisplay (display), False);
}

juce::Point<int> HostSocket::getViewWindowSize()
{
    serviceEvents();
    if (! isValid() || view == 0)
        return {};
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry (asDisplay (display), view, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {};
    return { (int) width, (int) height };
}

void HostSocket::forgetView()
{
    serviceEvents();
    view = 0;
    viewAllocation = {};
}

void HostSocket::passKeyToView (unsigned long keySym, juce::ModifierKeys modifiers)
{
    if (! isValid())
        return;
    const auto keycode = XKeysymToKeycode (asDisplay (display), (KeySym) keySym);
    const auto state = stateOf (modifiers);
    sendKeyToView (true, keycode, state, CurrentTime);
    sendKeyToView (false, keycode, state, CurrentTime);
    serviceEvents();
}

void HostSocket::serviceEvents()
{
    // Passing a key back reads further events meanwhile: one loop takes them all.
    if (display == nullptr || servicing)
        return;
    const juce::ScopedValueSetter<bool> once (servicing, true);

    auto* d = asDisplay (display);
    while (XPending (d) > 0)
    {
        XEvent event;
        XNextEvent (d, &event);
        switch (event.type)
        {
            case CreateNotify:
                if (event.xcreatewindow.parent == socket && view == 0)
                {
                    view = event.xcreatewindow.window;
                    viewAllocation = {};
                    // GtkSocket queues a resize when the window appears: the allocation comes on a
                    // later turn of the loop, with the size the socket has then.
                    if (allocatesView)
                        juce::MessageManager::callAsync ([this, stillAlive = alive]
                        {
                            if (*stillAlive && isValid())
                                allocateView();
                        });
                }
                break;

            case DestroyNotify:
                if (event.xdestroywindow.window == view)
                    view = 0;
                else if (event.xdestroywindow.window == socket)
                    socket = 0;
                break;

            case KeyPress:
            case KeyRelease:
                handleKey (&event.xkey);
                break;

            default:
                break;
        }
    }
}

void HostSocket::handleKey (const void* keyEvent)
{
    const auto& key = *static_cast<const XKeyEvent*> (keyEvent);
    const auto press = key.type == KeyPress;
    const auto keySym = (unsigned long) XkbKeycodeToKeysym (asDisplay (display), (KeyCode) key.keycode, 0, 0);

    ++keyEventsReceived;
    if (press)
        keysReceived.push_back ({ keySym, modifiersOf (key.state) });

    if (! hostUses (press, keySym, key.state))
        sendKeyToView (press, key.keycode, key.state, key.time);
}

bool HostSocket::hostUses (bool press, unsigned long keySym, unsigned int state) const
{
    // A DAW's transport key and its save, as bindings that act on presses; its GTK socket passes
    // the rest, releases included, on to the view.
    const auto ctrl = (state & ControlMask) != 0, alt = (state & Mod1Mask) != 0;
    return press && ((keySym == XK_space && ! ctrl && ! alt) || (keySym == XK_s && ctrl && ! alt));
}

void HostSocket::sendKeyToView (bool press, unsigned int keycode, unsigned int state, unsigned long time)
{
    if (view == 0 || keyEventsPassedToView >= maxKeyEventsPassedToView)
        return;
    ++keyEventsPassedToView;

    // As GtkSocket sends it: to the view's window, from nowhere in particular.
    auto* d = asDisplay (display);
    XEvent event {};
    auto& key = event.xkey;
    key.type = press ? KeyPress : KeyRelease;
    key.display = d;
    key.window = view;
    key.root = DefaultRootWindow (d);
    key.subwindow = None;
    key.time = time;
    key.state = state;
    key.keycode = keycode;
    key.same_screen = True;
    XSendEvent (d, view, False, NoEventMask, &event);
    XSync (d, False);
}

} // namespace veltrane::host
