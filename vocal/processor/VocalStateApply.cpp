// Capture of the vocal processor's settings into a state snapshot, and application of a read
// state to the live blocks. A load acts on the blocks at once while the host may be playing, so
// the output mute is armed before anything changes; every block takes its settings through its
// own hand-over, which the audio thread adopts between two blocks.
#include "VocalStateApply.h"

#include "OrbelinProcessor.h"
#include "VocalParameterLayout.h"
#include "vocal/analysis/RecordStateFile.h"
#include "platform/StoredParameterValues.h"
#include "platform/XmlInputGuard.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Settings of the chain that neither the stream's fields nor a parameter hold (a match sets them),
// carried in the trailer under these IDs.
namespace hiddenIds
{
    constexpr const char* deEsserAttack = "#deEsserAttack";
    constexpr const char* deEsserRelease = "#deEsserRelease";
    constexpr const char* deEsserRatio = "#deEsserRatio";
    constexpr const char* deEsserMaxReduction = "#deEsserMaxReduction";
    constexpr const char* deEsserWideband = "#deEsserWideband";
    constexpr const char* deEsserListen = "#deEsserListen";
    constexpr const char* deEsserStereoLink = "#deEsserStereoLink";
    constexpr const char* preCompKnee = "#preCompKnee";
    constexpr const char* preCompAutoMakeup = "#preCompAutoMakeup";
    constexpr const char* compKnee = "#compKnee";
    constexpr const char* compAutoMakeup = "#compAutoMakeup";
    // Present in states whose parameter values were saved with the defaults of today's layout.
    constexpr const char* blockDefaults = "#blockDefaults";
}

bool isHiddenId (const juce::String& id) { return id.startsWithChar ('#'); }

std::optional<float> trailerValue (const VocalStateReading& r, const char* id)
{
    if (r.hasTrailer)
        for (const auto& [entryId, value] : r.values.trailerValues)
            if (entryId == id)
                return value;
    return std::nullopt;
}

// A state saved by an earlier build holds an earlier default where the host showed that default
// while the block ran its own first setting, which today's default is: the block ran that.
float plainValueToApply (VocalStateApply::SavedDefaults savedWith, const juce::String& id, float plainValue,
                         const juce::RangedAudioParameter& parameter)
{
    if (savedWith == VocalStateApply::SavedDefaults::today)
        return plainValue;

    for (const auto& earlier : VocalParameterLayout::earlierDefaults)
        // Every such parameter's step is 0.1 or more: a thousandth tells the default's own value.
        if (id == VocalParameterIds::idOf (earlier.index) && std::abs (plainValue - earlier.plainValue) < 1.0e-3f)
            return parameter.convertFrom0to1 (parameter.getDefaultValue());

    return plainValue;
}

// One stored parameter value, from a state's trailer or a parameter tree saved beside a state. The
// reader passes only finite values; one outside its parameter's range is refused on its own (the
// parameter keeps its value) instead of being clamped to an end.
void applyParameterValue (OrbelinProcessor& p, const juce::String& id, double storedValue, VocalStateApply::SavedDefaults savedWith)
{
    if (auto* parameter = p.parameters.getParameter (id))
        if (veltrane::platform::isInParameterRange (*parameter, storedValue))
            p.setParameterNotifyingHost (id, parameter->convertTo0to1 (plainValueToApply (savedWith, id, (float) storedValue, *parameter)));
}

VocalStateApply::SavedDefaults savedDefaultsOf (const VocalStateReading& r)
{
    return trailerValue (r, hiddenIds::blockDefaults).has_value() ? VocalStateApply::SavedDefaults::today
                                                                  : VocalStateApply::SavedDefaults::earlier;
}

// The parameters go in before the stream's settings: the stream holds what no parameter shows
// (the match's curve and dynamics), and those win where both speak for the same setting.
void applyParameterValues (OrbelinProcessor& p, const VocalStateReading& r, VocalStateApply::SavedDefaults savedWith)
{
    for (const auto& [id, storedValue] : r.values.trailerValues)
        if (! isHiddenId (id))
            applyParameterValue (p, id, storedValue, savedWith);
}

