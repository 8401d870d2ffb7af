// Lets the audio thread ask for work on the message thread without allocating or locking: actions
// are registered up front, the audio thread only raises an atomic count, and a message-thread timer
// runs each raised action (in registration order) while the owner is alive.
#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class MessageThreadHandOff : private juce::Timer
{
public:
    static constexpr int maxActions = 8;
    static constexpr int pollIntervalMs = 15;

    explicit MessageThreadHandOff (std::shared_ptr<std::atomic<bool>> ownerAlive);
    ~MessageThreadHandOff() override;

    /** Registers an action before any thread may post it; returns its id (-1 when full). */
    int addAction (std::function<void()> action);

    /** Any thread, lock-free and allocation-free: the action runs once more on the message thread. */
    void post (int actionId) noexcept;

    /** Runs every posted action now; message thread (the timer does this by itself). */
    void deliverPending();

private:
    void timerCallback() override { deliverPending(); }

    std::shared_ptr<std::atomic<bool>> alive;
    std::array<std::function<void()>, maxActions> actions;
    std::array<std::atomic<int>, maxActions> pending {};
    int numActions = 0;
};
