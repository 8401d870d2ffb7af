// The two narrow level meters at the reverb panel's edges: REV shows the level of what the reverb
// adds to the vocal, OUTPUT the level leaving the plug-in. The editor's refresh ticks (every 33 ms)
// poll the processor; each smooths in dB and repaints only when its bar moved.
#pragma once

#include "platform/BlockActivity.h"
#include "platform/RepaintOnChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

class LevelMeter : public juce::Component
{
public:
    static constexpr float floorDb = -60.0f;
    static constexpr float silenceDb = -100.0f;   // what the processor publishes for silence

    LevelMeter (OrbelinProcessor& processor, int labelMessage);

    float getLevelDb() const noexcept { return level; }
    int getLabelMessage() const noexcept { return labelMessage; }

    /** Height of the caption strip above the bar. */
    static float labelHeight (float meterHeight) noexcept { return meterHeight < 14.0f ? meterHeight : 14.0f; }

    /** False when the owner draws the caption itself, in a wider box than the meter's 16 units
        (a translated caption rarely fits above the bar); the strip above the bar stays free. */
    bool showsLabel = true;

    /** The level the meter moves toward, dB. */
    virtual float readSourceDb() const = 0;

    /** One polling step; does nothing while the meter is not showing. True when the bar moved
        (and is repainted). */
    bool tick();
    void paint (juce::Graphics&) override;

    /** Bar colour for a fraction of the -60 .. 0 dB scale. */
    static juce::Colour colourFor (float fraction) noexcept;

protected:
    OrbelinProcessor& processor;

private:
    int labelMessage;
    float level = floorDb;
    veltrane::platform::BlockArrivalWatch blockWatch;
    /** The bar's height on the scale, as paint draws it. */
    veltrane::platform::RepaintOnChange<int> shownBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

class ReverbOutputMeter : public LevelMeter
{
public:
    explicit ReverbOutputMeter (OrbelinProcessor& processor);
    float readSourceDb() const override;
};

class AudioOutputMeter : public LevelMeter
{
public:
    explicit AudioOutputMeter (OrbelinProcessor& processor);
    float readSourceDb() const override;
};
