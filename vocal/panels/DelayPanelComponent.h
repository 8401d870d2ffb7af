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

class DelayPanelComponent : public juce::Component
{
public:
    static constexpr int ticksBeforeDisabling = 3;
    static constexpr float defaultDelayGain = 0.39f;

    explicit DelayPanelComponent (OrbelinProcessor& processor);

    /** Switches the delay's automatic mode through its host parameter. Leaving it from the editor,
        the delay keeps the note the automatic mode chose last (the note list shows it), and
        "delayTime" takes that note too, so that the host, the sound and the list agree. Returns
        the kept note. */
    static int setAutoMode (OrbelinProcessor& processor, bool on);

    /** Copies the delay's state into the widgets without notifying anybody. */
    void syncFromProcessor();

    /** Enables or disables every control (the reverb panel does on mono tracks). */
    void setControlsEnabled (bool on);

    /** One of the editor's refresh ticks (every 33 ms): lights the DJ buttons and follows the beat
        plug-in's presence; nothing while hidden. True when a button changed. */
    bool tick();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The link's view of the beat plug-in; replaceable so the presence can be scripted. */
    std::function<bool()> isBeatPluginAlive;

    static juce::String missingBeatPluginTooltip();

private:
    void setDjControlsEnabled (bool on, const juce::String& tooltip);
    /** The DJ buttons and preset list take clicks while the controls are on (a stereo track) and
        the beat plug-in is there. */
    void showDjControlsEnabled();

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
    /** All controls on (the reverb panel switches them off on mono tracks). */
    bool controlsEnabled = true;
    float levelBeforeAuto = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayPanelComponent)
};
