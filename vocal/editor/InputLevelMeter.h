// The vertical meter beside the record button: the level of the plug-in's input, rising at once
// and falling smoothly, with a slowly falling peak line. The editor's refresh ticks move it; it
// repaints only when what it shows moved.
#pragma once

#include "platform/BlockActivity.h"
#include "platform/RepaintOnChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <tuple>

class InputLevelMeter : public juce::Component
{
public:
    /** `inputPeakDb`: the processor's input peak in dB, written by the audio thread. */
    explicit InputLevelMeter (const std::atomic<float>& inputPeakDb);

    /** One step of the ballistics with the current input peak; nothing while not showing.
        True when what it shows moved (and is repainted). */
    bool tick();
    /** One step of the ballistics with this input peak. */
    void advance (float inputDb);

    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak; }

    /** The bar's colour for a level: red above -3 dB, orange above -6, gold above -12, else green. */
    static juce::Colour barColourFor (float levelDb);

    /** Reads silence while the processor gets no blocks (the host stopped calling it). */
    void watchBlocks (const veltrane::platform::BlockActivity& activity) { blockWatch.watch (activity); }

    void paint (juce::Graphics& g) override;

private:
    /** The bar's and the peak line's heights and the bar's colour: what paint draws. */
    using Drawn = std::tuple<int, int, juce::uint32>;
    Drawn drawnState() const;

    const std::atomic<float>& inputPeakDb;
    float level = -60.0f, peak = -60.0f;
    veltrane::platform::BlockArrivalWatch blockWatch;
    veltrane::platform::RepaintOnChange<Drawn> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputLevelMeter)
};
