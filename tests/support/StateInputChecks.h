// The checks every plug-in's state reader has to pass against states from outside: hostile XML
// is refused whole (the host's stack never sees it), random damage never crashes, what is read
// stays finite, and a good state still loads afterwards.
#pragma once

#include "tests/support/HostileStates.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
} // namespace veltrane::test
