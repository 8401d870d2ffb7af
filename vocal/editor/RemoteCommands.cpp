/*
 * Turns text command lines and key presses into changes to the processor and the editor's panels.
 * execute compares each line case-sensitively with fixed words or "WORD:" prefixes, parses the
 * text after the first colon, clamps it and calls the matching processor or panel method,
 * returning false for any line it does not know. Saving or deleting beat-gate presets only marks
 * their lists stale, and finishBatch redraws the preset lists once for all the commands handled
 * before it. handleKey maps modifier and key combinations onto several of the same actions.
 */
#include "vocal/editor/RemoteCommands.h"

#include "link/LinkRecord.h"
#include "platform/TextNumbers.h"
#include "vocal/editor/ScalableContent.h"
#include "vocal/panels/DelayPanelComponent.h"
#include "vocal/panels/PanelParameters.h"
#include "vocal/panels/BeatGatePresets.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <cmath>
#include <utility>

namespace
{
/** The value of "WORD:value" lines (the text after the first colon). */
juce::String valueOf (const juce::String& line)
{
    // "DELAY_GAIN:-6" gives "-6"; a line without a colon gives an empty string.
    return line.fromFirstOccurrenceOf (":", false, false);
}

float reverbLevelForStep (int step)
{
    // Steps 1 to 5 choose fixed reverb levels in dB; step 0 and any step outside 1 to 5 give -60
    // dB.
    switch (step)
    {
        case 1: return -20.0f;
        case 2: return -8.0f;
        case 3: return 0.0f;
        case 4: return 3.0f;
        case 5: return 5.0f;
        default: return -60.0f;
    }
}

/** The delay's level for "DELAY_AUTO_OFF": -15 dB ("delayGain" holds it on its steps). */
const float delayManualLevel = juce::jlimit (0.0f, 1.0f, std::pow (10.0f, -0.75f));
} // namespace

RemoteCommands::RemoteCommands (OrbelinProcessor& p, ScalableContent& c) : processor (p), content (c) {}

int RemoteCommands::parseInteger (const juce::String& text)
{
    return veltrane::platform::parseLeadingInt (text.toRawUTF8());
}

