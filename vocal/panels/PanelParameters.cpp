// Parameter access shared by the effect panels.
#include "vocal/panels/PanelParameters.h"

#include <cmath>

namespace PanelParameters
{
void setPlain (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float plainValue)
{
    auto* parameter = tree.getParameter (id);
    // An unknown ID or a NaN or infinite value changes nothing and notifies nobody.
    if (parameter == nullptr || ! std::isfinite (plainValue))
        return;

    const auto& range = parameter->getNormalisableRange();
    // The value is clamped to the range, snapped to its interval, then normalised, because
    // setValueNotifyingHost takes 0 .. 1.
    const auto snapped = range.snapToLegalValue (juce::jlimit (range.start, range.end, plainValue));
    parameter->setValueNotifyingHost (range.convertTo0to1 (snapped));
}

void setSwitch (juce::AudioProcessorValueTreeState& tree, const juce::String& id, bool on)
{
    // Normalised 1 or 0, which for a boolean parameter is on or off.
    if (auto* parameter = tree.getParameter (id))
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

float plainValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& id, float fallback)
{
    // Raw parameter values are in real units, not normalised.
    if (auto* raw = tree.getRawParameterValue (id))
    {
        const auto v = raw->load();
        return std::isfinite (v) ? v : fallback;
    }
    return fallback;
}

bool isOn (const juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    if (auto* raw = tree.getRawParameterValue (id))
        return raw->load() > 0.5f;
    return false;
}
} // namespace PanelParameters
