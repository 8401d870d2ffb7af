// An editor whose window nobody can see stops its refresh timers. Some hosts only hide a closed
// plug-in window and keep its view attached: the editor is never told, and its meters, knobs and
// status would keep ticking (and the host's GUI thread repainting them) until the session closes.
// X sends a window no event when one of its ancestors is unmapped, so the editor's own native
// window is asked for its map state at a slow pace instead: mapped but not viewable (an ancestor is
// unmapped) means hidden. Then every running juce::Timer in the editor's component tree stops;
// when the window is viewable again they all start again and each ticks once at once, so what the
// editor shows is current the moment it resumes. A component with no window on the desktop (a test painting
// off-screen, an editor before a host attaches it) counts as seen: nothing pauses.
// An editor with a refresh timer of its own lets that timer do the checks while the window is
// seen (refreshTicked), so that it runs one timer, not two.
// Made for timers that run for their component's whole life (they are started again on resume);
// a component's Timer base must be public to be found.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace veltrane::platform
{
class HiddenEditorPause : private juce::Timer
{
public:
    /** How often the window's map state is asked for (4 times a second), hidden or not. */
    static constexpr int checkIntervalMs = 250;

    explicit HiddenEditorPause (juce::Component& editorToWatch);
    ~HiddenEditorPause() override;

    bool isPaused() const noexcept { return paused; }

    /** Called at each check while the editor is paused: work that must go on at a slow pace even
        when no one sees the window. */
    std::function<void()> whileHidden;

    /** Whether the component's native window is mapped but hidden by an unmapped ancestor. False
        without a window on the desktop or an X display. */
    static bool isWindowHidden (const juce::Component& component);

    /** Checks now instead of at the next slow check. */
    void checkNow();

    /** For an editor with a refresh timer of its own: call on each of its ticks, `tickMs` apart.
        While the window is seen the checks then ride on those ticks (one every checkIntervalMs)
        and the pause runs no timer of its own; while paused it checks on its own. */
    void refreshTicked (int tickMs);

    /** Whether the pause's own timer runs (while paused, or before any refresh tick came). */
    bool checksOnItsOwn() const noexcept { return isTimerRunning(); }

private:
    struct StoppedTimer
    {
        juce::Component::SafePointer<juce::Component> owner;
        juce::Timer* timer = nullptr;
        int intervalMs = 0;
    };

    void timerCallback() override { checkNow(); }
    void stopRunningTimers();
    void resume();

    juce::Component& editor;
    std::vector<StoppedTimer> stopped;
    bool paused = false;
    bool checkedOnOwnerTicks = false;
    int msSinceCheck = 0;

    JUCE_DECLARE_NON_COPYABLE (HiddenEditorPause)
};
} // namespace veltrane::platform
