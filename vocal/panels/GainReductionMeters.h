// The gain-reduction meters of the gate, compressor and de-esser panels: on each of the editor's
// refresh ticks (every 33 ms) each polls the reduction its block publishes, smooths it and draws it
// as a bar hanging from the top, repainted only when the bar (or its read-out) moved.
#pragma once

#include "platform/BlockActivity.h"
#include "platform/RepaintOnChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class NoiseGate;
class Compressor;
class DeEsser;

class GainReductionMeter : public juce::Component
{
public:
    struct Style
    {
        float inputCapDb;                  // the published reduction is held to 0 .. this
        float fullScaleDb;                 // a full bar
        std::vector<float> scaleLinesDb;
        juce::Colour scaleLineColour;
        bool numericReadout = false;
    };

    GainReductionMeter (std::function<float()> readReductionDb, Style style);

    float getDisplayDb() const noexcept { return displayDb; }

    /** Takes the block's reduction as 0 while the processor gets no blocks (the host stopped
        calling it), so that the meter falls to rest instead of holding the last block's value. */
    void watchBlocks (const veltrane::platform::BlockActivity& activity) { blockWatch.watch (activity); }

    /** One polling step; does nothing while the meter is not showing. True when the bar or its
        read-out moved (and is repainted). */
    bool tick();
    void paint (juce::Graphics&) override;

    /** The printed reduction: "-3.3" for 3.26 dB with one decimal, "0.0" where it shows as zero. */
    static juce::String readoutText (float reductionDb, int decimals);

    /** The fill colour for a fraction of full scale. */
    virtual juce::Colour fillColourFor (float fraction) const = 0;
    virtual juce::String labelText() const { return "GR"; }

private:
    /** The bar's height and the read-out's text: what paint draws. */
    struct Drawn
    {
        int bar;
        juce::String readout;
        bool operator== (const Drawn& other) const { return bar == other.bar && readout == other.readout; }
    };
    Drawn drawnState() const;
    float shownDb() const noexcept;
    juce::String readoutText() const;

    std::function<float()> readReduction;
    Style style;
    float displayDb = 0.0f;
    veltrane::platform::BlockArrivalWatch blockWatch;
    veltrane::platform::RepaintOnChange<Drawn> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};

class NoiseGateGRMeter : public GainReductionMeter
{
public:
    explicit NoiseGateGRMeter (NoiseGate& source);
    static Style meterStyle();
    juce::Colour fillColourFor (float fraction) const override;
};

class DeEsserGRMeter : public GainReductionMeter
{
public:
    explicit DeEsserGRMeter (DeEsser& source);
    static Style meterStyle();
    juce::Colour fillColourFor (float fraction) const override;
};

/** The compressor's meter, which also prints the reduction. */
class GRMeterComponent : public GainReductionMeter
{
public:
    explicit GRMeterComponent (Compressor& source);
    static Style meterStyle();
    juce::Colour fillColourFor (float fraction) const override;
    juce::String labelText() const override;
};
