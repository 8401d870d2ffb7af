// Drops files on an X window the way a file manager does (the XDND protocol), so that a plug-in's
// editor receives them through the display server as it would from the desktop.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace veltrane::host
{
/** Drops `files` on the window that lies under `pointInWindow` of `window` (an X window id; the
    deepest window there that takes drops), through a connection of its own to the display. The
    receiver's events are served by `pump` (run its event loop for a few milliseconds), which is
    called while waiting for its answers. True once the receiver has said it took the drop. */
bool dropFilesOnWindow (unsigned long window, juce::Point<int> pointInWindow, const juce::StringArray& files,
                        const std::function<void (int milliseconds)>& pump, juce::String& error);

} // namespace veltrane::host
