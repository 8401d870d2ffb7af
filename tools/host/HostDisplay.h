// This process's own connection to the X display server, as JUCE holds it for the host's windows.
#pragma once

namespace veltrane::host
{
/** Sends what the host's windows have asked of the display server (JUCE buffers its requests,
    such as the unmapping of a hidden window, until something flushes them) and waits until the
    server has done it, as a toolkit's main loop flushes at the end of each turn. */
void syncHostDisplay();

} // namespace veltrane::host
