// What an open editor does while the tests watch it: which timers run in its component tree, and
// which areas it asks to be repainted. Header only; message thread only.
#pragma once

#include "platform/TooltipPolling.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace veltrane::test
{
/** Requests sent so far on JUCE's connection to the X server (0 without one). In a host a request
    that waits for its answer (isShowing() asks whether the window is minimised) wakes the host's
    GUI thread once more; an editor at rest should send next to none. In veltrane_gui_test_support. */
unsigned long xRequestsSent();

/** The components in the tree from `root` whose juce::Timer runs (JUCE's tooltip window's too). */
inline std::vector<juce::Component*> componentsWithRunningTimers (juce::Component& root)
{
    std::vector<juce::Component*> found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* timer = veltrane::platform::timerOf (c); timer != nullptr && timer->isTimerRunning())
            found.push_back (&c);
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return found;
}

/** Stands in as a component's cached image and records every area that it, or anything inside
    it, asks to be repainted, in the component's coordinates. It draws nothing: the component
    shows blank while it is installed (tests that read pixels do not install one). */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c) : component (c) {}

    /** Installs a recorder on `component`, which owns it from then on. */
    static RepaintRecorder& install (juce::Component& component)
    {
        auto* recorder = new RepaintRecorder (component);
        component.setCachedComponentImage (recorder);
        recorder->areas.clear();   // the component repaints itself whole as it takes the image
        return *recorder;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.push_back (component.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}

    /** The recorded areas that meet `area`. */
    int countMeeting (juce::Rectangle<int> area) const
    {
        int n = 0;
        for (const auto& a : areas)
            n += a.intersects (area) ? 1 : 0;
        return n;
    }

    std::vector<juce::Rectangle<int>> areas;

private:
    juce::Component& component;
};
} // namespace veltrane::test