std::optional<float> RemoteCommands::parseDecimal (const juce::String& text)
{
    // Text without a number gives 0, which is finite and accepted; only a non-finite result such
    // as "1e300", which overflows the float, yields nothing.
    const auto value = (float) text.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

bool RemoteCommands::beatPluginAlive() const
{
    return processor.link.isBeatPluginAlive();
}

void RemoteCommands::setDelayAuto (bool on)
{
    // As the delay panel's AUTO switch: through the parameters, so that the host sees the mode,
    // the note that leaving it keeps and the sensitivity or level the command sets, and the delay
    // uses what the host shows. An unchanged parameter reaches no listener: the delay takes the
    // parameter's value as well.
    DelayPanelComponent::setAutoMode (processor, on);
    auto& tree = processor.parameters;
    auto& delay = processor.tempoDelay;
    if (on)
    {
        PanelParameters::setPlain (tree, "delayAutoSensitivity", 0.2f);
        // The fallback 0.2 is used only when the parameter cannot be read.
        delay.setAutoSensitivity (PanelParameters::plainValue (tree, "delayAutoSensitivity", 0.2f));
    }
    else
    {
        PanelParameters::setPlain (tree, "delayGain", delayManualLevel);
        delay.setTargetLevel (PanelParameters::plainValue (tree, "delayGain", delayManualLevel));
    }
}

void RemoteCommands::setReverbLevel (float db)
{
    processor.setReverbMasterVolume (db);
    // The reverb panel shows the new level at once (its knob would otherwise wait for the tick).
    content.reverbPanel.syncFromProcessor();
}

void RemoteCommands::setParameter (const char* id, float plainValue)
{
    // An unknown id does nothing; the plain value is converted to the parameter's normalised 0 to
    // 1 range before the host is told.
    if (auto* parameter = processor.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void RemoteCommands::refreshBeatGate()
{
    content.beatGatePanel.refreshFromProcessor();
}

bool RemoteCommands::execute (const juce::String& line)
{
    auto& delay = processor.tempoDelay;
    auto& gate = processor.beatGate;
    const auto value = valueOf (line);
    const auto is = [&line] (const char* word) { return line == word; };
    const auto has = [&line] (const char* prefix) { return line.startsWith (prefix); };

    if (is ("DELAY_AUTO_OFF"))          { setDelayAuto (false); }
    else if (is ("DELAY_AUTO_ON"))      { setDelayAuto (true); }
    else if (has ("DELAY_GAIN:"))
    {
        // dB becomes a linear level: -6 dB gives 10^(-0.3), about 0.5; -100 dB or less gives
        // silence, and any positive dB is capped at 1.0.
        if (const auto db = parseDecimal (value))
            delay.setTargetLevel (*db <= -100.0f ? 0.0f : juce::jmin (std::pow (10.0f, *db / 20.0f), 1.0f));
    }
    else if (has ("DELAY_SENS:"))
    {
        if (const auto sensitivity = parseDecimal (value))
            delay.setAutoSensitivity (*sensitivity);
    }
    else if (has ("DELAY_NOTE:"))       { delay.setNoteIndex (juce::jlimit (0, 6, parseInteger (value))); }
    else if (has ("REVERB_VOL:"))       { setReverbLevel (reverbLevelForStep (parseInteger (value))); }
    else if (has ("REVERB_DB:"))
    {
        if (const auto db = parseDecimal (value))
            setReverbLevel (*db);
    }
    else if (is ("REVERB_UP") || is ("REVERB_DOWN"))
    {
        // Steps the reverb's current master volume by 1 dB, held to -60..6 dB: 5.5 dB plus one
        // gives 6; nothing happens without a reverb or that parameter.
        if (processor.reverb != nullptr)
            if (auto* volume = processor.reverb->parameters.getRawParameterValue ("masterVolume"))
                setReverbLevel (juce::jlimit (-60.0f, 6.0f, volume->load() + (is ("REVERB_UP") ? 1.0f : -1.0f)));
    }
    else if (has ("REVERB_PRESET:"))
    {
        // A name of only white space loads nothing.
        if (const auto name = value.trim(); name.isNotEmpty())
            processor.loadReverbPreset (name);
    }
    else if (is ("BEAT_VOL_UP"))        { processor.adjustBeatGain (1.0f); }
    else if (is ("BEAT_VOL_DOWN"))      { processor.adjustBeatGain (-1.0f); }
    else if (has ("BEAT_VOL:"))
    {
        if (const auto change = parseDecimal (value))
            processor.adjustBeatGain (*change);
    }
    else if (is ("BEAT_TEMPO_HOST"))    { processor.sendTempoCommand ((int) veltrane::TempoCommand::followHost); }
    else if (is ("BEAT_TEMPO_AUTO"))    { processor.sendTempoCommand ((int) veltrane::TempoCommand::detect); }
    else if (has ("BEAT_TEMPO_SET:"))
    {
        // A BPM outside 60..150 is ignored; text without a number parses as 0 and fails the range
        // too.
        if (const auto bpm = parseDecimal (value); bpm && *bpm >= 60.0f && *bpm <= 150.0f)
            processor.sendTempoBpm (*bpm);
    }
    else if (has ("BEAT_TEMPO:"))
    {
        // Only the commands the beat plug-in knows; "seed a BPM" comes with its BPM (BEAT_TEMPO_SET).
        const auto command = parseInteger (value);
        // Only values between the enum's none and detect entries are forwarded; anything else is
        // dropped.
        if (command >= (int) veltrane::TempoCommand::none && command <= (int) veltrane::TempoCommand::detect)
            processor.sendTempoCommand (command);
    }
    else if (is ("DJFX_TAPE_STOP"))     { if (beatPluginAlive()) processor.triggerTapeStop(); }
    else if (is ("DJFX_EFFECT"))        { if (beatPluginAlive()) processor.triggerDjFxEffect(); }
    else if (has ("DJFX_PRESET:"))      { setParameter ("djfxPreset", (float) juce::jlimit (0, 19, parseInteger (value))); }
    else if (is ("MINI_MODE_ON"))       { content.setMiniMode (true); }
    else if (is ("MINI_MODE_OFF"))      { content.setMiniMode (false); }
    else if (is ("MINI_MODE_TOGGLE"))   { content.setMiniMode (! content.isMini()); }
    else if (is ("RECORD_TOGGLE"))
    {
        // Stops when a take is armed or running, otherwise arms one.
        if (processor.recording.load() || processor.recordArmed.load())
            processor.stopRecording();
        else
            processor.armRecording();
    }
    else if (is ("PRESET_SAVE_CLICK"))
    {
        auto name = content.controlPanel.presetCombo.getText().trim();
        // An empty preset box saves under "My Vocal"; ListRefresh::later leaves the list update to
        // showSavedPresetsIfPending in finishBatch.
        content.controlPanel.saveUserPreset (name.isEmpty() ? juce::String ("My Vocal") : name, ControlPanelComponent::ListRefresh::later);
    }
    else if (has ("PRESET_SAVE:"))      { content.controlPanel.saveUserPreset (value.trim(), ControlPanelComponent::ListRefresh::later); }
    else if (has ("PRESET_LOAD:"))      { content.controlPanel.loadUserPresetByName (value.trim()); }
    else if (is ("MODULATOR_ON"))       { setParameter ("modulatorEnabled", 1.0f); }
    else if (is ("MODULATOR_OFF"))      { setParameter ("modulatorEnabled", 0.0f); }
    else if (is ("MODULATOR_TOGGLE"))   { setParameter ("modulatorEnabled", processor.modulatorEnabled.load() ? 0.0f : 1.0f); }
    else if (is ("BEAT_GATE_ON"))       { gate.setEnabled (true); refreshBeatGate(); }
    else if (is ("BEAT_GATE_OFF"))      { gate.setEnabled (false); refreshBeatGate(); }
    else if (is ("BEAT_GATE_TOGGLE"))   { gate.setEnabled (! gate.isEnabled()); refreshBeatGate(); }
    else if (has ("BEAT_GATE_PRESET:")) { generateBeatGatePattern (gate, juce::jlimit (0, 9, parseInteger (value))); refreshBeatGate(); }
    else if (has ("BEAT_GATE_DIV:"))    { gate.setDivision (juce::jlimit (0, 3, parseInteger (value))); refreshBeatGate(); }
    else if (has ("BEAT_GATE_MIX:"))
    {
        if (const auto mix = parseDecimal (value))
            gate.setMix (juce::jlimit (0.0f, 1.0f, *mix));
    }
    else if (has ("BEAT_GATE_STEPS:"))
    {
        juce::StringArray items;
        items.addTokens (value, ",", {});
        // "BEAT_GATE_STEPS:1,0,0.5" sets steps 0 to 2 and leaves the rest; items past numSteps are
        // ignored, and an item without a number sets its step to 0.
        for (int i = 0; i < juce::jmin (items.size(), (int) BeatGate::numSteps); ++i)
            if (const auto level = parseDecimal (items[i]))
                gate.setStep (i, juce::jlimit (0.0f, 1.0f, *level));
        refreshBeatGate();
    }
    else if (has ("BEAT_GATE_STEP:"))
    {
        // "BEAT_GATE_STEP:3:0.5" sets step 3 to 0.5; the index is clamped, so 99 sets the last
        // step, and a missing ":level" gives empty text that parses as 0 and sets the step to 0.
        const auto index = juce::jlimit (0, BeatGate::numSteps - 1, parseInteger (value.upToFirstOccurrenceOf (":", false, false)));
        const auto levelText = value.containsChar (':') ? value.fromFirstOccurrenceOf (":", false, false) : juce::String();
        if (const auto level = parseDecimal (levelText))
            gate.setStep (index, juce::jlimit (0.0f, 1.0f, *level));
        refreshBeatGate();
    }
    else if (has ("BEAT_GATE_SAVE:"))
    {
        // The panel learns the new name at once, while the list itself is redrawn in finishBatch.
        if (saveBeatGatePreset (gate, value.trim()))
        {
            content.beatGatePanel.presetSaved (value.trim());
            beatGateListStale = true;
        }
    }
    else if (has ("BEAT_GATE_LOAD:"))
    {
        if (loadBeatGatePreset (gate, value.trim()))
            refreshBeatGate();
    }
    else if (has ("BEAT_GATE_DELETE:"))
    {
        if (deleteBeatGatePreset (value.trim()))
        {
            content.beatGatePanel.presetDeleted (value.trim());
            beatGateListStale = true;
        }
    }
    else
    {
        // Unknown lines return false; every recognised one returns true, even when its value was
        // rejected and nothing changed.
        return false;
    }

    return true;
}

void RemoteCommands::finishBatch()
{
    content.controlPanel.showSavedPresetsIfPending();
    // std::exchange reads and clears the flag in one step, so the beat-gate preset list is redrawn
    // once per batch however many saves or deletes it held.
    if (std::exchange (beatGateListStale, false))
        content.beatGatePanel.showPresetNames();
}

bool RemoteCommands::handleKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool shift = mods.isShiftDown(), ctrl = mods.isCtrlDown(), alt = mods.isAltDown();
    const auto code = key.getKeyCode();
    // With Shift held, X11 reports the shifted character of a key ("!" for 1, "{" for [), so
    // both forms are taken.
    const auto isKey = [code] (juce::juce_wchar plain, juce::juce_wchar shifted)
    {
        return code == (int) plain || code == (int) shifted;
    };

    // Each modifier group returns false for a key it does not know, so no later group is tried for
    // that combination.
    if (shift && ! ctrl && ! alt)
    {
        if (code == juce::KeyPress::upKey)   { processor.adjustBeatGain (1.0f);  return true; }
        if (code == juce::KeyPress::downKey) { processor.adjustBeatGain (-1.0f); return true; }
        return false;
    }

    if (ctrl && alt && ! shift)
    {
        // Without Shift the bracket has no shifted form, so the same character is passed twice.
        if (isKey ('[', '[')) { processor.sendTempoCommand ((int) veltrane::TempoCommand::followHost); return true; }
        if (isKey (']', ']')) { processor.sendTempoCommand ((int) veltrane::TempoCommand::detect); return true; }
        return false;
    }

    if (ctrl && alt && shift)
    {
        // Ctrl+Alt+Shift with 0 to 5 gives the same levels as reverbLevelForStep's steps 0 to 5;
        // each shifted digit is the one the US layout produces.
        static constexpr juce::juce_wchar shiftedDigits[] = { ')', '!', '@', '#', '$', '%' };
        static constexpr float levels[] = { -60.0f, -20.0f, -8.0f, 0.0f, 3.0f, 5.0f };
        for (int digit = 0; digit < 6; ++digit)
        {
            if (isKey ((juce::juce_wchar) ('0' + digit), shiftedDigits[digit]))
            {
                setReverbLevel (levels[digit]);
                return true;
            }
        }
        if (isKey ('[', '{')) { setDelayAuto (false); return true; }
        if (isKey (']', '}')) { setDelayAuto (true);  return true; }
        return false;
    }

    if (! shift && ! ctrl && ! alt)
    {
        // With the beat plug-in not alive, Page Down and Page Up fall through to false and the key
        // is not consumed.
        if (code == juce::KeyPress::pageDownKey && beatPluginAlive()) { processor.triggerTapeStop(); return true; }
        if (code == juce::KeyPress::pageUpKey && beatPluginAlive())   { processor.triggerDjFxEffect(); return true; }
    }

    return false;
}
