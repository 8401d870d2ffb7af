// The de-esser's panel: meter, DE-ESSER / WIDE / LISTEN switches, threshold and crossover knobs.
// The switches and the threshold set parameters; the crossover has no parameter and goes straight
// to the de-esser block, which hands it to the audio thread with its other settings.
#pragma once

#include "vocal/editor/ModernToggle.h"
#include "vocal/panels/DynamicsKnobs.h"
#include "vocal/panels/GainReductionMeters.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

class DeEsserPanelComponent : public juce::Component
{
public:
    explicit DeEsserPanelComponent (OrbelinProcessor& processor);
    ~DeEsserPanelComponent() override;

    /** Copies the parameters, and the crossover once the block holds one, into the widgets. */
    void syncFromProcessor();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    OrbelinProcessor& processor;

public:
    ModernToggle enableToggle { "DE-ESSER" };
    DeEsserGRMeter grMeter;
    DeEsserKnob thresholdKnob { "Threshold", "dB" };
    DeEsserKnob crossoverKnob { "Crossover", "Hz" };
    ModernToggle wideToggle { "WIDE" };
    ModernToggle listenToggle { "LISTEN" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeEsserPanelComponent)
};
