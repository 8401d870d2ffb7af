// The registry of language-change listeners.
#include "vocal/processor/language/LanguageListeners.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// IDs come from a counter that only rises. Removing id 1 does not free it, so the next listener
// gets 2. The count starts at 0 because the registry is reset before each test.
TEST (LanguageListeners, IdsCountUpAndAreNeverReused)
{
    const auto a = addLanguageListener ([] {});
    const auto b = addLanguageListener ([] {});
    removeLanguageListener (b);
    const auto c = addLanguageListener ([] {});

    EXPECT_EQ (a, 0);
    EXPECT_EQ (b, 1);
    EXPECT_EQ (c, 2);

    // Listeners are removed at the end of the test so none is left registered.
    removeLanguageListener (a);
    removeLanguageListener (c);
}

// Removing the same ID twice, or an ID that was never issued, including -1, changes nothing. The
// remaining listeners run in the order they were added.
TEST (LanguageListeners, ARemovedListenerIsNotCalledAndUnknownIdsAreIgnored)
{
    std::vector<int> calls;
    const auto a = addLanguageListener ([&calls] { calls.push_back (0); });
    const auto b = addLanguageListener ([&calls] { calls.push_back (1); });
    const auto c = addLanguageListener ([&calls] { calls.push_back (2); });

    removeLanguageListener (b);
    removeLanguageListener (b);
    removeLanguageListener (12345);
    removeLanguageListener (-1);
    notifyLanguageListeners();

    EXPECT_EQ (calls, (std::vector<int> { 0, 2 }));

    removeLanguageListener (a);
    removeLanguageListener (c);
    calls.clear();
    // With every listener removed, a notification calls nothing.
    notifyLanguageListeners();
    EXPECT_TRUE (calls.empty());
}

// An empty callback still takes an ID, but notifying skips it rather than invoking an empty
// std::function.
TEST (LanguageListeners, EmptyCallbacksAreSkipped)
{
    int calls = 0;
    const auto empty = addLanguageListener ({});
    const auto real = addLanguageListener ([&calls] { ++calls; });

    notifyLanguageListeners();
    EXPECT_EQ (calls, 1);

    removeLanguageListener (empty);
    removeLanguageListener (real);
}

// During the first notification, the first listener removes the second and adds a new one. The
// effects show only from the next notification on.
TEST (LanguageListeners, ACallbackMayAddAndRemoveListenersWhileBeingNotified)
{
    std::vector<int> calls;
    int added = -1;
    int second = -1;

    const auto first = addLanguageListener ([&]
    {
        calls.push_back (1);
        removeLanguageListener (second);
        // The test on added means only the first notification adds a listener, so the second
        // notification does not register another.
        if (added < 0)
            added = addLanguageListener ([&calls] { calls.push_back (3); });
    });
    second = addLanguageListener ([&calls] { calls.push_back (2); });

    notifyLanguageListeners();
    // The second listener was copied before the first removed it, so it still runs this once;
    // the listener added during the notification waits for the next one.
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));

    calls.clear();
    notifyLanguageListeners();
    // The second notification runs the first listener, then the one it added. The removed second
    // listener no longer runs.
    EXPECT_EQ (calls, (std::vector<int> { 1, 3 }));

    removeLanguageListener (first);
    removeLanguageListener (added);
}
} // namespace
