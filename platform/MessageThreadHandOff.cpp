// Allocation-free hand-off from the audio thread to the message thread.
#include "MessageThreadHandOff.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

MessageThreadHandOff::MessageThreadHandOff (std::shared_ptr<std::atomic<bool>> ownerAlive, const char* threadName)
    : deliveries (std::make_shared<Deliveries>()),
      wakeFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    deliveries->alive = std::move (ownerAlive);
    waiter = std::thread ([this] { waitForPosts(); });
    pthread_setname_np (waiter.native_handle(), threadName);
}

MessageThreadHandOff::~MessageThreadHandOff()
{
    close();

    stopping.store (true);
    if (wakeFd >= 0)
    {
        [[maybe_unused]] const auto written = eventfd_write (wakeFd, 1);
    }
    waiter.join();

    if (wakeFd >= 0)
        ::close (wakeFd);
}

int MessageThreadHandOff::addAction (std::function<void()> action)
{
    auto& d = *deliveries;
    if (d.numActions >= maxActions)
        return -1;

    d.actions[(size_t) d.numActions] = std::move (action);
    return d.numActions++;
}

void MessageThreadHandOff::post (int actionId) noexcept
{
    auto& d = *deliveries;
    if (! juce::isPositiveAndBelow (actionId, d.numActions))
        return;

    d.pending[(size_t) actionId].fetch_add (1, std::memory_order_release);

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
            postDelivery();
    }
}

void MessageThreadHandOff::postDelivery()
{
    if (deliveries->messageQueued.exchange (true))
        return;

    // A message loop that has stopped takes no message: the next wake-up tries again.
    if (! juce::MessageManager::callAsync ([d = deliveries] { d->deliver(); }))
        deliveries->messageQueued.store (false);
}

void MessageThreadHandOff::deliverPending()
{
    deliveries->deliver();
}

void MessageThreadHandOff::close()
{
    const std::lock_guard<std::recursive_mutex> hold (deliveries->deliveryLock);
    deliveries->open = false;
}

void MessageThreadHandOff::Deliveries::deliver()
{
    // Cleared first: a post after this point asks for a message of its own. Read back (not only
    // cleared), so that every post the waking thread saw before it found this message queued is
    // seen below.
    messageQueued.exchange (false, std::memory_order_acq_rel);

    const std::lock_guard<std::recursive_mutex> hold (deliveryLock);
    for (int id = 0; id < numActions; ++id)
    {
        for (auto count = pending[(size_t) id].exchange (0, std::memory_order_acquire); count > 0; --count)
        {
            if (! open || alive == nullptr || ! alive->load())
                return;

            actions[(size_t) id]();
        }
    }
}
