// The checks every plug-in's state reader has to pass against states from outside: hostile XML
// is refused whole (the host's stack never sees it), random damage never crashes, what is read
// stays finite, and a good state still loads afterwards.
#pragma once

#include "tests/support/HostileStates.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace veltrane::test
{
inline juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

/** After moving one parameter off its default, no hostile state may change a byte of the state. */
inline void expectHostileXmlRefusedWhole (juce::AudioProcessor& processor, const std::string& rootTag)
{
    processor.getParameters()[0]->setValueNotifyingHost (0.25f);
    const auto before = stateOf (processor);

    for (const auto& hostile : hostileXmlStates (rootTag))
    {
        processor.setStateInformation (hostile.bytes.getData(), (int) hostile.bytes.getSize());
        EXPECT_EQ (stateOf (processor), before) << hostile.name;
    }
}

inline void expectDamagedStatesStayFinite (juce::AudioProcessor& processor, int count, unsigned seed)
{
    const auto valid = stateOf (processor);
    for (const auto& state : mutatedStates (valid, count, seed))
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        for (auto* parameter : processor.getParameters())
            ASSERT_TRUE (std::isfinite (parameter->getValue()));
    }

    // A good state still loads afterwards.
    processor.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_EQ (stateOf (processor), valid);
}
/** A state whose parameter values are no finite numbers or lie outside their ranges: each such
    value is refused on its own (its parameter keeps the value it has), the good value of
    `goodId` loads, and a state saved afterwards holds only finite numbers. */
inline void expectStoredValuesRefusedOneByOne (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& tree,
                                               const juce::String& goodId)
{
    auto* good = tree.getParameter (goodId);
    ASSERT_NE (good, nullptr) << goodId;
    good->setValueNotifyingHost (0.3f);
    const auto loadedGood = good->getValue();
    const auto saved = stateOf (processor);

    for (const char* bad : { "nan", "-nan", "inf", "-inf", "1e999", "1e30", "-1e30", "abc", "", "0x10", "1abc" })
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") != goodId)
                child->setAttribute ("value", bad);
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);

        // Every parameter away from what the state holds, so that a kept value shows.
        std::vector<float> before;
        for (auto* parameter : processor.getParameters())
        {
            parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.8f : 0.2f);
            before.push_back (parameter->getValue());
        }

        processor.setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_FLOAT_EQ (good->getValue(), loadedGood) << bad;
        for (size_t i = 0; i < before.size(); ++i)
        {
            auto* parameter = processor.getParameters()[(int) i];
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == goodId)
                continue;
            EXPECT_FLOAT_EQ (parameter->getValue(), before[i]) << "\"" << bad << "\" parameter " << parameter->getName (64);
        }

        const auto after = stateOf (processor);
        auto written = juce::AudioProcessor::getXmlFromBinary (after.getData(), (int) after.getSize());
        ASSERT_NE (written, nullptr);
        for (auto* child : written->getChildIterator())
            if (child->hasAttribute ("value"))
                EXPECT_TRUE (std::isfinite (child->getStringAttribute ("value").getDoubleValue()))
                    << bad << ": " << child->getStringAttribute ("id") << "=" << child->getStringAttribute ("value");
    }
}
} // namespace veltrane::test
