// The two status lines the beat plug-in's editor shows: the tempo detection and the automatic
// gain. Read on the message thread while the audio thread writes the fields, each on its own.
#include "beat/TessarelProcessor.h"
#include "beat/TempoReadouts.h"

juce::String TessarelProcessor::getTempoStatusText() const
{
    const auto& detector = tempoDetector;
    const auto mode = detector.mode.load (std::memory_order_relaxed);
    if (mode == TempoDetector::fromDaw)
        return "Host";
    if (mode != TempoDetector::autoDetect)
        return "Manual";
    if (! detector.signalActive.load (std::memory_order_relaxed))
        return "Waiting...";

    // The detector's own interval ring belongs to the audio thread: read the count it left.
    const auto intervals = detector.recentIntervalCount.load (std::memory_order_relaxed);
    switch (detector.state.load (std::memory_order_relaxed))
    {
        case TempoState::Accumulating:
            if (intervals < 1)
                return "Detecting...";
            return "Accumulating [" + juce::String (intervals) + "]";
        case TempoState::Calibrating:
            return "Calibrating " + juce::String (detector.calibGoodBars.load (std::memory_order_relaxed)) + "/4 ("
                   + juce::String ((int) (latestBarRatio (detector) * 100.0f)) + "%)";
        case TempoState::Locked:
            return "LOCKED " + juce::String ((int) detector.bpmEstimate.load (std::memory_order_relaxed)) + " BPM";
    }
    return "Unknown";
}

juce::String TessarelProcessor::getAutoGainText() const
{
    if (! autoGainOn.load (std::memory_order_relaxed))
        return "Auto Gain: OFF";
    const auto gain = autoGainDb.load (std::memory_order_relaxed);
    if (std::abs (gain) < 0.5f)
        return "Auto Gain: Balanced";
    if (gain > 0.0f)
        return "Auto Gain: +" + juce::String (gain, 1) + "dB";
    return "Auto Gain: " + juce::String (gain, 1) + "dB";
}
