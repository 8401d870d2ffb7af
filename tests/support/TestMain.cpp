// The main of every test executable: gives the process its own private home, temp and suite
// folders (so tests run in parallel without touching the user's files) and starts JUCE's message
// manager on the main thread, which tests may pump with runDispatchLoopUntil.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    veltrane::test::IsolatedEnvironment environment;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return result;
}