void applyEqualiser (OrbelinProcessor& p, const VocalStateReading& r)
{
    const auto& s = r.values;

    for (int b = 0; b < r.bandsRead; ++b)
        p.matchEq.setBand (b, s.bands[(size_t) b]);

    if (! r.hasEqualiser)
        return;

    p.matchEq.setInputGain (s.eqInputGainDb);

    // Older streams never moved the gate's reference with the equaliser's input gain.
    if (r.form == VocalStateReading::Form::main)
        p.noiseGate.setReferenceGain (s.eqInputGainDb);

    p.matchEq.setBrightness (s.eqBrightnessDb);
    p.displayedBrightness.store (s.eqBrightnessDb);
    p.matchEq.setLowCutEnabled (s.lowCutEnabled);
    p.matchEq.setLowCutFrequency (s.lowCutHz);
}

void applyCompressor (Compressor& compressor, const VocalStateSnapshot::CompressorFields& c,
                      const VocalStateReading& r, const char* kneeId, const char* autoMakeupId)
{
    const auto current = compressor.getSettings();
    CompressorSettings settings;
    settings.thresholdDb = c.thresholdDb;
    settings.ratio = c.ratio;
    settings.attackMs = c.attackMs;
    settings.releaseMs = c.releaseMs;
    settings.inputGainDb = c.inputGainDb;
    settings.makeupGainDb = c.makeupGainDb;
    settings.enabled = c.enabled;
    settings.kneeDb = 0.0f;
    settings.autoMakeup = true;

    // With the trailer the automatic make-up came in with its parameter, unless the trailer
    // holds what the compressor really used.
    if (r.hasTrailer)
    {
        settings.kneeDb = juce::jlimit (0.0f, 24.0f, trailerValue (r, kneeId).value_or (current.kneeDb));
        const auto autoMakeup = trailerValue (r, autoMakeupId);
        settings.autoMakeup = autoMakeup.has_value() ? *autoMakeup > 0.5f : current.autoMakeup;
    }

    compressor.setSettings (settings);
    compressor.updateTimeConstants();
}

void applyDeEsser (DeEsser& deEsser, const VocalStateReading& r)
{
    const auto& s = r.values;
    auto settings = deEsser.getParameters();
    settings.bandLowerHz = s.deEsserBandLowerHz;
    settings.bandUpperHz = s.deEsserBandUpperHz;
    settings.frequencyHz = s.deEsserFrequencyHz;
    settings.thresholdDb = s.deEsserThresholdDb;
    settings.frequencyShown = s.deEsserFrequencyShown;
    settings.enabled = s.deEsserOwnEnabled;

    if (r.hasTrailer)
    {
        // The timing and strength came in with their parameters; what the de-esser really used
        // (a match sets its own) comes with the trailer.
        auto number = [&r] (const char* id, float current, float lo, float hi)
        {
            return juce::jlimit (lo, hi, trailerValue (r, id).value_or (current));
        };
        auto flag = [&r] (const char* id, bool current)
        {
            const auto value = trailerValue (r, id);
            return value.has_value() ? *value > 0.5f : current;
        };
        settings.attackMs = number (hiddenIds::deEsserAttack, settings.attackMs, DeEsser::minAttackMs, 50.0f);
        settings.releaseMs = number (hiddenIds::deEsserRelease, settings.releaseMs, DeEsser::minReleaseMs, 200.0f);
        settings.ratio = number (hiddenIds::deEsserRatio, settings.ratio, 1.0f, 20.0f);
        settings.maxReductionDb = number (hiddenIds::deEsserMaxReduction, settings.maxReductionDb, 0.0f, 24.0f);
        settings.wideband = flag (hiddenIds::deEsserWideband, settings.wideband);
        settings.listen = flag (hiddenIds::deEsserListen, settings.listen);
        settings.stereoLink = flag (hiddenIds::deEsserStereoLink, settings.stereoLink);
    }
    else
    {
        // Streams without the trailer hold no timing or strength: they load the house settings.
        settings.attackMs = 2.0f;
        settings.releaseMs = 39.0f;
        settings.ratio = 9.0f;
        settings.maxReductionDb = 12.0f;
        settings.wideband = false;
        settings.listen = false;
        settings.stereoLink = true;
    }
    deEsser.setParameters (settings);

    if (deEsser.isPrepared())
    {
        deEsser.updateFilterCoefficients();
        deEsser.updateEnvelopeCoefficients();
    }
}

