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

//==============================================================================
void OrbelinProcessor::parameterChanged (const juce::String& parameterID, float value)
{
    const auto index = indexOfParameter (parameterID);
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
    // A NaN from a damaged automation lane or state must not reach a block. Clamped settings
    // take their upper end (see clampTo); unclamped ones keep their current value.
    const bool valid = ! std::isnan (x);
    const bool on = isOn (x);

    if (index >= VocalParameterIds::firstEqBand && index < VocalParameterIds::firstEqBand + VocalParameterIds::numEqBands)
    {
        return;
    }

    switch (index)
    {
        case Ids::bypass:            bypassed.store (on); break;
        case Ids::intensity:         if (valid) intensity = x; break;

        case Ids::preCompEnabled:    preCompEnabled.store (on); break;
        case Ids::eqEnabled:         eqEnabled.store (on); break;
        case Ids::eqBrightness:      if (valid) displayedBrightness.store (x); break;
        case Ids::deEsserEnabled:    deEsserEnabled.store (on); break;
        case Ids::compEnabled:       compEnabled.store (on); break;

        case Ids::djfxPreset:        djFx.setPreset (truncated (x)); break;

        case Ids::reverbEnabled:     reverbEnabled.store (on); break;
        case Ids::modulatorEnabled:  modulatorEnabled.store (on); break;

        default: break;
    }
}

//==============================================================================
void OrbelinProcessor::syncParametersToDsp()
{
    const auto v = [this] (Ids index) { return plainValue (index); };

    bypassed.store (isOn (v (Ids::bypass)));
    intensity = v (Ids::intensity);

    preCompEnabled.store (isOn (v (Ids::preCompEnabled)));

    eqEnabled.store (isOn (v (Ids::eqEnabled)));
    displayedBrightness.store (v (Ids::eqBrightness));

    deEsserEnabled.store (isOn (v (Ids::deEsserEnabled)));
    compEnabled.store (isOn (v (Ids::compEnabled)));

    reverbEnabled.store (isOn (v (Ids::reverbEnabled)));
    modulatorEnabled.store (isOn (v (Ids::modulatorEnabled)));
}
