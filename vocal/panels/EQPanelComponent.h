// The equaliser's panel: the EQUALIZER and MOD switches laid over the corners of the curve display.
#pragma once

#include "vocal/editor/ModernToggle.h"
#include "vocal/panels/ParametricEQDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OrbelinProcessor;

class EQPanelComponent : public juce::Component
{
public:
    explicit EQPanelComponent (OrbelinProcessor& processor);
    ~EQPanelComponent() override;

    /** Copies the switches' flags into the widgets and repaints the curve; notifies nobody. */
    void syncFromProcessor();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    OrbelinProcessor& processor;

public:
    ModernToggle eqToggle { "EQUALIZER" };
    ModernToggle modToggle { "MOD" };
    std::unique_ptr<ParametricEQDisplay> curveDisplay;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQPanelComponent)
};
