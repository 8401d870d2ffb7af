// Screening of reverb state XML.
#include "ReverbStateXml.h"

namespace ReverbStateXml
{
namespace
{
    // Trimmed text must be non-empty and made only of digits, signs, points and exponent letters;
    // a value that still comes out infinite or NaN is refused.
    bool parseFiniteNumber (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
            return false;

        result = trimmed.getDoubleValue();
        return std::isfinite (result);
    }
}

Screened screen (const juce::XmlElement& source, juce::AudioProcessorValueTreeState& tree)
{
    Screened result;
    // With any other root tag the result keeps a null xml and a count of zero.
    if (! source.hasTagName (stateType))
        return result;

    auto clean = std::make_unique<juce::XmlElement> (stateType);
    juce::StringArray seen;

    for (auto* child : source.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        auto* parameter = tree.getParameter (id);
        // The first PARAM for an id wins: later duplicates, unknown ids and entries without a
        // value are skipped.
        if (parameter == nullptr || seen.contains (id) || ! child->hasAttribute ("value"))
            continue;

        double value = 0.0;
        if (! parseFiniteNumber (child->getStringAttribute ("value"), value))
            continue;

        const auto& range = parameter->getNormalisableRange();
        // Clamped in plain units, e.g. a range of 0 to 100 turns 250 into 100.
        value = juce::jlimit ((double) range.start, (double) range.end, value);

        auto* entry = clean->createNewChildElement ("PARAM");
        entry->setAttribute ("id", id);
        entry->setAttribute ("value", value);
        seen.add (id);
    }

    // Counts distinct accepted ids only, before the carried-over entries are added.
    result.numTaken = seen.size();

    // The tree resets a parameter that a new state leaves out to its default: carry the current
    // value over instead.
    for (auto* parameter : tree.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (seen.contains (ranged->paramID))
                continue;

            auto* entry = clean->createNewChildElement ("PARAM");
            entry->setAttribute ("id", ranged->paramID);
            // getValue is normalised, so it is converted back to plain units to match the screened
            // entries.
            entry->setAttribute ("value", (double) ranged->convertFrom0to1 (ranged->getValue()));
        }
    }

    result.xml = std::move (clean);
    return result;
}
} // namespace ReverbStateXml
