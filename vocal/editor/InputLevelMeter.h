// The vertical meter beside the record button: the level of the plug-in's input, rising at once
// and falling smoothly, with a slowly falling peak line.
#pragma once

#include "platform/BlockActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class InputLevelMeter : public juce::Component,
                        public juce::Timer
{
public:
    /** `inputPeakDb`: the processor's input peak in dB, written by the audio thread. */
    explicit InputLevelMeter (const std::atomic<float>& inputPeakDb);
    ~InputLevelMeter() override;

    /** One step of the ballistics with the current input peak (what the 33 ms timer does). */
    void advance (float inputDb);

    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak; }

    /** The bar's colour for a level: red above -3 dB, orange above -6, gold above -12, else green. */
    static juce::Colour barColourFor (float levelDb);

    void stopRefreshTimer() { stopTimer(); }

    /** Reads silence while the processor gets no blocks (the host stopped calling it). */
    void watchBlocks (const veltrane::platform::BlockActivity& activity) { blockWatch.watch (activity); }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    const std::atomic<float>& inputPeakDb;
    float level = -60.0f, peak = -60.0f;
    veltrane::platform::BlockArrivalWatch blockWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputLevelMeter)
};
