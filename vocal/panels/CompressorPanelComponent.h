// The main compressor's panel ("VOCAL BOOST"): an on/off switch, six knobs and the gain reduction
// meter with its readout. Every control sets a parameter; every editor tick the panel reads the
// parameters back, so host automation and state loads show.
#pragma once

#include "vocal/editor/ModernToggle.h"
#include "vocal/panels/DynamicsKnobs.h"
#include "vocal/panels/GainReductionMeters.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

class CompressorPanelComponent : public juce::Component
{
public:
    explicit CompressorPanelComponent (OrbelinProcessor& processor);
    ~CompressorPanelComponent() override;

    /** Copies the parameters into the widgets without notifying anybody. */
    void syncFromProcessor();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buildKnobRow();

    OrbelinProcessor& processor;

public:
    ModernToggle enableToggle;
    CompressorKnob thresholdKnob { "Threshold", "dB" };
    CompressorKnob ratioKnob { "Ratio", ":1" };
    CompressorKnob attackKnob { "Attack", "ms" };
    CompressorKnob releaseKnob { "Release", "ms" };
    CompressorKnob inputKnob { "Input", "dB" };
    CompressorKnob makeupKnob { "Makeup", "dB" };
    GRMeterComponent grMeter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorPanelComponent)
};