void applyGate (NoiseGate& gate, const VocalStateSnapshot& s)
{
    auto settings = gate.getParameters();
    settings.thresholdDb = s.gateThresholdDb;
    settings.rangeDb = s.gateRangeDb;
    settings.ratio = s.gateRatio;
    settings.attackMs = s.gateAttackMs;
    settings.holdMs = s.gateHoldMs;
    settings.releaseMs = s.gateReleaseMs;
    settings.sidechainFilterEnabled = s.gateSidechainFilter;
    settings.sidechainHighPassHz = s.gateHighPassHz;
    settings.sidechainLowPassHz = s.gateLowPassHz;
    settings.autoThreshold = s.gateAutoThreshold;
    settings.enabled = true;
    settings.reservedLevel = -60.0f;
    settings.reservedFlag = 0;
    gate.setParameters (settings);
    gate.updateTiming();
    gate.setChainEnabled (s.gateEnabled);
}

// The reverb's state is the framework's binary XML; only text the framework's reader can take
// safely (valid UTF-8, bounded nesting) is handed on.
bool reverbStateIsSafeToParse (const juce::MemoryBlock& state)
{
    return veltrane::platform::isBinaryXmlSafeToParse (state.getData(), state.getSize());
}

void applyReverb (OrbelinProcessor& p, const VocalStateReading& r)
{
    if (r.hasReverbFlag)
        p.reverbEnabled.store (r.values.reverbEnabled);

    if (! r.hasReverbState || p.reverb == nullptr)
        return;

    // A state the reverb must not parse is treated like one it cannot read: ignored.
    const auto& state = r.values.reverbState;
    if (reverbStateIsSafeToParse (state))
        p.reverb->setStateInformation (state.getData(), (int) state.getSize());

    p.reverb->setParameterValue ("dryWet", 35.0f);
}

void applyDelay (TempoDelay& delay, const VocalStateReading& r)
{
    if (! r.hasDelay)
        return;

    const auto& s = r.values;
    delay.setEnabled (s.delayEnabled);
    delay.setAutoMode (s.delayAutoMode);
    delay.setNoteIndex (s.delayNoteIndex);
    delay.setTargetLevel (s.delayLevel);
    delay.setFeedback (s.delayFeedback);
    delay.setMix (s.delayMix);

    if (r.hasDelaySensitivity)
        delay.setAutoSensitivity (s.delaySensitivity);
}

void applyAir (AirCompensator& air, const VocalStateReading& r)
{
    const auto& s = r.values;

    if (r.hasAirEnabled)
        air.setEnabled (s.airEnabled);

    if (r.hasAirSettings)
    {
        air.setTargetLevel (s.airTargetDb);
        air.setSensitivity (s.airSensitivity);
        air.setMaxCompensation (s.airMaxCompensationDb);
    }
}

void setParameterPlain (OrbelinProcessor& p, const char* parameterId, float plainValue)
{
    if (auto* parameter = p.parameters.getParameter (parameterId))
        p.setParameterNotifyingHost (parameterId, parameter->convertTo0to1 (plainValue));
}

