// Whether a component is drawn in its window, found without asking the window system.
// juce::Component::isShowing() asks the window whether it is minimised, on Linux a request to the
// X server that waits for the answer: a host's GUI thread then sleeps and wakes once more for each
// widget that asks, on every refresh tick. A window the host hides or minimises is the hidden-window
// watch's business (HiddenEditorPause reads the window's map state and stops the ticks).
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane::platform
{
/** The component and all its parents are visible, up to one on the desktop: isShowing() without
    the question whether that window is minimised. */
inline bool isShownInWindow (const juce::Component& component)
{
    auto* c = &component;
    for (; c->getParentComponent() != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return c->isVisible() && c->isOnDesktop();
}
} // namespace veltrane::platform
