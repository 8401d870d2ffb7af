#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "StrictXHandlers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

// Last: Xlib's internal header (the per-connection error hook, the connection's lock) defines
// macros that clash with other headers' names.
#include <X11/Xlibint.h>

namespace veltrane::host
{
namespace
{
std::atomic<bool> serverGone { false };

void writeLine (const char* text, int length)
{
    for (int written = 0; written < length;)
    {
        const auto n = ::write (STDERR_FILENO, text + written, (size_t) (length - written));
        if (n <= 0)
            return;
        written += (int) n;
    }
}

[[noreturn]] void endProcess (const char* what)
{
    char line[512];
    const auto length = std::snprintf (line, sizeof (line), "vsthost: %s: a host as strict as a GTK host ends here\n", what);
    writeLine (line, juce::jlimit (0, (int) sizeof (line) - 1, length));
    // Whatever thread met the error, no static destructor may run under the others.
    ::_exit (xErrorStatus);
}

int reportXError (Display* display, XErrorEvent* event)
{
    char name[128] = {};
    XGetErrorText (display, event->error_code, name, (int) sizeof (name) - 1);
    char what[384];
    std::snprintf (what, sizeof (what), "X error %s (code %d) from request %d.%d on 0x%lx", name, (int) event->error_code,
                   (int) event->request_code, (int) event->minor_code, (unsigned long) event->resourceid);
    endProcess (what);
}

int noteServerGone (Display*)
{
    if (! serverGone.exchange (true))
    {
        static const char text[] = "vsthost: the X server has gone away\n";
        writeLine (text, (int) sizeof (text) - 1);
    }
    // Returning leaves the connection to its exit handler: the host's connections (JUCE's, and
    // those of openOwnDisplay) keep the process alive, and the caller ends it on its own thread.
    return 0;
}

Bool keepError (Display*, XErrorEvent*, xError*)
{
    return False;
}

// After the I/O error handler has returned: Xlib gave up the connection's own lock and gave this
// thread the user lock for good, for a process about to exit. Both are put back as the
// interrupted call holds them, and the process goes on.
void keepProcessAlive (Display* display, void*)
{
    XUnlockDisplay (display);
    LockDisplay (display);
}
} // namespace

void installStrictXHandlers()
{
    static std::atomic<bool> installed { false };
    const auto previousError = XSetErrorHandler (reportXError);
    const auto previousIOError = XSetIOErrorHandler (noteServerGone);
    if (installed.exchange (true))
    {
        if (previousError != reportXError)
            endProcess ("the process's X error handler was replaced (by a plug-in?)");
        if (previousIOError != noteServerGone)
            endProcess ("the process's X I/O error handler was replaced (by a plug-in?)");
    }
}

bool displayWentAway()
{
    if (serverGone)
        return true;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && (windowSystem->getDisplay() == nullptr || windowSystem->isDisplayLost());
}

bool hostDisplayOpen()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem->getDisplay() != nullptr && ! windowSystem->isDisplayLost();
}

_XDisplay* openOwnDisplay (const char* displayName)
{
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return nullptr;
    for (int code = 1; code < 256; ++code)
        XESetWireToError (display, code, keepError);
    XSetIOErrorExitHandler (display, keepProcessAlive, nullptr);
    return display;
}

} // namespace veltrane::host