void applyModulator (OrbelinProcessor& p, const VocalStateSnapshot& s)
{
    p.modulatorEnabled.store (s.modulatorEnabled);
    p.setParameterNotifyingHost ("modulatorEnabled", s.modulatorEnabled ? 1.0f : 0.0f);

    auto& m = p.modulator;
    m.setRate (s.modulatorRate);
    m.setDepth (s.modulatorDepth);
    m.setDelay (s.modulatorDelay);
    m.setFeedback (s.modulatorFeedback);
    m.setCrossMix (s.modulatorCrossMix);
    m.setMix (s.modulatorMix);
    m.setOutput (s.modulatorOutputDb);
    m.setPhase (s.modulatorPhase);
    m.setLfoType (s.modulatorLfoType);
    m.setTape (s.modulatorTape);
    m.setFeedbackInvert (s.modulatorFeedbackInvert);
    m.setMixInvert (s.modulatorMixInvert);

    // The host shows the loaded modulator; each change also reaches the block through the routing.
    setParameterPlain (p, "modulatorRate", s.modulatorRate);
    setParameterPlain (p, "modulatorDepth", s.modulatorDepth);
    setParameterPlain (p, "modulatorDelay", s.modulatorDelay);
    setParameterPlain (p, "modulatorFeedback", s.modulatorFeedback);
    setParameterPlain (p, "modulatorCrossMix", s.modulatorCrossMix);
    setParameterPlain (p, "modulatorMix", s.modulatorMix);
    setParameterPlain (p, "modulatorOutput", s.modulatorOutputDb);
    setParameterPlain (p, "modulatorPhase", s.modulatorPhase);
    setParameterPlain (p, "modulatorLfoType", (float) s.modulatorLfoType);
    setParameterPlain (p, "modulatorTape", s.modulatorTape ? 1.0f : 0.0f);
    setParameterPlain (p, "modulatorFbInvert", s.modulatorFeedbackInvert ? 1.0f : 0.0f);
    setParameterPlain (p, "modulatorMixInvert", s.modulatorMixInvert ? 1.0f : 0.0f);
}

void applyBeatGate (BeatGate& gate, const VocalStateSnapshot& s)
{
    gate.setEnabled (s.beatGateEnabled);
    gate.setDivision (s.beatGateDivision);
    gate.setMix (s.beatGateMix);

    for (int step = 0; step < VocalStateSnapshot::numBeatGateSteps; ++step)
        gate.setStep (step, s.beatGateSteps[(size_t) step]);
}

void closeLoad (OrbelinProcessor& p)
{
    p.tempoDelay.requestReset();
    p.noiseGate.reset();
    p.preCompressor.reset();
    p.compressor.reset();
    p.matchEq.reset();
    p.deEsser.reset();

    p.noiseGate.setEnabled (p.noiseGate.isChainEnabled());
    p.preCompressor.setEnabled (p.preCompEnabled.load());
    p.deEsser.setEnabled (p.deEsserEnabled.load());
    p.compressor.setEnabled (p.compEnabled.load());
    p.setAirEnabled (p.air.isEnabled());

    if (auto* bypass = p.parameters.getRawParameterValue ("bypass"))
        p.bypassed.store (bypass->load() > 0.5f);
}
} // namespace

