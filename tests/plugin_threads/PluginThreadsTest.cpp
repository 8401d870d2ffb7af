// The threads a plug-in keeps while it idles, as the configure step patches JUCE's: the message
// thread sleeps until there is work (and still dispatches at once, keeps a 30 Hz timer's rate and
// stops at once), the timer thread sleeps until a timer falls due, idle pool threads sleep until a
// job comes, and the hand-off from the audio thread wakes the message thread instead of polling.
// Wake-ups are counted from /proc (context switches), not timed.
#include "PatchedMessageThread.h"
#include "platform/MessageThreadHandOff.h"
#include "tests/support/ThreadWakes.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace veltrane::test;

namespace
{
// Without the plug-in's name the thread takes JUCE's own short one.
const std::string messageThreadName = "JUCE Plugin Msg";

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Lets time pass on the calling thread: the span over which wake-ups are counted.
void letTimePass (int milliseconds)
{
    juce::Thread::sleep (milliseconds);
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = nowMs() + timeoutMs;
    while (! condition() && nowMs() < deadline)
        pump (1);
    return condition();
}

double wakesPerSecond (int tid, int spanMs, const std::function<void (int)>& passTime)
{
    const auto before = sleepsOf (tid);
    const auto start = nowMs();
    passTime (spanMs);
    const auto after = sleepsOf (tid);
    return (double) (after - before) * 1000.0 / (nowMs() - start);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// Posts a message from a thread of its own and waits until the message thread has run it; the
// time from the post to the dispatch, or a negative value if it never came.
double dispatchDelayFromAnotherThread()
{
    std::atomic<double> postedAt { 0.0 }, dispatchedAt { -1.0 };
    std::atomic<bool> onMessageThread { false };
    juce::WaitableEvent dispatched;

    std::thread poster ([&]
    {
        postedAt = nowMs();
        juce::MessageManager::callAsync ([&]
        {
            dispatchedAt = nowMs();
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            dispatched.signal();
        });
    });
    poster.join();

    if (! dispatched.wait (10000) || ! onMessageThread)
        return -1.0;
    return dispatchedAt - postedAt;
}
} // namespace

//==============================================================================
TEST (PluginMessageThread, IdleItWakesAHandfulOfTimesASecondNotAThousand)
{
    PluginMessageThread thread;
    const auto tid = threadNamed (messageThreadName);
    ASSERT_GT (tid, 0) << "the message thread carries its name";

    letTimePass (200);
    EXPECT_LE (wakesPerSecond (tid, 2000, letTimePass), 5.0);
}

TEST (PluginMessageThread, AMessagePostedFromAnotherThreadIsDispatchedAtOnce)
{
    PluginMessageThread thread;

    // Each message comes while the thread sleeps; the first after a long idle.
    std::vector<double> delays;
    for (int i = 0; i < 15; ++i)
    {
        letTimePass (i == 0 ? 500 : 30);
        const auto delay = dispatchDelayFromAnotherThread();
        ASSERT_GE (delay, 0.0) << "message " << i << " was not dispatched on the message thread";
        delays.push_back (delay);
    }

    // A message is never left to the idle timeout, and typically comes within a few ms.
    EXPECT_LT (*std::max_element (delays.begin(), delays.end()), PluginMessageThread::idleTimeoutMs() / 2);
    EXPECT_LT (median (delays), 50.0);
}

TEST (PluginMessageThread, AThirtyHertzTimerKeepsItsRate)
{
    PluginMessageThread thread;

    struct Ticker : juce::Timer
    {
        void timerCallback() override
        {
            const std::lock_guard<std::mutex> guard (lock);
            times.push_back (nowMs());
            if (times.back() - times.front() >= 4000.0)
                enough.signal();
        }

        std::mutex lock;
        std::vector<double> times;
        juce::WaitableEvent enough;
    } ticker;

    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { ticker.startTimer (33); done.signal(); });
    ASSERT_TRUE (done.wait (10000));
    ASSERT_TRUE (ticker.enough.wait (30000));

    done.reset();
    juce::MessageManager::callAsync ([&] { ticker.stopTimer(); done.signal(); });
    ASSERT_TRUE (done.wait (10000));

    // The rate from the callbacks' own times over four seconds: 30 a second, give or take 3. A
    // loaded machine may hold the thread back now and then, and a timer skips the ticks it
    // missed: the rate is judged by the typical interval, which a loop that woke late each
    // time (or early) would move, and which a few late ticks do not.
    const std::lock_guard<std::mutex> guard (ticker.lock);
    const auto& times = ticker.times;
    std::vector<double> intervals;
    for (size_t i = 1; i < times.size(); ++i)
        intervals.push_back (times[i] - times[i - 1]);
    const auto meanRate = (double) (times.size() - 1) * 1000.0 / (times.back() - times.front());
    EXPECT_NEAR (1000.0 / median (intervals), 30.0, 3.0) << times.size() << " callbacks, " << meanRate << " a second on average";
}

