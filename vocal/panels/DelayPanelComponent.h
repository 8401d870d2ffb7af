// The delay and DJ effects section inside the reverb panel: DELAY and AUTO switches, the note
// value, the VOL / SENS knob, the two DJ effect triggers and the DJ preset list. The DJ controls
// are switched off while no beat plug-in is linked, since the effects follow its beat.
#pragma once

#include "vocal/editor/DJFXButton.h"
#include "vocal/editor/ModernToggle.h"
#include "vocal/panels/DelayWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OrbelinProcessor;

class DelayPanelComponent : public juce::Component,
                            public juce::Timer
{
public:
    static constexpr int tickMilliseconds = 33;
    static constexpr int ticksBeforeDisabling = 3;
    static constexpr float defaultDelayGain = 0.39f;

    explicit DelayPanelComponent (OrbelinProcessor& processor);
    ~DelayPanelComponent() override;

    /** Switches the delay's automatic mode through its host parameter. Leaving it from the editor,
        the delay keeps the note the automatic mode chose last (the note list shows it), and
        "delayTime" takes that note too, so that the host, the sound and the list agree. Returns
        the kept note. */
    static int setAutoMode (OrbelinProcessor& processor, bool on);

    /** Copies the delay's state into the widgets without notifying anybody. */
    void syncFromProcessor();

    /** Enables or disables every control (the reverb panel does on mono tracks). */
    void setControlsEnabled (bool on);

    /** The editor stops the panel's timer first thing when it closes. */
    void stopRefreshTimer() { stopTimer(); }

    /** Lights the DJ buttons and follows the beat plug-in's presence; nothing while hidden. */
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The link's view of the beat plug-in; replaceable so the presence can be scripted. */
    std::function<bool()> isBeatPluginAlive;

    static juce::String missingBeatPluginTooltip();

private:
    void setDjControlsEnabled (bool on, const juce::String& tooltip);

    OrbelinProcessor& processor;

public:
    ModernToggle delayToggle { "DELAY" };
    DelayAutoToggle autoToggle;
    DelayNoteComboBox noteSelector;
    /** The note list itself (item id n + 1 is note n), for the editor's content. */
    juce::ComboBox& noteCombo = noteSelector.getComboBox();
    DelayDoubleKnob levelKnob;
    DJFXButton tapeStopButton { DJFXButton::tapeStop };
    DJFXButton effectButton { DJFXButton::effect };
    juce::ComboBox djPresetSelector;

    bool djControlsEnabled = true;
    int beatPluginMissingTicks = 0;

private:
    float levelBeforeAuto = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayPanelComponent)
};