//==============================================================================
VocalStateSnapshot VocalStateApply::capture (OrbelinProcessor& p)
{
    VocalStateSnapshot s;

    s.bands = p.matchEq.getBands();
    s.eqInputGainDb = p.matchEq.getInputGain();
    s.eqBrightnessDb = p.matchEq.getBrightness();
    s.lowCutEnabled = p.matchEq.isLowCutEnabled();
    s.lowCutHz = p.matchEq.getLowCutFrequency();

    auto captureCompressor = [] (const Compressor& compressor, VocalStateSnapshot::CompressorFields& c)
    {
        const auto settings = compressor.getSettings();
        c.thresholdDb = settings.thresholdDb;
        c.ratio = settings.ratio;
        c.attackMs = settings.attackMs;
        c.releaseMs = settings.releaseMs;
        c.inputGainDb = settings.inputGainDb;
        c.makeupGainDb = settings.makeupGainDb;
        c.enabled = settings.enabled;
    };
    captureCompressor (p.preCompressor, s.preCompressor);
    captureCompressor (p.compressor, s.compressor);

    const auto deEsser = p.deEsser.getParameters();
    s.deEsserBandLowerHz = deEsser.bandLowerHz;
    s.deEsserBandUpperHz = deEsser.bandUpperHz;
    s.deEsserFrequencyHz = deEsser.frequencyHz;
    s.deEsserThresholdDb = deEsser.thresholdDb;
    s.deEsserFrequencyShown = deEsser.frequencyShown;
    s.deEsserOwnEnabled = deEsser.enabled;

    s.preCompEnabled = p.preCompEnabled.load();
    s.eqEnabled = p.eqEnabled.load();
    s.deEsserEnabled = p.deEsserEnabled.load();
    s.compEnabled = p.compEnabled.load();

    const auto gate = p.noiseGate.getParameters();
    s.gateThresholdDb = gate.thresholdDb;
    s.gateRangeDb = gate.rangeDb;
    s.gateRatio = gate.ratio;
    s.gateAttackMs = gate.attackMs;
    s.gateHoldMs = gate.holdMs;
    s.gateReleaseMs = gate.releaseMs;
    s.gateSidechainFilter = gate.sidechainFilterEnabled;
    s.gateHighPassHz = gate.sidechainHighPassHz;
    s.gateLowPassHz = gate.sidechainLowPassHz;
    s.gateAutoThreshold = gate.autoThreshold;
    s.gateEnabled = p.noiseGate.isChainEnabled();

    s.reverbEnabled = p.reverbEnabled.load();
    if (p.reverb != nullptr)
        p.reverb->getStateInformation (s.reverbState);

    s.delayEnabled = p.tempoDelay.isEnabled();
    s.delayAutoMode = p.tempoDelay.isAutoMode();
    s.delayNoteIndex = p.tempoDelay.getNoteIndex();
    s.delayLevel = p.tempoDelay.getCurrentLevel();
    s.delayFeedback = p.tempoDelay.getFeedback();
    s.delayMix = p.tempoDelay.getMix();
    s.delaySensitivity = p.tempoDelay.getAutoSensitivity();

    s.airEnabled = p.air.isEnabled();
    s.airTargetDb = p.air.getTargetLevel();
    s.airSensitivity = p.air.getSensitivity();
    s.airMaxCompensationDb = p.air.getMaxCompensation();

    s.editorWidth = p.savedEditorWidth.load();
    s.editorHeight = p.savedEditorHeight.load();
    s.miniMode = p.savedMiniMode.load();

    s.modulatorEnabled = p.modulatorEnabled.load();
    s.modulatorRate = p.modulator.getRate();
    s.modulatorDepth = p.modulator.getDepth();
    s.modulatorDelay = p.modulator.getDelay();
    s.modulatorFeedback = p.modulator.getFeedback();
    s.modulatorCrossMix = p.modulator.getCrossMix();
    s.modulatorMix = p.modulator.getMix();
    s.modulatorOutputDb = p.modulator.getOutput();
    s.modulatorPhase = p.modulator.getPhase();
    s.modulatorLfoType = p.modulator.getLfoType();
    s.modulatorTape = p.modulator.getTape();
    s.modulatorFeedbackInvert = p.modulator.getFeedbackInvert();
    s.modulatorMixInvert = p.modulator.getMixInvert();

    for (auto* id : VocalParameterIds::all)
        if (auto* value = p.parameters.getRawParameterValue (id))
            s.trailerValues.emplace_back (id, value->load());

    const auto preCompressor = p.preCompressor.getSettings();
    const auto compressor = p.compressor.getSettings();
    s.trailerValues.emplace_back (hiddenIds::deEsserAttack, deEsser.attackMs);
    s.trailerValues.emplace_back (hiddenIds::deEsserRelease, deEsser.releaseMs);
    s.trailerValues.emplace_back (hiddenIds::deEsserRatio, deEsser.ratio);
    s.trailerValues.emplace_back (hiddenIds::deEsserMaxReduction, deEsser.maxReductionDb);
    s.trailerValues.emplace_back (hiddenIds::deEsserWideband, deEsser.wideband ? 1.0f : 0.0f);
    s.trailerValues.emplace_back (hiddenIds::deEsserListen, deEsser.listen ? 1.0f : 0.0f);
    s.trailerValues.emplace_back (hiddenIds::deEsserStereoLink, deEsser.stereoLink ? 1.0f : 0.0f);
    s.trailerValues.emplace_back (hiddenIds::preCompKnee, preCompressor.kneeDb);
    s.trailerValues.emplace_back (hiddenIds::preCompAutoMakeup, preCompressor.autoMakeup ? 1.0f : 0.0f);
    s.trailerValues.emplace_back (hiddenIds::compKnee, compressor.kneeDb);
    s.trailerValues.emplace_back (hiddenIds::compAutoMakeup, compressor.autoMakeup ? 1.0f : 0.0f);
    s.trailerValues.emplace_back (hiddenIds::blockDefaults, 1.0f);

    s.beatGateEnabled = p.beatGate.isEnabled();
    s.beatGateDivision = p.beatGate.getDivision();
    s.beatGateMix = p.beatGate.getMix();
    for (int step = 0; step < VocalStateSnapshot::numBeatGateSteps; ++step)
        s.beatGateSteps[(size_t) step] = p.beatGate.getStep (step);

    return s;
}

