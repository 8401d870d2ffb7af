// Allocation-free hand-off from the audio thread to the message thread.
#include "MessageThreadHandOff.h"

MessageThreadHandOff::MessageThreadHandOff (std::shared_ptr<std::atomic<bool>> ownerAlive)
    : alive (std::move (ownerAlive))
{
    startTimer (pollIntervalMs);
}

MessageThreadHandOff::~MessageThreadHandOff()
{
    stopTimer();
}

int MessageThreadHandOff::addAction (std::function<void()> action)
{
    if (numActions >= maxActions)
        return -1;

    actions[(size_t) numActions] = std::move (action);
    return numActions++;
}

void MessageThreadHandOff::post (int actionId) noexcept
{
    if (juce::isPositiveAndBelow (actionId, numActions))
        pending[(size_t) actionId].fetch_add (1, std::memory_order_release);
}

void MessageThreadHandOff::deliverPending()
{
    for (int id = 0; id < numActions; ++id)
    {
        for (auto count = pending[(size_t) id].exchange (0, std::memory_order_acquire); count > 0; --count)
        {
            if (alive == nullptr || ! alive->load())
                return;

            actions[(size_t) id]();
        }
    }
}
