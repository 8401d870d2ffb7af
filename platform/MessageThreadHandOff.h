// Lets the audio thread ask for work on the message thread without allocating or locking: actions
// are registered up front; the audio thread raises an atomic count and, unless a wake-up is already
// on its way, writes once to an eventfd (a system call that never blocks). A small thread of its
// own sleeps on that descriptor and posts one message, so each raised action runs on the message
// thread (in registration order) within a moment, while the owner is alive, and nothing polls
// while nothing is posted.
//
// The owner may be destroyed on another thread than the message thread (a host's own thread, while
// the plug-in runs its message loop on a thread of its own): close() waits for a delivery that is
// running and lets no later one start, so the owner calls it before anything its actions use goes.
#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class MessageThreadHandOff
{
public:
    static constexpr int maxActions = 8;

    /** threadName: how the waking thread shows in the process (15 bytes at most). */
    MessageThreadHandOff (std::shared_ptr<std::atomic<bool>> ownerAlive, const char* threadName);
    /** Closes the hand-off (see close()) and stops its thread. */
    ~MessageThreadHandOff();

    /** Registers an action before any thread may post it; returns its id (-1 when full). */
    int addAction (std::function<void()> action);

    /** Any thread, lock-free and allocation-free: the action runs once more on the message thread. */
    void post (int actionId) noexcept;

    /** Runs every posted action now; message thread (a post brings this about by itself). */
    void deliverPending();

    /** Any thread: returns once no action runs, and none runs afterwards. The owner calls this
        first thing in its destructor. An action may call it too (it then ends the delivery). */
    void close();

private:
    // What a delivery needs, shared with the message in flight: that message may be dispatched
    // after the hand-off is gone, and then finds it closed.
    struct Deliveries
    {
        void deliver();

        std::shared_ptr<std::atomic<bool>> alive;
        std::array<std::function<void()>, maxActions> actions;
        std::array<std::atomic<int>, maxActions> pending {};
        int numActions = 0;

        // Held while actions run; recursive, because an action may run the message loop (and
        // with it another delivery) or close the hand-off.
        std::recursive_mutex deliveryLock;
        bool open = true;
        // A message to deliver is on its way: the next wake-up needs no other.
        std::atomic<bool> messageQueued { false };
    };

    void waitForPosts();
    void postDelivery();

    const std::shared_ptr<Deliveries> deliveries;

    const int wakeFd;
    // Set by the first post after a delivery was asked for: later posts need no system call.
    std::atomic<bool> wakeRequested { false };
    std::atomic<bool> stopping { false };
    std::thread waiter;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHandOff)
};