VocalStateApply::SavedDefaults VocalStateApply::apply (OrbelinProcessor& p, const VocalStateReading& r)
{
    // Muted first, so that the blocks change behind a silent output while the host plays.
    p.pendingMuteSamples.store (4096);
    // A state loaded while a take is armed or running ends that take: the outside controller
    // reading the record state file must see it end too.
    const bool takeWasOpen = p.recording.load() || p.recordArmed.load();
    p.recording.store (false);
    p.recordArmed.store (false);
    p.chainSuspended.store (false);
    if (takeWasOpen)
        melisorn::writeRecordStateFile (melisorn::RecordingState::idle);
    p.recordBelowThreshold.store (false);

    const auto& s = r.values;
    const auto savedWith = savedDefaultsOf (r);

    if (r.hasTrailer)
        applyParameterValues (p, r, savedWith);

    if (r.form == VocalStateReading::Form::legacyCurve)
    {
        p.matchEq.applyMatchedBands (r.legacyCurve);
        closeLoad (p);
        return savedWith;
    }

    applyEqualiser (p, r);

    if (r.hasPreCompressor)
        applyCompressor (p.preCompressor, s.preCompressor, r, hiddenIds::preCompKnee, hiddenIds::preCompAutoMakeup);

    if (r.hasCompressor)
        applyCompressor (p.compressor, s.compressor, r, hiddenIds::compKnee, hiddenIds::compAutoMakeup);

    if (r.hasDeEsser)
        applyDeEsser (p.deEsser, r);

    if (r.hasFlags)
    {
        p.preCompEnabled.store (s.preCompEnabled);
        p.eqEnabled.store (s.eqEnabled);
        p.deEsserEnabled.store (s.deEsserEnabled);
        p.compEnabled.store (s.compEnabled);
    }

    if (r.hasGate)
        applyGate (p.noiseGate, s);

    applyReverb (p, r);
    applyDelay (p.tempoDelay, r);
    applyAir (p.air, r);

    if (r.hasEditorSize)
    {
        p.savedEditorWidth.store (s.editorWidth);
        p.savedEditorHeight.store (s.editorHeight);
    }

    if (r.hasMiniMode)
        p.savedMiniMode.store (s.miniMode);

    if (r.hasModulator)
        applyModulator (p, s);

    if (r.hasBeatGate)
        applyBeatGate (p.beatGate, s);

    closeLoad (p);
    return savedWith;
}

void VocalStateApply::save (OrbelinProcessor& processor, juce::MemoryBlock& destination)
{
    VocalStateStream::write (capture (processor), destination);
}

VocalStateApply::SavedDefaults VocalStateApply::load (OrbelinProcessor& processor, const void* data, int sizeInBytes)
{
    const auto size = (data != nullptr && sizeInBytes > 0) ? (std::size_t) sizeInBytes : 0;
    // A stored value that is no finite number is refused on its own: that setting keeps its value.
    return apply (processor, VocalStateStream::read (data, size, capture (processor)));
}

void VocalStateApply::applyParameterTree (OrbelinProcessor& processor, const juce::XmlElement& tree, SavedDefaults savedWith)
{
    for (auto* entry : tree.getChildIterator())
        if (const auto value = veltrane::platform::parseStoredNumber (entry->getStringAttribute ("value")))
            applyParameterValue (processor, entry->getStringAttribute ("id"), *value, savedWith);
}
