// The beat gate's panel: built and refreshed with the editor, never shown.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

class GrossBeatPanelComponent : public juce::Component
{
public:
    explicit GrossBeatPanelComponent (OrbelinProcessor& processor);
    ~GrossBeatPanelComponent() override;

    /** Shows the beat gate's enabled flag, division and steps. */
    void refreshFromProcessor();
    /** Refills the preset list from the beat-gate preset folder, keeping the text it shows. */
    void refreshUserPresetList();

    void paint (juce::Graphics& g) override;

private:
    OrbelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrossBeatPanelComponent)
};
