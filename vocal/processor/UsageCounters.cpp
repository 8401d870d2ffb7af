// Lock-free usage counting for the telemetry report.
#include "UsageCounters.h"

// An index below zero or at or past the knob count is dropped without a count; each counter stands
// alone, so a relaxed increment is enough.
void UsageCounters::countKnob (int parameterIndex) noexcept
{
    if (isEnabled() && juce::isPositiveAndBelow (parameterIndex, (int) knobCounts.size()))
        knobCounts[(size_t) parameterIndex].fetch_add (1, std::memory_order_relaxed);
}

void UsageCounters::addProcessingSeconds (double seconds) noexcept
{
    if (! isEnabled())
        return;

    auto current = processingSeconds.load (std::memory_order_relaxed);
    // A failed exchange reloads current with the stored sum, so the loop retries until this
    // addition lands on an unchanged value.
    while (! processingSeconds.compare_exchange_weak (current, current + seconds, std::memory_order_relaxed))
    {
    }
}

void UsageCounters::takeKnobCounts (std::map<juce::String, int>& table)
{
    // exchange reads and zeroes in one step, so a count added meanwhile goes into the next take
    // instead of being lost.
    for (size_t index = 0; index < knobCounts.size(); ++index)
        if (const auto count = knobCounts[index].exchange (0, std::memory_order_relaxed); count > 0)
            table[VocalParameterIds::all[index]] += count;
}

void UsageCounters::trackPresetUsage (const juce::String& presetName)
{
    if (! isEnabled())
        return;
    std::lock_guard<std::mutex> guard (presetLock);
    // operator[] inserts a zero count for a new name; that allocation is why this is kept off the
    // audio thread.
    ++presetCounts[presetName];
}

void UsageCounters::takePresetCounts (std::map<juce::String, int>& table)
{
    std::lock_guard<std::mutex> guard (presetLock);
    for (auto& [name, count] : presetCounts)
        table[name] += count;
    presetCounts.clear();
}