TEST (PluginMessageThread, StopReturnsAtOnceAndTheThreadComesBack)
{
    PluginMessageThread thread;

    for (int round = 0; round < 3; ++round)
    {
        letTimePass (300);   // deep in its idle sleep

        const auto start = nowMs();
        thread.stop();
        EXPECT_LT (nowMs() - start, PluginMessageThread::idleTimeoutMs() / 2) << "round " << round;
        EXPECT_FALSE (thread.isRunning());

        // As after a host stopped driving the loop: it runs and dispatches again.
        thread.start();
        EXPECT_TRUE (thread.isRunning());
        EXPECT_GE (dispatchDelayFromAnotherThread(), 0.0) << "round " << round;
    }
}

TEST (PluginMessageThread, ADescriptorAddedFromAnotherThreadIsWatchedAtOnce)
{
    PluginMessageThread thread;
    letTimePass (300);

    int fds[2] = { -1, -1 };
    ASSERT_EQ (::pipe (fds), 0);
    juce::WaitableEvent readable;
    std::thread registrar ([&]
    {
        juce::LinuxEventLoop::registerFdCallback (fds[0], [&] (int fd)
        {
            char byte = 0;
            [[maybe_unused]] auto got = ::read (fd, &byte, 1);
            readable.signal();
        });
    });
    registrar.join();

    // Not only at the next idle timeout: the new descriptor is in the very next wait.
    const auto start = nowMs();
    ASSERT_EQ (::write (fds[1], "x", 1), 1);
    ASSERT_TRUE (readable.wait (10000));
    EXPECT_LT (nowMs() - start, PluginMessageThread::idleTimeoutMs() / 2);

    juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
    ::close (fds[0]);
    ::close (fds[1]);
}

//==============================================================================
namespace
{
struct Probe : juce::Timer
{
    void timerCallback() override
    {
        if (firstAt < 0.0)
            firstAt = nowMs();
    }

    double firstAt = -1.0;
};

// Makes sure the timer thread exists, then leaves it without timers.
int idleTimerThread()
{
    Probe probe;
    probe.startTimer (5);
    pumpUntil ([&] { return probe.firstAt >= 0.0; });
    probe.stopTimer();
    return threadNamed ("JUCE Timer");
}
} // namespace

TEST (JuceTimerThread, SleepsWhileNoTimerRuns)
{
    const auto tid = idleTimerThread();
    ASSERT_GT (tid, 0);
    pump (200);
    EXPECT_LE (wakesPerSecond (tid, 2000, pump), 2.0);
}

TEST (JuceTimerThread, ATimerStartedWhileTheThreadSleepsRunsItsWholePeriod)
{
    struct Case
    {
        const char* what;
        int slowTimerMs;   // 0: no other timer
    };
    for (const auto& c : { Case { "no other timer", 0 }, Case { "under a slow timer", 1500 } })
    {
        ASSERT_GT (idleTimerThread(), 0);
        Probe slow;
        if (c.slowTimerMs > 0)
            slow.startTimer (c.slowTimerMs);
        pump (800);   // the timer thread has slept that long when the timer starts

        Probe probe;
        const auto start = nowMs();
        probe.startTimer (200);
        ASSERT_TRUE (pumpUntil ([&] { return probe.firstAt >= 0.0; })) << c.what;
        probe.stopTimer();
        slow.stopTimer();

        EXPECT_GE (probe.firstAt - start, 190.0) << c.what;
    }
}

//==============================================================================
TEST (JuceThreadPool, IdleThreadsSleepUntilAJobComes)
{
    auto pool = std::make_unique<juce::ThreadPool> (3);
    std::atomic<int> runs { 0 };
    pool->addJob ([&] { ++runs; });
    ASSERT_TRUE (pumpUntil ([&] { return runs == 1; }));
    letTimePass (200);

    std::vector<int> workers;
    for (const auto& [tid, thread] : sampleThreads())
        if (thread.name == "Pool")
            workers.push_back (tid);
    ASSERT_EQ (workers.size(), 3u);

    std::map<int, long long> before;
    for (auto tid : workers)
        before[tid] = sleepsOf (tid);
    letTimePass (2000);
    long long wakes = 0;
    for (auto tid : workers)
        wakes += sleepsOf (tid) - before[tid];
    EXPECT_LE (wakes, 2) << "three idle workers over two seconds";

    // A job still wakes a worker, and the pool still stops at once.
    pool->addJob ([&] { ++runs; });
    EXPECT_TRUE (pumpUntil ([&] { return runs == 2; }));
    const auto start = nowMs();
    pool.reset();
    EXPECT_LT (nowMs() - start, 1000.0);
}

