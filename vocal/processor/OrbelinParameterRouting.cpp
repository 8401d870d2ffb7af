// Parameter routing of the vocal processor: every parameter change, from the host, the editor or
// a state load, is converted and clamped once here and written into the block that uses it. The
// audio thread never reads the parameter tree. This runs on whichever thread changed the
// parameter (the audio thread for automation), so nothing here waits or allocates.
#include "OrbelinProcessor.h"

#include <unordered_map>

namespace
{
using Ids = VocalParameterIds::Index;

bool isOn (float value) noexcept { return value > 0.5f; }

// Set while the processor tells the host settings it chose itself: those changes are no knob use.
thread_local bool publishingOwnSettings = false;

// A choice index truncated toward zero; NaN counts as 0 and far-out values are held off so the
// conversion stays defined.
int truncated (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    return (int) std::max (-1.0e6f, std::min (1.0e6f, value));
}

// clamp(x, a, b): a when x < a, else the smaller of b and x (so NaN goes to b rather than through).
float clampTo (float x, float low, float high) noexcept
{
    return x < low ? low : std::min (high, x);
}

// The index written after "eqBand": its leading decimal digits, 0 when there are none.
int eqBandIndexOf (const juce::String& parameterID) noexcept
{
    auto text = parameterID.getCharPointer();
    for (int skip = 0; skip < 6 && ! text.isEmpty(); ++skip)
        ++text;

    int index = 0;
    while (text.isDigit())
    {
        index = index * 10 + (int) (*text - '0');
        if (index > 1000)
            return -1;
        ++text;
    }
    return index;
}
} // namespace

int OrbelinProcessor::indexOfParameter (const juce::String& parameterID) noexcept
{
    // Built once; find() hashes the text in place, so the lookup allocates nothing.
    static const auto table = []
    {
        std::unordered_map<juce::String, int> byId;
        for (int index = 0; index < VocalParameterIds::count; ++index)
            byId.emplace (VocalParameterIds::all[(size_t) index], index);
        return byId;
    }();

    const auto found = table.find (parameterID);
    return found != table.end() ? found->second : -1;
}

float OrbelinProcessor::plainValue (Ids index) const
{
    if (auto* parameter = parameterHandles[(size_t) index])
        return parameter->convertFrom0to1 (parameter->getValue());

    jassertfalse;
    return 0.0f;
}

void OrbelinProcessor::addParameterListeners()
{
    for (auto* id : VocalParameterIds::all)
        if (parameters.getParameter (id) != nullptr)
            parameters.addParameterListener (id, this);
}

void OrbelinProcessor::removeParameterListeners()
{
    for (auto* id : VocalParameterIds::all)
        parameters.removeParameterListener (id, this);
}

void OrbelinProcessor::setParameterNotifyingHost (const juce::String& parameterID, float normalisedValue)
{
    if (auto* parameter = parameters.getParameter (parameterID))
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalisedValue));
}

void OrbelinProcessor::publishSettings (std::initializer_list<ParameterSetting> settings)
{
    const juce::ScopedValueSetter<bool> notKnobUse (publishingOwnSettings, true);

    for (const auto& setting : settings)
    {
        auto* parameter = parameterHandles[(size_t) setting.index];
        if (parameter == nullptr || ! std::isfinite (setting.plainValue))
            continue;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.plainValue));
        // An unchanged parameter reaches no listener: the block takes the parameter's value here
        // too (a second routing of the same value changes nothing).
        routeParameter (setting.index, plainValue (setting.index));
    }
}

//==============================================================================
void OrbelinProcessor::parameterChanged (const juce::String& parameterID, float value)
{
    const auto index = indexOfParameter (parameterID);
    if (! publishingOwnSettings)
        telemetry.countKnob (index);

    if (index >= 0)
    {
        routeParameter ((Ids) index, value);
        return;
    }

    // An "eqBand" ID that is not one of ours still addresses a band by its leading digits.
    if (parameterID.startsWith ("eqBand"))
    {
        const auto band = eqBandIndexOf (parameterID);
        if (band >= 0 && band < VocalParameterIds::numEqBands)
            routeParameter ((Ids) (VocalParameterIds::firstEqBand + band), value);
    }
}

