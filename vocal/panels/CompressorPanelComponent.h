// The compressor's panel of the expanded layout.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

class CompressorPanelComponent : public juce::Component
{
public:
    explicit CompressorPanelComponent (OrbelinProcessor& processor);
    ~CompressorPanelComponent() override;

    /** Copies the block's settings and enable flag into the widgets without notifying anybody. */
    void syncFromProcessor();

    void paint (juce::Graphics& g) override;

private:
    OrbelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorPanelComponent)
};
