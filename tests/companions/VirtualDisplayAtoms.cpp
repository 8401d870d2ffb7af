// A bare virtual display runs no window manager, so the window-manager atoms that JUCE looks up
// "if they exist" when it opens the display are missing, and putting a window on the desktop then
// fails with BadAtom. A desktop's window manager defines them; here the test process defines them
// itself before JUCE opens the display. The connection stays open for the life of the process:
// a virtual server that loses its last client resets and forgets every atom.
#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
bool defineWindowManagerAtoms()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;
    auto* connection = XOpenDisplay (nullptr);
    if (connection == nullptr)
        return false;
    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                            "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                            "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DIALOG" };
    for (auto* name : names)
        XInternAtom (connection, name, False);
    XSync (connection, False);
    return true;
}

[[maybe_unused]] const bool atomsDefined = defineWindowManagerAtoms();
} // namespace