//==============================================================================
TEST (MessageThreadHandOff, PostsFromAnotherThreadRunOnTheMessageThreadWithNothingPolling)
{
    auto alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<int> runs { 0 }, runsElsewhere { 0 };
    MessageThreadHandOff handOff (alive, "test-hand-off");
    const auto action = handOff.addAction ([&]
    {
        ++runs;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++runsElsewhere;
    });

    // Nothing posted: its thread sleeps, and nothing reaches the message thread. Counted from the
    // moment it waits for posts: on a loaded machine it may not have got that far for a while, and
    // its first sleep would count as a wake-up.
    const auto tid = threadNamed ("test-hand-off");
    ASSERT_GT (tid, 0);
    ASSERT_TRUE (pumpUntil ([tid] { const auto call = systemCallWaitedIn (tid); return call == SYS_poll || call == SYS_ppoll; }, 30000))
        << "the hand-off's thread never waited for posts";
    pump (100);
    EXPECT_LE (wakesPerSecond (tid, 1000, pump), 0.0);
    EXPECT_EQ (runs, 0);

    // Every post counts, however many come before the message thread runs.
    std::thread audio ([&]
    {
        for (int i = 0; i < 500; ++i)
            handOff.post (action);
    });
    audio.join();
    EXPECT_TRUE (pumpUntil ([&] { return runs == 500; })) << runs;
    EXPECT_EQ (runsElsewhere, 0);

    // One post after a pause arrives within moments.
    pump (300);
    const auto start = nowMs();
    std::thread late ([&] { handOff.post (action); });
    late.join();
    ASSERT_TRUE (pumpUntil ([&] { return runs == 501; }));
    EXPECT_LT (nowMs() - start, 1000.0);
}

TEST (MessageThreadHandOff, NothingRunsOnceTheOwnerIsGoneAndDestructionIsPrompt)
{
    auto alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<int> runs { 0 };
    auto handOff = std::make_unique<MessageThreadHandOff> (alive, "test-hand-off");
    const auto action = handOff->addAction ([&] { ++runs; });

    alive->store (false);
    handOff->post (action);
    handOff->post (-1);
    handOff->post (MessageThreadHandOff::maxActions);
    pump (200);
    EXPECT_EQ (runs, 0);

    handOff->post (action);
    const auto start = nowMs();
    handOff.reset();
    EXPECT_LT (nowMs() - start, 1000.0);
    EXPECT_EQ (threadNamed ("test-hand-off"), -1);
    pump (50);
    EXPECT_EQ (runs, 0);
}

// The owner may be destroyed on a host's thread while the plug-in's own message thread delivers:
// close() returns only once the delivery has ended, and no action runs after it.
TEST (MessageThreadHandOff, CloseWaitsForARunningDeliveryAndNoneRunsAfterIt)
{
    PluginMessageThread thread;
    auto alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<bool> running { false }, finished { false };
    std::atomic<int> runs { 0 };
    juce::WaitableEvent release;
    MessageThreadHandOff handOff (alive, "test-hand-off");
    const auto action = handOff.addAction ([&]
    {
        ++runs;
        running = true;
        release.wait (10000);
        finished = true;
    });

    const auto waitFor = [] (const std::function<bool()>& condition)
    {
        const auto deadline = nowMs() + 10000.0;
        while (! condition() && nowMs() < deadline)
            letTimePass (1);
        return condition();
    };

    handOff.post (action);
    ASSERT_TRUE (waitFor ([&] { return running.load(); }));

    std::atomic<bool> closed { false }, finishedWhenClosed { false };
    std::thread host ([&]
    {
        handOff.close();
        finishedWhenClosed = finished.load();
        closed = true;
    });
    // Time for the host's thread to reach close() before the action may end; on a machine too
    // slow for that the check below still holds.
    letTimePass (100);
    EXPECT_FALSE (closed.load()) << "close() returned while the action ran";
    release.signal();
    host.join();
    EXPECT_TRUE (finishedWhenClosed.load());

    // A post after the close, delivered on the message thread: nothing runs.
    handOff.post (action);
    std::atomic<bool> delivered { false };
    juce::MessageManager::callAsync ([&] { handOff.deliverPending(); delivered = true; });
    ASSERT_TRUE (waitFor ([&] { return delivered.load(); }));
    EXPECT_EQ (runs, 1);
}
