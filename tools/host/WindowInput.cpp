/*
 * Sends a left click to the deepest window under a point of a given X window, over a connection of
 * its own that is opened on the default display and closed before returning. The point is carried
 * down from the given window's coordinates into the target's, and a press and then a release go to
 * that target through XSendEvent. It returns false only when no display can be opened.
 */
#include "WindowInput.h"

#include <X11/Xlib.h>

namespace veltrane::host
{
bool clickWindow (unsigned long window, juce::Point<int> point)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    // Down to the deepest child window under the point, in that window's coordinates.
    auto target = (Window) window;
    int x = point.x, y = point.y;
    Window unused = 0;
    // Each pass asks which child of target holds the point (source and destination both target),
    // then moves the point into that child's coordinates; the loop stops when no child does.
    for (;;)
    {
        Window child = 0;
        int childX = 0, childY = 0;
        XTranslateCoordinates (display, target, target, x, y, &childX, &childY, &child);
        if (child == 0)
            break;
        XTranslateCoordinates (display, target, child, x, y, &childX, &childY, &unused);
        target = child;
        x = childX;
        y = childY;
    }

    int rootX = 0, rootY = 0;
    XTranslateCoordinates (display, target, DefaultRootWindow (display), x, y, &rootX, &rootY, &unused);

    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = target;
        event.xbutton.root = DefaultRootWindow (display);
        event.xbutton.subwindow = 0;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.x_root = rootX;
        event.xbutton.y_root = rootY;
        // The release carries Button1Mask because the button is down until then; the press carries
        // no button state.
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        XSendEvent (display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }

    XFlush (display);
    XCloseDisplay (display);
    return true;
}
} // namespace veltrane::host
