// The main of every test executable: gives the process its own private home, temp and suite
// folders, and each test a fresh set of them (so tests run in parallel without touching the
// user's files, and a binary run whole passes as each test does alone), and starts JUCE's message
// manager on the main thread, which tests may pump with runDispatchLoopUntil.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
class EachTestOnItsOwn : public testing::EmptyTestEventListener
{
    void OnTestStart (const testing::TestInfo& info) override
    {
        veltrane::test::IsolatedEnvironment::beginTest (std::string (info.test_suite_name()) + "." + info.name());
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        veltrane::test::IsolatedEnvironment::endTest();
    }
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    veltrane::test::IsolatedEnvironment environment;
    testing::UnitTest::GetInstance()->listeners().Append (new EachTestOnItsOwn());
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return result;
}