void OrbelinProcessor::routeParameter (Ids index, float x)
{
    // A NaN or infinity from a damaged automation lane or state changes nothing: the block keeps
    // its setting rather than a value nobody chose.
    if (! std::isfinite (x))
        return;

    const bool on = isOn (x);

    if (index >= VocalParameterIds::firstEqBand && index < VocalParameterIds::firstEqBand + VocalParameterIds::numEqBands)
    {
        // Bands above 5 reach the equaliser, which has six bands and ignores the rest.
        matchEq.setBandGain (index - VocalParameterIds::firstEqBand, x);
        return;
    }

    switch (index)
    {
        case Ids::bypass:               bypassed.store (on); break;
        case Ids::intensity:            intensity = x; break;

        case Ids::gateEnabled:          noiseGate.setChainEnabled (on); noiseGate.setEnabled (on); break;
        case Ids::gateThreshold:        noiseGate.setThreshold (x); break;
        case Ids::gateRatio:            noiseGate.setRatio (x); break;
        case Ids::gateRange:            noiseGate.setRange (clampTo (x, -60.0f, 0.0f)); break;
        case Ids::gateAttack:           noiseGate.setAttack (clampTo (x, 0.1f, 100.0f)); break;
        case Ids::gateHold:             noiseGate.setHold (clampTo (x, 0.0f, 500.0f)); break;
        case Ids::gateRelease:          noiseGate.setRelease (clampTo (x, 10.0f, 1000.0f)); break;
        case Ids::gateHPF:              noiseGate.setSidechainHighPass (clampTo (x, 20.0f, 500.0f)); break;
        case Ids::gateLPF:              noiseGate.setSidechainLowPass (clampTo (x, 2000.0f, 20000.0f)); break;
        case Ids::gateFilterEnabled:    noiseGate.setSidechainFilterEnabled (on); break;
        case Ids::gateAutoThreshold:
            // Leaving the automatic threshold, the gate takes the threshold the host shows for
            // "gateThreshold" (the automatic one had overwritten it); the editor publishes the
            // automatic threshold there first, so that leaving from the editor keeps what was heard.
            if (on)
                noiseGate.setAutoThreshold (true);
            else
                noiseGate.leaveAutoThreshold (plainValue (Ids::gateThreshold));
            break;

        case Ids::preCompEnabled:       preCompEnabled.store (on); preCompressor.setEnabled (on); break;
        case Ids::preCompThreshold:     preCompressor.setThreshold (x); break;
        case Ids::preCompRatio:         preCompressor.setRatio (clampTo (x, 1.0f, 20.0f)); break;
        case Ids::preCompAttack:        preCompressor.setAttack (clampTo (x, 0.1f, 500.0f)); break;
        case Ids::preCompRelease:       preCompressor.setRelease (clampTo (x, 10.0f, 2000.0f)); break;
        case Ids::preCompInputGain:     preCompressor.setInputGain (clampTo (x, -24.0f, 24.0f)); break;
        case Ids::preCompMakeupGain:    preCompressor.setMakeupGain (clampTo (x, -12.0f, 24.0f)); break;
        case Ids::preCompAutoMakeup:    preCompressor.setAutoMakeup (on); break;

        case Ids::eqEnabled:            eqEnabled.store (on); break;
        case Ids::eqInputGain:          matchEq.setInputGain (x); noiseGate.setReferenceGain (x); break;
        case Ids::eqBrightness:         displayedBrightness.store (x); matchEq.setBrightness (x); break;
        case Ids::eqLowcutEnabled:      matchEq.setLowCutEnabled (on); break;
        case Ids::eqLowcutFreq:         matchEq.setLowCutFrequency (x); break;

        case Ids::deEsserEnabled:       deEsserEnabled.store (on); deEsser.setEnabled (on); break;
        case Ids::deEsserWideband:      deEsser.setWideband (on); break;
        case Ids::deEsserListen:        deEsser.setListen (on); break;
        case Ids::deEsserStereoLink:    deEsser.setStereoLink (on); break;
        case Ids::deEsserThreshold:     deEsser.setThreshold (x); break;
        case Ids::deEsserRatio:         deEsser.setRatio (x); break;
        case Ids::deEsserMaxReduction:  deEsser.setMaxReduction (x); break;
        case Ids::deEsserAttack:        deEsser.setAttack (x); break;
        case Ids::deEsserRelease:       deEsser.setRelease (x); break;

        case Ids::compEnabled:          compEnabled.store (on); compressor.setEnabled (on); break;
        case Ids::compThreshold:        compressor.setThreshold (x); break;
        case Ids::compRatio:            compressor.setRatio (clampTo (x, 1.0f, 20.0f)); break;
        case Ids::compAttack:           compressor.setAttack (x); break;
        case Ids::compRelease:          compressor.setRelease (x); break;
        case Ids::compInputGain:        compressor.setInputGain (clampTo (x, -24.0f, 24.0f)); break;
        case Ids::compMakeupGain:       compressor.setMakeupGain (clampTo (x, -12.0f, 24.0f)); break;
        case Ids::compAutoMakeup:       compressor.setAutoMakeup (on); break;

        case Ids::airEnabled:           setAirEnabled (on); break;
        case Ids::airTargetLevel:       air.setTargetLevel (x); break;
        case Ids::airSensitivity:       air.setSensitivity (clampTo (x, 0.0f, 1.0f)); break;
        case Ids::airMaxCompensation:   air.setMaxCompensation (std::abs (x)); break;

        case Ids::delayEnabled:         tempoDelay.setEnabled (on); break;
        case Ids::delayTime:            tempoDelay.setNoteIndex (truncated (x)); break;
        case Ids::delayFeedback:        tempoDelay.setFeedback (clampTo (x, 0.0f, 0.7f)); break;
        case Ids::delayMix:             tempoDelay.setMix (clampTo (x, 0.0f, 1.0f)); break;
        case Ids::delayHPF:             tempoDelay.setHighPassCutoff (clampTo (x, 20.0f, 1000.0f)); break;
        case Ids::delayLPF:             tempoDelay.setLowPassCutoff (clampTo (x, 1000.0f, 20000.0f)); break;
        case Ids::delayPingPong:        tempoDelay.setPingPong (on); break;
        case Ids::delayAutoMode:
            tempoDelay.setAutoMode (on);
            // Leaving the automatic mode, the delay plays the note the host shows for "delayTime"
            // (the automatic mode had overwritten it); the editor publishes its kept note first.
            if (! on)
                tempoDelay.setNoteIndex (truncated (plainValue (Ids::delayTime)));
            break;
        case Ids::delayAutoSensitivity: tempoDelay.setAutoSensitivity (x); break;
        case Ids::delayGain:            tempoDelay.setTargetLevel (clampTo (x, 0.0f, 1.0f)); break;

        case Ids::djfxPreset:           djFx.setPreset (truncated (x)); break;
        case Ids::reverbEnabled:        reverbEnabled.store (on); break;

        case Ids::modulatorEnabled:     modulatorEnabled.store (on); break;
        case Ids::modulatorRate:        modulator.setRate (clampTo (x, 0.01f, 10.0f)); break;
        case Ids::modulatorDepth:       modulator.setDepth (clampTo (x, 0.0f, 30.0f)); break;
        case Ids::modulatorDelay:       modulator.setDelay (clampTo (x, 0.0f, 20.0f)); break;
        case Ids::modulatorFeedback:    modulator.setFeedback (clampTo (x, 0.0f, 100.0f)); break;
        case Ids::modulatorCrossMix:    modulator.setCrossMix (clampTo (x, 0.0f, 100.0f)); break;
        case Ids::modulatorMix:         modulator.setMix (clampTo (x, 0.0f, 100.0f)); break;
        case Ids::modulatorOutput:      modulator.setOutput (clampTo (x, -24.0f, 0.0f)); break;
        case Ids::modulatorPhase:       modulator.setPhase (clampTo (x, 0.0f, 360.0f)); break;
        case Ids::modulatorLfoType:     modulator.setLfoType (juce::jlimit (0, 1, truncated (x))); break;
        case Ids::modulatorTape:        modulator.setTape (on); break;
        case Ids::modulatorFbInvert:    modulator.setFeedbackInvert (on); break;
        case Ids::modulatorMixInvert:   modulator.setMixInvert (on); break;

        default: break;
    }
}

