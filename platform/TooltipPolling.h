// JUCE's tooltip window finds its tips by polling, for as long as it lives: its own timer looks
// for the component under the mouse eight times a second, and as a listener to the mouse
// everywhere it keeps the desktop asking the display where the mouse is ten times a second. An
// editor that nobody points at, or that a host keeps hidden, needs none of it: these stop that
// polling and start it again. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane::platform
{
/** The component's own timer, if it is one; JUCE's tooltip window's too, whose Timer base is
    private. */
juce::Timer* timerOf (juce::Component& component);

/** Adds or removes a tooltip window as a listener to the mouse everywhere (the desktop polls the
    mouse while it has such listeners); other components are left alone. */
void listenToTheMouseEverywhere (juce::Component& component, bool listen);

/** Lets a tooltip window poll only while the mouse is over the component its tips belong to, or
    while it shows a tip (it hides the tip itself once the mouse has left). */
class TooltipsWhileHovered
{
public:
    TooltipsWhileHovered (juce::TooltipWindow& window, juce::Component& hoverArea);

    /** On the owner's refresh ticks: starts or stops the polling as the mouse came or went. */
    void update();

    bool isPolling() const noexcept { return polling; }

private:
    juce::TooltipWindow& window;
    juce::Component& area;
    int intervalMs = 0;
    bool polling = false;

    JUCE_DECLARE_NON_COPYABLE (TooltipsWhileHovered)
};
} // namespace veltrane::platform
