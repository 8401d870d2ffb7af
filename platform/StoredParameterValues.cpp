/*
 * Checks stored parameter values before they reach parameters: parseStoredNumber accepts only
 * finite plain decimals, isInParameterRange tests them against a parameter's range with a small
 * slack, and screenParameterValues applies both to each child of a tree.
 */
#include "platform/StoredParameterValues.h"

#include <cmath>

namespace veltrane::platform
{
std::optional<double> parseStoredNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    // The character set refuses "nan", "inf" and "0x10"; requiring a digit refuses "+." or "e".
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE") || ! trimmed.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto value = trimmed.getDoubleValue();
    // "1e999" passes the character check but overflows to infinity and is refused here.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

bool isInParameterRange (const juce::RangedAudioParameter& parameter, double plainValue)
{
    const auto& range = parameter.getNormalisableRange();
    const auto lo = (double) std::min (range.start, range.end);
    const auto hi = (double) std::max (range.start, range.end);
    // The framework writes a float's value as a decimal text: an end of the range may come back
    // a few ulps outside it.
    const auto slack = 1.0e-6 * std::max (1.0, hi - lo);
    // For a range of 0 to 10 the slack is 1e-5; for 0 to 0.5 it is 1e-6, as the width is taken as
    // at least 1.
    return plainValue >= lo - slack && plainValue <= hi + slack;
}

int screenParameterValues (juce::XmlElement& tree, juce::AudioProcessorValueTreeState& parameters)
{
    int refused = 0;

    for (auto* child = tree.getFirstChildElement(); child != nullptr;)
    {
        // Taken before a removal, which deletes the child.
        auto* next = child->getNextElement();

        if (child->hasAttribute ("id") && child->hasAttribute ("value"))
        {
            const auto id = child->getStringAttribute ("id");
            const auto value = parseStoredNumber (child->getStringAttribute ("value"));
            auto* parameter = parameters.getParameter (id);

            // A good number for an ID that names no parameter is kept unchanged.
            const bool usable = value.has_value() && (parameter == nullptr || isInParameterRange (*parameter, *value));
            if (! usable)
            {
                ++refused;
                if (parameter != nullptr)
                    child->setAttribute ("value", (double) parameter->convertFrom0to1 (parameter->getValue()));
                else
                    tree.removeChildElement (child, true);
            }
        }

        child = next;
    }

    return refused;
}
} // namespace veltrane::platform
