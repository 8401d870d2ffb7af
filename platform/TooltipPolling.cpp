// Stopping and starting a tooltip window's polling (see TooltipPolling.h).
#include "platform/TooltipPolling.h"

namespace veltrane::platform
{
juce::Timer* timerOf (juce::Component& component)
{
    if (auto* timer = dynamic_cast<juce::Timer*> (&component))
        return timer;
    // A C-style cast is the one conversion the language allows to an inaccessible base.
    if (auto* tooltips = dynamic_cast<juce::TooltipWindow*> (&component))
        return (juce::Timer*) tooltips;
    return nullptr;
}

void listenToTheMouseEverywhere (juce::Component& component, bool listen)
{
    if (dynamic_cast<juce::TooltipWindow*> (&component) == nullptr)
        return;
    if (listen)
        juce::Desktop::getInstance().addGlobalMouseListener (&component);
    else
        juce::Desktop::getInstance().removeGlobalMouseListener (&component);
}

TooltipsWhileHovered::TooltipsWhileHovered (juce::TooltipWindow& tooltipWindow, juce::Component& hoverArea)
    : window (tooltipWindow), area (hoverArea)
{
    // A window made for a mouse that cannot hover polls nothing, and is left so.
    auto* timer = timerOf (window);
    polling = timer->isTimerRunning();
    intervalMs = timer->getTimerInterval();
}

void TooltipsWhileHovered::update()
{
    if (intervalMs <= 0)
        return;

    // The component under the mouse as the window's own mouse events left it (isMouseOver would
    // ask the display where the pointer is, on every tick).
    auto* underMouse = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    const auto wanted = (underMouse != nullptr && (underMouse == &area || area.isParentOf (underMouse))) || window.isVisible();
    if (wanted == polling)
        return;

    polling = wanted;
    auto* timer = timerOf (window);
    if (wanted)
        timer->startTimer (intervalMs);
    else
        timer->stopTimer();
    listenToTheMouseEverywhere (window, wanted);
}
} // namespace veltrane::platform