void OrbelinProcessor::setAirEnabled (bool on)
{
    // The compensator flattens its own boost on the audio thread when switched off.
    air.setEnabled (on);
}

void OrbelinProcessor::setReverbMasterVolume (float levelDb)
{
    if (reverb == nullptr || std::isnan (levelDb))
        return;

    if (auto* parameter = reverb->parameters.getParameter ("masterVolume"))
        parameter->setValueNotifyingHost ((juce::jlimit (-60.0f, 6.0f, levelDb) + 60.0f) / 66.0f);
}

//==============================================================================
void OrbelinProcessor::syncParametersToDsp()
{
    // The parameters pushed at construction, in this order; the others leave their blocks at the
    // blocks' own initial settings, which are those parameters' defaults, so the host shows them.
    static constexpr Ids covered[] = {
        Ids::bypass, Ids::intensity,
        Ids::gateEnabled, Ids::gateThreshold,
        Ids::preCompEnabled, Ids::preCompThreshold, Ids::preCompRatio, Ids::preCompAttack, Ids::preCompRelease,
        Ids::eqEnabled, Ids::eqInputGain, Ids::eqBrightness, Ids::eqLowcutEnabled, Ids::eqLowcutFreq,
        Ids::eqBand0, Ids::eqBand1, Ids::eqBand2, Ids::eqBand3, Ids::eqBand4, Ids::eqBand5,
        Ids::deEsserEnabled, Ids::compEnabled, Ids::compThreshold, Ids::compRatio,
        Ids::airEnabled,
        Ids::delayEnabled, Ids::delayFeedback, Ids::delayMix, Ids::delayAutoMode, Ids::delayAutoSensitivity, Ids::delayGain,
        Ids::reverbEnabled, Ids::modulatorEnabled,
        Ids::modulatorRate, Ids::modulatorDepth, Ids::modulatorDelay, Ids::modulatorFeedback, Ids::modulatorCrossMix,
        Ids::modulatorMix, Ids::modulatorOutput, Ids::modulatorPhase, Ids::modulatorLfoType, Ids::modulatorTape,
        Ids::modulatorFbInvert, Ids::modulatorMixInvert,
    };

    for (const auto index : covered)
        routeParameter (index, plainValue (index));
}
