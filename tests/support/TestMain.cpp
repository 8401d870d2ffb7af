// The main of every test executable: gives the process its own private home, temp and suite
// folders, and each test a fresh set of them (so tests run in parallel without touching the
// user's files, and a binary run whole passes as each test does alone), and starts JUCE's message
// manager on the main thread, which tests may pump with runDispatchLoopUntil. A test that hangs
// prints every thread's stack before CTest's timeout would end it without a word.
#include "tests/support/HangReporter.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
class EachTestOnItsOwn : public testing::EmptyTestEventListener
{
public:
    explicit EachTestOnItsOwn (veltrane::test::HangReporter& reporter) : hangs (reporter) {}

private:
    void OnTestStart (const testing::TestInfo& info) override
    {
        const auto name = std::string (info.test_suite_name()) + "." + info.name();
        hangs.restart (name);
        veltrane::test::IsolatedEnvironment::beginTest (name);
    }

    void OnTestEnd (const testing::TestInfo& info) override
    {
        veltrane::test::IsolatedEnvironment::endTest();
        hangs.restart (std::string ("the test program after ") + info.test_suite_name() + "." + info.name());
    }

    veltrane::test::HangReporter& hangs;
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    veltrane::test::IsolatedEnvironment environment;
    veltrane::test::HangReporter hangs (veltrane::test::HangReporter::limitFromEnvironment());
    testing::UnitTest::GetInstance()->listeners().Append (new EachTestOnItsOwn (hangs));
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return result;
}
