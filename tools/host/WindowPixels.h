// Reading a window's pixels back from the X display server, as a screenshot would. A plug-in's
// editor draws into its own X window (embedded into the host's), out of reach of the host's
// renderer, so the host reads the server; nothing else may lie over the window while it is read.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace veltrane::host
{
/** The window's pixels as the server shows them now (child windows included); invalid with
    `error` set when the display or the read fails. */
juce::Image readWindowPixels (unsigned long window, int width, int height, juce::String& error);

/** Raises the window, asks it and its children to paint again and reads it once they had a moment
    to do so, without waiting for the paint to settle: for windows whose meters keep moving. */
juce::Image readExposedWindowPixels (unsigned long window, int width, int height, juce::String& error,
                                     const std::function<void (int)>& runLoop);

/** Raises the window, asks it and its children to paint again and reads it until its paint has
    settled (two reads agree and it is not one colour all over), for at most about ten seconds
    of message loop. `runLoop` runs the caller's message loop for the given milliseconds. */
juce::Image readSettledWindowPixels (unsigned long window, int width, int height, juce::String& error,
                                     const std::function<void (int)>& runLoop);

/** The size of the current X display's default screen; empty when there is no display. A window
    is read back only where it lies on the screen, so a window to be read must fit on it. */
juce::Rectangle<int> displayArea();

} // namespace veltrane::host
