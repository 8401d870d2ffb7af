// Usage figures that the audio thread and the parameter listener collect for the telemetry report.
// Counting is lock-free and allocation-free so it can run on the host's audio thread; the report
// (on the message thread or its own thread) folds the counts into its table with takeKnobCounts.
#pragma once

#include "VocalParameterIds.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>

class UsageCounters
{
public:
    void setEnabled (bool shouldCount) noexcept { enabled.store (shouldCount); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }

    /** One knob interaction for the parameter at this layout index; any thread. */
    void countKnob (int parameterIndex) noexcept;

    /** Adds processed audio time; audio thread. */
    void addProcessingSeconds (double seconds) noexcept;
    double getProcessingSeconds() const noexcept { return processingSeconds.load(); }

    /** Moves the counts gathered since the last call into `table` (parameter ID → count) and
        zeroes them. */
    void takeKnobCounts (std::map<juce::String, int>& table);

    /** One use of a named preset (built-in reference "binary:<name>", user presets); not for
        the audio thread. Counted only while enabled. */
    void trackPresetUsage (const juce::String& presetName);

    /** Moves the preset counts gathered since the last call into `table` and clears them. */
    void takePresetCounts (std::map<juce::String, int>& table);

private:
    std::mutex presetLock;
    std::map<juce::String, int> presetCounts;
    std::atomic<bool> enabled { true };
    std::array<std::atomic<int>, VocalParameterIds::count> knobCounts {};
    std::atomic<double> processingSeconds { 0.0 };
};
