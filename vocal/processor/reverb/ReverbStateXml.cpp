// Screening of reverb state XML.
#include "ReverbStateXml.h"

namespace ReverbStateXml
{
namespace
{
    bool parseFiniteNumber (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
            return false;

        result = trimmed.getDoubleValue();
        return std::isfinite (result);
    }
}

std::unique_ptr<juce::XmlElement> screen (const juce::XmlElement& source,
                                          const juce::AudioProcessorValueTreeState& tree)
{
    if (! source.hasTagName (stateType))
        return nullptr;

    auto clean = std::make_unique<juce::XmlElement> (stateType);
    juce::StringArray seen;

    for (auto* child : source.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr || seen.contains (id) || ! child->hasAttribute ("value"))
            continue;

        double value = 0.0;
        if (! parseFiniteNumber (child->getStringAttribute ("value"), value))
            continue;

        const auto& range = parameter->getNormalisableRange();
        value = juce::jlimit ((double) range.start, (double) range.end, value);

        auto* entry = clean->createNewChildElement ("PARAM");
        entry->setAttribute ("id", id);
        entry->setAttribute ("value", value);
        seen.add (id);
    }

    return clean;
}
} // namespace ReverbStateXml
