// Delay and DJ effects panel.
#include "vocal/panels/DelayPanelComponent.h"

#include "platform/ShownInWindow.h"
#include "vocal/editor/MelisornLook.h"
#include "vocal/panels/PanelParameters.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/djfx/DjFxPresets.h"

#include <algorithm>
#include <cmath>

namespace
{
float gainToDb (float gain) noexcept
{
    return gain > 0.001f ? juce::jlimit (-60.0f, 0.0f, 20.0f * std::log10 (gain)) : -60.0f;
}
} // namespace

juce::String DelayPanelComponent::missingBeatPluginTooltip()
{
    return juce::String::fromUTF8 ("C\xe1\xba\xa7n c\xc3\xb3 VST Plugin Tessarel trong track nh\xe1\xba\xa1""c \xc4\x91\xe1\xbb\x83 ch\xe1\xba\xa1y DJ Vocal FX");
}

DelayPanelComponent::DelayPanelComponent (OrbelinProcessor& p)
    : processor (p)
{
    auto& tree = processor.parameters;
    isBeatPluginAlive = [this] { return processor.link.isBeatPluginAlive(); };

    for (auto* child : std::initializer_list<juce::Component*> { &delayToggle, &autoToggle, &noteSelector, &levelKnob,
                                                                  &tapeStopButton, &effectButton, &djPresetSelector })
        addAndMakeVisible (child);

    delayToggle.onToggle = [&tree] (bool on) { PanelParameters::setSwitch (tree, "delayEnabled", on); };

    autoToggle.onChange = [this, &tree] (bool on)
    {
        if (on)
        {
            levelBeforeAuto = processor.tempoDelay.getTargetLevel();
            setAutoMode (processor, true);
            PanelParameters::setPlain (tree, "delayGain", 0.0f);
        }
        else
        {
            // Leaving the automatic mode gives the delay back a level one can hear: the one it had
            // before the automatic mode (set to 0 on the way in), else the parameter's default.
            noteSelector.setNoteIndex (setAutoMode (processor, false));
            PanelParameters::setPlain (tree, "delayGain", levelBeforeAuto > 0.0f ? levelBeforeAuto : defaultDelayGain);
            levelBeforeAuto = -1.0f;
        }
        noteSelector.getComboBox().setEnabled (! on);
        levelKnob.setVolumeEnabled (! on);
        levelKnob.repaint();
    };

    noteSelector.onNoteChange = [&tree] (int note) { PanelParameters::setPlain (tree, "delayTime", (float) note); };

    levelKnob.onVolumeChange = [&tree] (float db)
    {
        PanelParameters::setPlain (tree, "delayGain", db > -59.0f ? std::pow (10.0f, db / 20.0f) : 0.0f);
    };
    levelKnob.onSensitivityChange = [&tree] (float x) { PanelParameters::setPlain (tree, "delayAutoSensitivity", x); };

    // The triggers only hand the request over; the audio thread starts the effect.
    tapeStopButton.onClick = [this] { processor.triggerTapeStop(); };
    effectButton.onClick = [this] { processor.triggerDjFxEffect(); };
    effectButton.showSelectedEffectOf (djPresetSelector);

    djPresetSelector.onChange = [this, &tree]
    {
        const auto index = djPresetSelector.getSelectedItemIndex();
        if (index >= 0)
            PanelParameters::setPlain (tree, "djfxPreset", (float) index);
        effectButton.repaint();
    };

    levelKnob.setVolumeRange (-60.0f, 0.0f, -60.0f);
    levelKnob.setSensitivityRange (0.0f, 1.0f, 0.39f);

    int id = 1;
    for (const auto& name : djFxPresetNames())
        djPresetSelector.addItem (name, id++);
}

int DelayPanelComponent::setAutoMode (OrbelinProcessor& processor, bool on)
{
    auto& tree = processor.parameters;
    // The note the automatic mode chose last goes to "delayTime" before the mode ends: leaving the
    // mode, the processor gives the delay the note of "delayTime".
    const auto note = juce::jlimit (0, TempoDelay::numNoteValues - 1, processor.tempoDelay.getNoteIndex());
    if (! on)
        PanelParameters::setPlain (tree, "delayTime", (float) note);
    PanelParameters::setSwitch (tree, "delayAutoMode", on);
    // An unchanged parameter reaches no listener: the delay's own flag and note are set as well,
    // in case something else (a DJ effect's hand-back, an earlier direct write) left them elsewhere.
    processor.tempoDelay.setAutoMode (on);
    if (! on)
        processor.tempoDelay.setNoteIndex (note);
    return note;
}

