#include "PanelTestSupport.h"

#include <X11/Xlib.h>

namespace
{
// A bare virtual display has no window manager, so the window-manager atoms that JUCE looks up
// (without creating them) when it opens a window do not exist and the window's set-up fails.
// Creating them once, before JUCE connects, is what a window manager would have done.
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (auto* display = XOpenDisplay (nullptr))
        {
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                      "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS",
                                      "_NET_WORKAREA", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                                      "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_CLOSE",
                                      "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE" })
                XInternAtom (display, name, False);
            XSync (display, False);
            // Kept open: a display with no client left may reset and forget its atoms.
        }
    }
};
const WindowManagerAtoms windowManagerAtoms;
} // namespace


namespace paneltest
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks, bool dragged)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, down, now, clicks, dragged);
}

void drag (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
{
    c.mouseDown (mouseAt (c, from, from));
    auto last = from;
    for (const auto& p : path)
    {
        c.mouseDrag (mouseAt (c, p, from, 1, true));
        last = p;
    }
    c.mouseUp (mouseAt (c, last, from, 1, last != from));
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    drag (c, from, { to });
}

void click (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseAt (c, at, at));
    c.mouseUp (mouseAt (c, at, at));
}

void doubleClick (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseAt (c, at, at));
    c.mouseUp (mouseAt (c, at, at));
    c.mouseDown (mouseAt (c, at, at, 2));
    c.mouseDoubleClick (mouseAt (c, at, at, 2));
    c.mouseUp (mouseAt (c, at, at, 2));
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

ShownOnDesktop::ShownOnDesktop (juce::Component& c) : component (c)
{
    component.setVisible (true);
    component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
}

ShownOnDesktop::~ShownOnDesktop()
{
    component.removeFromDesktop();
}
} // namespace paneltest
