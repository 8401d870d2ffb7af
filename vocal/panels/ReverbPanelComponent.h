// The reverb panel of the normal and expanded layouts; it contains the delay panel.
#pragma once

#include "DelayPanelComponent.h"

class OrbelinProcessor;

class ReverbPanelComponent : public juce::Component
{
public:
    explicit ReverbPanelComponent (OrbelinProcessor& processor);
    ~ReverbPanelComponent() override;

    /** Copies the internal reverb's level, mix and tempo sync and the delay's state. */
    void syncFromProcessor();
    /** Enables the child widgets section by section (every section enabled). */
    void updateEnablement();

    /** The reverb presets (text and id; choosing one loads it). */
    juce::ComboBox presetCombo;
    int getNumPresets() const { return presetCombo.getNumItems(); }
    juce::TextButton refreshButton;

    /** The level the VOLUME knob shows, in dB. */
    float getVolumeDb() const noexcept { return volumeDb; }

    DelayPanelComponent delayPanel;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    OrbelinProcessor& processor;
    float volumeDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPanelComponent)
};
