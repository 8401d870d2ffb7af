#include "vocal/processor/PoolRetirement.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace melisorn
{
bool retirePoolThreads (juce::ThreadPool& pool, int timeoutMs)
{
    struct Count
    {
        std::mutex lock;
        std::condition_variable changed;
        int retired = 0;
    };

    // Shared, so that a job still queued when we stop waiting does not touch a dead stack frame.
    auto count = std::make_shared<Count>();
    const int threads = pool.getNumThreads();

    for (int i = 0; i < threads; ++i)
        pool.addJob ([count]
        {
            // The thread running this job leaves its loop as soon as the job returns, so it never
            // takes a second one: each of the pool's threads takes exactly one of these.
            if (auto* thread = juce::Thread::getCurrentThread())
                thread->signalThreadShouldExit();

            const std::lock_guard<std::mutex> guard (count->lock);
            ++count->retired;
            count->changed.notify_all();
        });

    std::unique_lock<std::mutex> guard (count->lock);
    return count->changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                    [&] { return count->retired >= threads; });
}

} // namespace melisorn
