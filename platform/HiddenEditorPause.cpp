// Pauses an editor's timers while its window is hidden (see HiddenEditorPause.h). Uses JUCE's own
// X11 connection and its lazily loaded X11 functions, so the plug-in does not link libX11 itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/HiddenEditorPause.h"

#include "platform/TooltipPolling.h"

#include <algorithm>

namespace veltrane::platform
{
namespace
{
template <typename Visit>
void forEachComponent (juce::Component& component, Visit&& visit)
{
    visit (component);
    for (auto* child : component.getChildren())
        forEachComponent (*child, visit);
}
} // namespace

HiddenEditorPause::HiddenEditorPause (juce::Component& editorToWatch) : editor (editorToWatch)
{
    startTimer (checkIntervalMs);
}

HiddenEditorPause::~HiddenEditorPause()
{
    stopTimer();
}

void HiddenEditorPause::refreshTicked (int tickMs)
{
    if (! checkedOnOwnerTicks)
    {
        checkedOnOwnerTicks = true;
        if (! paused)
            stopTimer();
    }

    msSinceCheck += tickMs;
    if (msSinceCheck >= checkIntervalMs)
    {
        msSinceCheck = 0;
        checkNow();
    }
}

bool HiddenEditorPause::isWindowHidden (const juce::Component& component)
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (window == 0 || display == nullptr)
        return false;

    XWindowAttributes attributes {};
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) == 0)
        return false;
    // IsUnmapped is the window's own choice (JUCE unmaps a component it hides): not a hidden host window.
    return attributes.map_state == IsUnviewable;
#else
    juce::ignoreUnused (component);
    return false;
#endif
}

void HiddenEditorPause::checkNow()
{
    if (! isWindowHidden (editor))
    {
        if (paused)
            resume();
        return;
    }

    // Components made while hidden (a rebuilt panel) started their timers: those stop too.
    const auto wasPaused = paused;
    paused = true;
    stopRunningTimers();
    if (! wasPaused && checkedOnOwnerTicks)
        startTimer (checkIntervalMs);
    else if (wasPaused && whileHidden)
        whileHidden();
}

void HiddenEditorPause::stopRunningTimers()
{
    forEachComponent (editor, [this] (juce::Component& component)
    {
        auto* timer = timerOf (component);
        if (timer == nullptr || ! timer->isTimerRunning())
            return;
        const auto known = std::any_of (stopped.begin(), stopped.end(), [timer] (const StoppedTimer& s) { return s.timer == timer; });
        if (! known)
            stopped.push_back ({ &component, timer, timer->getTimerInterval() });
        timer->stopTimer();
        listenToTheMouseEverywhere (component, false);
    });
}

void HiddenEditorPause::resume()
{
    paused = false;
    msSinceCheck = 0;
    if (checkedOnOwnerTicks)
        stopTimer();

    auto toStart = std::move (stopped);
    stopped.clear();

    for (auto& entry : toStart)
        if (entry.owner != nullptr && ! entry.timer->isTimerRunning())
        {
            entry.timer->startTimer (entry.intervalMs);
            listenToTheMouseEverywhere (*entry.owner, true);
        }

    // One tick each at once: the editor shows the present, not what it showed when it was hidden.
    // A tick may delete components (a rebuilt panel), so each owner is looked at again first.
    for (auto& entry : toStart)
        if (entry.owner != nullptr)
            entry.timer->timerCallback();
}
} // namespace veltrane::platform
