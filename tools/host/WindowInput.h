// Input for a window of another client, delivered through the display server as a user's would be:
// a test host clicks into a plug-in's editor embedded in its window.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace veltrane::host
{
/** A press and release of the left button at `point` of `window`, sent to its deepest child window
    there (an embedded editor's own window). False without a display. */
bool clickWindow (unsigned long window, juce::Point<int> point);
} // namespace veltrane::host
