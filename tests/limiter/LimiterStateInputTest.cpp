// Quorvane's saved state from outside: hostile XML is refused whole (the host's stack never sees
// it), random damage never crashes, and what is read stays finite. Also run under ASan/UBSan.
#include "limiter/PellarinLimiterProcessor.h"
#include "tests/support/HostileStates.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane::test;

namespace
{
juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}
}

TEST (QuorvaneStateInput, HostileXmlIsRefusedWhole)
{
    PellarinLimiterProcessor processor;
    static_cast<juce::AudioProcessor&> (processor).getParameters()[0]->setValueNotifyingHost (0.25f);
    const auto before = stateOf (processor);

    for (const auto& hostile : hostileXmlStates (PellarinLimiterProcessor::stateType))
    {
        processor.setStateInformation (hostile.bytes.getData(), (int) hostile.bytes.getSize());
        EXPECT_EQ (stateOf (processor), before) << hostile.name;
    }
}

TEST (QuorvaneStateInput, DamagedStatesNeverCrashAndStayFinite)
{
    PellarinLimiterProcessor processor;
    const auto valid = stateOf (processor);
    for (const auto& state : mutatedStates (valid, 3000, 36))
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        for (auto* parameter : static_cast<juce::AudioProcessor&> (processor).getParameters())
            ASSERT_TRUE (std::isfinite (parameter->getValue()));
    }

    // A good state still loads afterwards.
    processor.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_EQ (stateOf (processor), valid);
}
