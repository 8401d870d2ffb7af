// The content's tick: copies the processor's state into the widgets and panels, in a fixed order,
// without notifying anybody and without writing the processor.
#include "ScalableContent.h"

#include "vocal/processor/OrbelinProcessor.h"

#include <cmath>

namespace
{
juce::String tempoSourceText (TempoSource source)
{
    switch (source)
    {
        case TempoSource::beatPlugin:          return "Tessarel";
        case TempoSource::commandedBeatPlugin: return "Database";
        case TempoSource::host:
        case TempoSource::fallback:            break;
    }
    return "DAW";
}
} // namespace

void ScalableContent::refreshFromProcessor()
{
    // 1. The reference panel is never shown but kept current.
    referencePanel.refreshFromReference();

    // 2. - 3. The user's vocal (the drop zone repaints what changed; the record panel follows the
    // recording on its own ticks).
    if (processor.sourceProfile.valid)
    {
        dropZone.setFileInfo (processor.sourceProfile.name, true);
        const auto& stats = processor.sourceStats;
        if (stats.valid && std::isfinite (stats.p10) && std::isfinite (stats.p90))
        {
            dropZone.setLoudness (stats.p10, stats.p90);
        }
    }
    else
    {
        dropZone.setFileInfo ({}, false);
    }
    dropZone.setProgress (processor.sourcePreparation.load());

    // 4. The match can run with both profiles, an existing vocal file and no take under way.
    const auto& sourcePath = processor.sourceFilePath;
    const auto sourceFileUsable = sourcePath.isEmpty()
                               || (juce::File::isAbsolutePath (sourcePath) && juce::File (sourcePath).existsAsFile());
    controlPanel.pellarinButton.setEnabledState (processor.referenceProfile.valid && processor.sourceProfile.valid && sourceFileUsable
                                                 && ! processor.recordArmed.load() && ! processor.recording.load());

    // 5. - 6. Status and tempo.
    statusBar.setStatusText (processor.getStatusText(), StatusBarComponent::isBusyStatusType (processor.getStatusType()));
    const auto sourceText = tempoSourceText (processor.tempoSource.load());
    const auto tempo = (double) processor.currentTempo.load();
    statusBar.setTempoInfo (tempo, sourceText);

    // 7.
    if (mini)
        tempoLabel.setText (StatusBarComponent::formatTempo (tempo, sourceText), juce::dontSendNotification);

    // 8.
    controlPanel.refreshPreampState();

    // 9. The effect panels, then the hidden beat-gate panel.
    noiseGatePanel.syncFromProcessor();
    eqPanel.syncFromProcessor();
    deEsserPanel.syncFromProcessor();
    compressorPanel.syncFromProcessor();
    reverbPanel.syncFromProcessor();
    reverbPanel.updateEnablement();
    beatGatePanel.refreshFromProcessor();

    // 10.
    if (mini)
    {
        if (processor.reverb != nullptr)
        {
            if (auto* volume = processor.reverb->parameters.getParameter ("masterVolume"))
            {
                const auto db = volume->getValue() * 66.0f - 60.0f;
                if (db != miniReverbIndicator.valueDb)
                {
                    miniReverbIndicator.valueDb = db;
                    miniReverbIndicator.repaint();
                }
            }
        }

        // The host, a state load or a remote command may have switched the delay's automatic
        // mode: the AUTO button and the slider's meaning follow the delay.
        if (miniDelayAuto != processor.tempoDelay.isAutoMode())
        {
            miniDelayAuto = processor.tempoDelay.isAutoMode();
            showMiniDelayMode();
        }

        miniDelaySlider.setValue (miniDelayAuto ? processor.tempoDelay.getAutoSensitivity()
                                                : processor.tempoDelay.getCurrentLevel());
        miniDelaySlider.setNoteIndex (processor.tempoDelay.getNoteIndex());

        refreshMiniWidgets (false);

        if (miniPresetCombo.getSelectedId() != controlPanel.presetCombo.getSelectedId())
            miniPresetCombo.setSelectedId (controlPanel.presetCombo.getSelectedId(), juce::dontSendNotification);
        if (miniReverbCombo.getSelectedId() != reverbPanel.presetCombo.getSelectedId())
            miniReverbCombo.setSelectedId (reverbPanel.presetCombo.getSelectedId(), juce::dontSendNotification);
    }
    else
    {
        // 11.
        expandButton.setVisible (true);
    }
}

bool ScalableContent::refreshFrame()
{
    tooltipPolling.update();
    // Every part ticks, whatever the others did.
    bool moved = false;
    for (const auto partMoved : { recordPanel.tick(), statusBar.tick(), noiseGatePanel.grMeter.tick(),
                                  deEsserPanel.grMeter.tick(), compressorPanel.grMeter.tick(), reverbPanel.tick() })
        moved = moved || partMoved;
    return moved;
}

void ScalableContent::refreshMiniWidgets (bool highlightEachOwnTrigger)
{
    refreshDjFxAvailability();

    const auto& djFx = processor.djFx;
    const auto update = [] (DJFXButton& button, bool& field, bool value)
    {
        if (field == value)
            return;
        field = value;
        button.repaint();
    };

    update (tapeStopButton, tapeStopButton.active, djFx.isTapeStopPlaying());
    update (djFxEffectButton, djFxEffectButton.active, djFx.isEffectPlaying());

    // On entering the mini layout each trigger shows its own wait; on the tick either wait
    // highlights both, since both stand for "an effect is armed".
    const auto tapeStopWaits = djFx.isTapeStopPending();
    const auto effectWaits = djFx.isEffectPending();
    update (tapeStopButton, tapeStopButton.highlighted, highlightEachOwnTrigger ? tapeStopWaits : (tapeStopWaits || effectWaits));
    update (djFxEffectButton, djFxEffectButton.highlighted, highlightEachOwnTrigger ? effectWaits : (tapeStopWaits || effectWaits));

    selectDjFxPresetFromParameter();
}
