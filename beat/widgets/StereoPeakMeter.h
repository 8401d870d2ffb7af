// The companions' two-channel level meter: one bar per channel from -60 to 0 dB with a held peak
// mark. The owner hands it one pair of levels per timer tick; the ballistics count ticks. It
// repaints only when a bar or a peak mark moved.
#pragma once

#include "beat/widgets/CompanionVariant.h"
#include "platform/RepaintOnChange.h"

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

class StereoPeakMeter : public juce::Component
{
public:
    static constexpr int holdTicks = 30;

    /** The beat plug-in's peak falls 1 dB per tick once its hold has run out, without a floor;
        the limiter's falls 0.5 dB per tick and rests at -60 dB. */
    explicit StereoPeakMeter (const juce::String& labelText, CompanionVariant variant = CompanionVariant::beat);

    /** One tick: levels in dB for the left and right bar; repaints when what it shows moved,
        and then returns true. */
    bool setLevels (float left, float right);

    juce::Rectangle<float> getLeftBarArea() const;
    juce::Rectangle<float> getRightBarArea() const;

    void paint (juce::Graphics&) override;
    void drawBar (juce::Graphics& g, juce::Rectangle<float> r, float level, float peak) const;

    juce::String label;
    float levelL = -60.0f, levelR = -60.0f;
    float peakL = -60.0f, peakR = -60.0f;
    int holdL = 0, holdR = 0;

private:
    void updateChannel (float level, float& current, float& peak, int& hold) const;
    float labelHeight() const;

    const CompanionVariant variant;
    /** Both bars' and both peak marks' heights on the scale, as paint draws them. */
    veltrane::platform::RepaintOnChange<std::array<int, 4>> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoPeakMeter)
};
