// Allocation-free hand-off from the audio thread to the message thread.
#include "MessageThreadHandOff.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

MessageThreadHandOff::MessageThreadHandOff (std::shared_ptr<std::atomic<bool>> ownerAlive, const char* threadName)
    : alive (std::move (ownerAlive)),
      wakeFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    waiter = std::thread ([this] { waitForPosts(); });
    pthread_setname_np (waiter.native_handle(), threadName);
}

MessageThreadHandOff::~MessageThreadHandOff()
{
    stopping.store (true);
    if (wakeFd >= 0)
    {
        [[maybe_unused]] const auto written = eventfd_write (wakeFd, 1);
    }
    waiter.join();
    cancelPendingUpdate();

    if (wakeFd >= 0)
        ::close (wakeFd);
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
    if (! juce::isPositiveAndBelow (actionId, numActions))
        return;

    pending[(size_t) actionId].fetch_add (1, std::memory_order_release);

    if (! wakeRequested.exchange (true, std::memory_order_acq_rel) && wakeFd >= 0)
    {
        [[maybe_unused]] const auto written = eventfd_write (wakeFd, 1);
    }
}

void MessageThreadHandOff::waitForPosts()
{
    // Without its descriptor the thread falls back on looking every 15 ms, as a timer would.
    const int timeoutMs = wakeFd >= 0 ? -1 : 15;

    while (! stopping.load())
    {
        struct pollfd descriptor { wakeFd, POLLIN, 0 };
        const auto ready = ::poll (&descriptor, wakeFd >= 0 ? 1 : 0, timeoutMs);

        if (ready > 0)
        {
            eventfd_t ignored;
            [[maybe_unused]] const auto drained = eventfd_read (wakeFd, &ignored);
        }

        if (stopping.load())
            break;

        // Reading the flag back (not only clearing it) orders every post that found it raised
        // before the delivery asked for below, which then sees their counts.
        if (wakeRequested.exchange (false, std::memory_order_acq_rel) || wakeFd < 0)
            triggerAsyncUpdate();
    }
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
