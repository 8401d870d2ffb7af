// Lets the audio thread ask for work on the message thread without allocating or locking: actions
// are registered up front; the audio thread raises an atomic count and, unless a wake-up is already
// on its way, writes once to an eventfd (a system call that never blocks). A small thread of its
// own sleeps on that descriptor and posts one message, so each raised action runs on the message
// thread (in registration order) within a moment, while the owner is alive, and nothing polls
// while nothing is posted.
#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class MessageThreadHandOff : private juce::AsyncUpdater
{
public:
    static constexpr int maxActions = 8;

    /** threadName: how the waking thread shows in the process (15 bytes at most). */
    MessageThreadHandOff (std::shared_ptr<std::atomic<bool>> ownerAlive, const char* threadName);
    ~MessageThreadHandOff() override;

    /** Registers an action before any thread may post it; returns its id (-1 when full). */
    int addAction (std::function<void()> action);

    /** Any thread, lock-free and allocation-free: the action runs once more on the message thread. */
    void post (int actionId) noexcept;

    /** Runs every posted action now; message thread (a post brings this about by itself). */
    void deliverPending();

private:
    void handleAsyncUpdate() override { deliverPending(); }
    void waitForPosts();

    std::shared_ptr<std::atomic<bool>> alive;
    std::array<std::function<void()>, maxActions> actions;
    std::array<std::atomic<int>, maxActions> pending {};
    int numActions = 0;

    const int wakeFd;
    // Set by the first post after a delivery was asked for: later posts need no system call.
    std::atomic<bool> wakeRequested { false };
    std::atomic<bool> stopping { false };
    std::thread waiter;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHandOff)
};