void DelayPanelComponent::syncFromProcessor()
{
    const auto& delay = processor.tempoDelay;
    const auto automatic = delay.isAutoMode();

    delayToggle.setState (delay.isEnabled());
    autoToggle.setState (automatic);

    noteSelector.setNoteIndex (delay.getNoteIndex());
    noteSelector.getComboBox().setEnabled (controlsEnabled && ! automatic);

    levelKnob.setVolume (gainToDb (automatic ? delay.getAutoModeLevel() : delay.getCurrentLevel()));
    levelKnob.setSensitivity (delay.getAutoSensitivity());
    levelKnob.setVolumeEnabled (controlsEnabled && ! automatic);
    levelKnob.setSensitivityEnabled (controlsEnabled);

    // Compared by item id: a preset index past the list (the parameter's default) shows no
    // selection, and must not count as a change on every tick.
    const auto preset = PanelParameters::plainValue (processor.parameters, "djfxPreset", 0.0f);
    const auto id = djPresetSelector.getItemId ((int) preset);
    if (id != djPresetSelector.getSelectedId())
    {
        djPresetSelector.setSelectedId (id, juce::dontSendNotification);
        effectButton.repaint();
    }
}

void DelayPanelComponent::setControlsEnabled (bool on)
{
    // Set on every editor tick, after syncFromProcessor: each control takes the one state both
    // agree on (the note list and the level follow the automatic mode too, the DJ controls the
    // beat plug-in's presence), so that nothing flips, and repaints, on every tick.
    controlsEnabled = on;
    const auto automatic = processor.tempoDelay.isAutoMode();
    delayToggle.setEnabled (on);
    autoToggle.setToggleEnabled (on);
    noteSelector.getComboBox().setEnabled (on && ! automatic);
    levelKnob.setVolumeEnabled (on && ! automatic);
    levelKnob.setSensitivityEnabled (on);
    showDjControlsEnabled();
}

void DelayPanelComponent::showDjControlsEnabled()
{
    const auto on = controlsEnabled && djControlsEnabled;
    for (auto* button : { &tapeStopButton, &effectButton })
        if (button->enabled != on)
        {
            button->enabled = on;
            button->repaint();
        }
    djPresetSelector.setEnabled (on);
}

void DelayPanelComponent::setDjControlsEnabled (bool on, const juce::String& tooltip)
{
    djControlsEnabled = on;
    for (auto* button : { &tapeStopButton, &effectButton })
        button->setTooltip (tooltip);
    djPresetSelector.setTooltip (tooltip);
    showDjControlsEnabled();
}

bool DelayPanelComponent::tick()
{
    if (! veltrane::platform::isShownInWindow (*this))
        return false;

    const auto& engine = processor.djFx;
    const auto tapeStopPlaying = engine.isTapeStopPlaying();
    const auto effectPlaying = engine.isEffectPlaying();

    bool changed = false;
    auto update = [&changed] (DJFXButton& button, bool& flag, bool value)
    {
        if (flag != value)
        {
            flag = value;
            button.repaint();
            changed = true;
        }
    };
    update (tapeStopButton, tapeStopButton.active, tapeStopPlaying);
    update (effectButton, effectButton.active, effectPlaying);
    update (tapeStopButton, tapeStopButton.highlighted, engine.isTapeStopPending() && ! tapeStopPlaying);
    update (effectButton, effectButton.highlighted, engine.isEffectPending() && ! effectPlaying);

    if (isBeatPluginAlive && isBeatPluginAlive())
    {
        beatPluginMissingTicks = 0;
        if (! djControlsEnabled)
        {
            setDjControlsEnabled (true, {});
            changed = true;
        }
        return changed;
    }

    ++beatPluginMissingTicks;
    if (beatPluginMissingTicks >= ticksBeforeDisabling && djControlsEnabled)
    {
        setDjControlsEnabled (false, missingBeatPluginTooltip());
        changed = true;
    }
    return changed;
}

void DelayPanelComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto c = (w - 95) / 2;
    delayToggle.setBounds (-2, 4, c - 10, 36);
    autoToggle.setBounds (-2, 44, c - 10, 36);
    noteSelector.setBounds (-2, 84, c - 10, 22);
    levelKnob.setBounds (c - 5, (h - 125) / 2 - 10, 95, 125);
    tapeStopButton.setBounds (w - 107, 4, 99, 39);
    effectButton.setBounds (w - 107, 47, 99, 39);
    djPresetSelector.setBounds (w - 107, 90, 99, 22);
}

void DelayPanelComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (juce::Colour (0xff252529));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 6.0f, 1.0f);

    const auto x = w - 118.0f;
    g.setColour (juce::Colour (0xff151518));
    g.fillRoundedRectangle (x + 1.0f, 1.0f, 116.0f, std::max (0.0f, h - 2.0f), 5.0f);
    if (h - 8.0f > 0.0f)
    {
        g.setColour (juce::Colour (0xff303035));
        g.fillRect ((float) (int) x, 4.0f, 1.0f, h - 8.0f);
    }
}

