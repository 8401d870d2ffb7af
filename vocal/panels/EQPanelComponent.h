// The equaliser's panel of the expanded layout.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

class EQPanelComponent : public juce::Component
{
public:
    explicit EQPanelComponent (OrbelinProcessor& processor);
    ~EQPanelComponent() override;

    /** Copies the block's settings and enable flag into the widgets without notifying anybody. */
    void syncFromProcessor();

    void paint (juce::Graphics& g) override;

private:
    OrbelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQPanelComponent)
};
