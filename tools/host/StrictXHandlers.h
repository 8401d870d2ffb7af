// The X error handling of our host, as strict as a GTK host's. Xlib calls one error handler for
// the whole process, whichever connection the error came on: a GTK host's ends the process on any
// X error it did not expect, so a plug-in's request that fails there takes the host down. Our
// host does the same, so that such a request fails our tests instead of a user's session. The
// host's own connections that may meet errors they expect (reading or poking other clients'
// windows, which may go away meanwhile) keep their errors to themselves.
#pragma once

struct _XDisplay;

namespace veltrane::host
{
/** The status a host process ends with when an X error reaches its handler. */
constexpr int xErrorStatus = 3;

/** Makes the process's X handlers a strict host's, and checks on later calls that they still
    are: an X error that reaches the process-wide handler, or a handler that something else put
    in place of ours, is reported on standard error and ends the process at once (_exit) with
    xErrorStatus. A lost X server is noted (displayWentAway) and left for the caller to end on its
    own thread, as a host's main loop does. */
void installStrictXHandlers();

/** True once the X server has gone away, as Xlib or the host's JUCE connection met it, or when
    the host's JUCE found no server to connect to (it went away after the caller's first look). */
bool displayWentAway();

/** Connects the host's JUCE to the display if it is not yet, and says whether it has a live
    connection: JUCE's windows and embedding components expect one and fail without it. */
bool hostDisplayOpen();

/** A connection of the host's own to a display (by default the current one; nullptr without it),
    closed with XCloseDisplay as any other: its X errors stay on it, and a lost server does not
    end the process through it. */
_XDisplay* openOwnDisplay (const char* displayName = nullptr);

} // namespace veltrane::host
