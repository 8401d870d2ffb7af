// The noise gate's panel: on/off, automatic threshold and LEARN switches, six knobs and the gain
// reduction meter. Knobs and switches set the gate's parameters; every editor tick the panel reads
// the gate block back, so the match, RESET, state loads and the automatic threshold show.
#pragma once

#include "vocal/editor/ModernToggle.h"
#include "vocal/panels/DynamicsKnobs.h"
#include "vocal/panels/GainReductionMeters.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

class NoiseGatePanelNewComponent : public juce::Component
{
public:
    explicit NoiseGatePanelNewComponent (OrbelinProcessor& processor);
    ~NoiseGatePanelNewComponent() override;

    /** Copies the block's settings and enable flag into the widgets without notifying anybody. */
    void syncFromProcessor();

    /** Switches the gate's automatic threshold through its host parameter. Leaving it from the
        editor, the gate keeps the threshold the automatic mode gave it (the knob shows it), and
        "gateThreshold" takes that threshold too, so that the host, the knob and the sound agree. */
    static void setAutoThreshold (OrbelinProcessor& processor, bool on);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    OrbelinProcessor& processor;

public:
    ModernToggle gateToggle { "NOISE GATE" };
    ModernToggle autoToggle { "AUTO" };
    ModernToggle learnToggle { "LEARN" };
    NoiseGateKnob thresholdKnob { "Threshold", "dB" };
    NoiseGateKnob ratioKnob { "Ratio", ":1" };
    NoiseGateKnob attackKnob { "Attack", "ms" };
    NoiseGateKnob releaseKnob { "Release", "ms" };
    NoiseGateKnob holdKnob { "Hold", "ms" };
    NoiseGateKnob rangeKnob { "Range", "dB" };
    NoiseGateGRMeter grMeter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseGatePanelNewComponent)
};
