// The tempo delay's section of the reverb panel, with the DJ effect triggers.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

class DelayPanelComponent : public juce::Component,
                            private juce::Timer
{
public:
    explicit DelayPanelComponent (OrbelinProcessor& processor);
    ~DelayPanelComponent() override;

    /** Copies the delay's state into the widgets without notifying anybody. */
    void syncFromProcessor();

    /** The editor stops the panel's timer first thing when it closes. */
    void stopRefreshTimer() { stopTimer(); }

    /** The note list; item id n + 1 is note n (0 .. 6). */
    juce::ComboBox noteCombo;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    OrbelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayPanelComponent)
};
