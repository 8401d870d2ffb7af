// The built bundles idling in our host, as a DAW holds them between takes (prepared, no editor,
// silent blocks at the pace of the audio clock): every thread the plug-in brought sleeps nearly
// all the time, a message from another of its threads still reaches the host at once, unloading
// ends its message thread at once, and after a host drove the loop for an open editor the
// plug-in's own thread takes over again. Wake-ups are counted from /proc, not timed.
#include "tests/support/HostTestHelpers.h"
#include "tests/support/ThreadWakes.h"
#include "tools/host/EditorSnapshot.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// What `vsthost hold --silent-blocks` does: silent blocks at the pace of the audio clock, the
// host's message loop running in between.
void holdIdle (HostedPlugin& plugin, int milliseconds)
{
    juce::AudioBuffer<float> block (2, plugin.getBlockSize());
    const auto blockMs = 1000.0 * plugin.getBlockSize() / plugin.getSampleRate();
    const auto start = nowMs();
    for (int n = 0;; ++n)
    {
        const auto due = start + n * blockMs;
        if (due - start >= milliseconds)
            break;
        const auto wait = due - nowMs();
        if (wait > 0.0)
            pumpMessages ((int) std::ceil (wait));
        block.clear();
        plugin.processBlock (block);
    }
}

// The threads that came with the plug-in: the host's own timer thread is made to exist before,
// so that every thread new after the load is one the plug-in started.
struct LoadedAlone
{
    explicit LoadedAlone (const char* name, double sampleRate = 48000.0)
    {
        startHostTimerThread();
        const auto before = threadIds();
        plugin = loadBundle (name, sampleRate, 512);
        for (auto tid : threadIds())
            if (before.count (tid) == 0)
                pluginThreads.insert (tid);
    }

    std::unique_ptr<HostedPlugin> plugin;
    std::set<int> pluginThreads;
};

std::string messageThreadOf (const char* pluginName)
{
    return std::string (pluginName) + " msg";
}

class EachBundle : public ::testing::TestWithParam<const char*> {};
} // namespace

//==============================================================================
TEST_P (EachBundle, AnIdlePluginsThreadsSleepNearlyAllTheTime)
{
    LoadedAlone loaded (GetParam());
    holdIdle (*loaded.plugin, 1000);

    const auto before = sampleThreads();
    const auto start = nowMs();
    holdIdle (*loaded.plugin, 3000);
    const auto after = sampleThreads();
    const auto seconds = (nowMs() - start) / 1000.0;

    double total = 0.0;
    std::ostringstream table;
    bool sawMessageThread = false;
    for (auto tid : loaded.pluginThreads)
    {
        if (before.count (tid) == 0 || after.count (tid) == 0)
            continue;   // a short-lived worker
        const auto& thread = after.at (tid);
        const auto rate = (double) (thread.sleeps - before.at (tid).sleeps) / seconds;
        total += rate;
        table << thread.name << " (" << tid << "): " << rate << "/s\n";

        if (thread.name == messageThreadOf (GetParam()))
        {
            sawMessageThread = true;
            // It used to wake every millisecond, about 1,000 times a second.
            EXPECT_LE (rate, 10.0) << "the message thread";
        }
        if (thread.name == "Pool")
        {
            EXPECT_LE (rate, 0.5) << "an idle worker (it used to wake twice a second)";
        }
    }

    EXPECT_TRUE (sawMessageThread) << table.str();
    EXPECT_LE (total, 60.0) << "all the plug-in's threads together\n" << table.str();
}

TEST_P (EachBundle, UnloadingEndsItsMessageThreadAtOnce)
{
    LoadedAlone loaded (GetParam());
    holdIdle (*loaded.plugin, 500);
    ASSERT_GT (threadNamed (messageThreadOf (GetParam())), 0);

    const auto start = nowMs();
    loaded.plugin.reset();
    const auto unloadMs = nowMs() - start;

    EXPECT_EQ (threadNamed (messageThreadOf (GetParam())), -1);
    EXPECT_LT (unloadMs, 1500.0);
}

// Other programs' windows appearing, moving and going on the same display: the plug-in's X
// connection used to hear of every one of them, and each woke its message thread (on a busy
// desktop, or a display shared by many programs, dozens of times a second).
TEST_P (EachBundle, OtherWindowsOnTheDisplayDoNotWakeAnIdlePlugin)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    LoadedAlone loaded (GetParam());
    holdIdle (*loaded.plugin, 300);
    const auto tid = threadNamed (messageThreadOf (GetParam()));
    ASSERT_GT (tid, 0);

    // Another program on the same display.
    auto* other = XOpenDisplay (display);
    ASSERT_NE (other, nullptr);
    const auto root = DefaultRootWindow (other);
    // In the display's far corner, away from the editors that other tests read back from the
    // display at its top left.
    const auto left = DisplayWidth (other, DefaultScreen (other)) - 220;
    const auto top = DisplayHeight (other, DefaultScreen (other)) - 150;

    constexpr int windows = 40;
    const auto before = sleepsOf (tid);
    const auto start = nowMs();
    for (int i = 0; i < windows; ++i)
    {
        auto window = XCreateSimpleWindow (other, root, left + i, top, 120, 80, 0, 0, 0);
        XMapWindow (other, window);
        XSync (other, False);
        pumpMessages (1);
        for (int step = 0; step < 5; ++step)
        {
            XMoveWindow (other, window, left + 20 + i + 7 * step, top + 10 + 5 * step);
            XSync (other, False);
            pumpMessages (1);
        }
        XDestroyWindow (other, window);
        XSync (other, False);
        pumpMessages (1);
    }
    XCloseDisplay (other);
    const auto wakes = sleepsOf (tid) - before;
    const auto seconds = (nowMs() - start) / 1000.0;

    // 40 windows, each created, mapped, moved five times and destroyed: hundreds of events, of
    // which none may reach the plug-in's thread; its timers wake it at their idle pace meanwhile
    // (10 a second at most, as above), plus a few for the load settling.
    EXPECT_LE ((double) wakes, 10.0 + 10.0 * seconds) << wakes << " wake-ups in " << seconds << " s while other windows came and went";
}

INSTANTIATE_TEST_SUITE_P (Suite, EachBundle, ::testing::Values ("Melisorn", "Tessarel", "Quorvane"),
                          [] (const auto& info) { return std::string (info.param); });

//==============================================================================
namespace
{
// Quorvane's latency for the lookahead at either end of its range, at 48 kHz.
struct LatencyStep
{
    float lookahead;
    int latency;
};
constexpr LatencyStep longest { 1.0f, 479 }, shortest { 0.0f, 63 };

// The host changes the lookahead from its own thread, which is not the plug-in's message thread:
// the change travels to the plug-in's message thread, which reports the latency to the host.
// Returns how long the host waited for it, or a negative value if it never came.
double latencyChangeDelay (HostedPlugin& plugin, LatencyStep step)
{
    const auto start = nowMs();
    plugin.setParameter ("lookahead", step.lookahead);
    const auto deadline = start + 10000.0;
    while (plugin.identity().latencySamples != step.latency && nowMs() < deadline)
        pumpMessages (1);
    return plugin.identity().latencySamples == step.latency ? nowMs() - start : -1.0;
}

double medianDelayOfLatencyChanges (HostedPlugin& plugin, int rounds)
{
    std::vector<double> delays;
    for (int i = 0; i < rounds; ++i)
    {
        holdIdle (plugin, 150);   // the plug-in's message thread is asleep again
        const auto delay = latencyChangeDelay (plugin, i % 2 == 0 ? longest : shortest);
        if (delay < 0.0)
            return -1.0;
        delays.push_back (delay);
    }
    std::sort (delays.begin(), delays.end());
    return delays[delays.size() / 2];
}
} // namespace

TEST (IdleQuorvane, ALatencyChangeFromAnotherThreadReachesTheHostAtOnce)
{
    auto plugin = loadBundle ("Quorvane", 48000.0, 512);
    holdIdle (*plugin, 300);

    const auto delay = medianDelayOfLatencyChanges (*plugin, 8);
    ASSERT_GE (delay, 0.0) << "a latency change never reached the host";
    EXPECT_LT (delay, 100.0);
}

TEST (IdleQuorvane, AfterTheHostDroveTheLoopForAnEditorItsOwnThreadTakesOverAgain)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    LoadedAlone loaded ("Quorvane");
    auto& plugin = *loaded.plugin;
    const auto name = messageThreadOf ("Quorvane");
    holdIdle (plugin, 300);
    ASSERT_GT (threadNamed (name), 0);

    {
        juce::String error;
        EditorWindow editor (plugin.instance(), {}, error);
        ASSERT_TRUE (editor.isOpen()) << error;
        // The host offers its run loop with the editor: the plug-in's thread stands down and the
        // host's loop carries the plug-in's messages.
        EXPECT_EQ (threadNamed (name), -1);
        EXPECT_GE (latencyChangeDelay (plugin, longest), 0.0);
        EditorWindow::runLoop (300);
    }

    ASSERT_TRUE ([&]
    {
        const auto deadline = nowMs() + 10000.0;
        while (threadNamed (name) == -1 && nowMs() < deadline)
            pumpMessages (5);
        return threadNamed (name) > 0;
    }()) << "the plug-in's message thread did not come back";

    const auto delay = medianDelayOfLatencyChanges (plugin, 4);
    ASSERT_GE (delay, 0.0);
    EXPECT_LT (delay, 100.0);

    const auto tid = threadNamed (name);
    holdIdle (plugin, 300);
    const auto before = sleepsOf (tid);
    const auto start = nowMs();
    holdIdle (plugin, 2000);
    EXPECT_LE ((double) (sleepsOf (tid) - before) * 1000.0 / (nowMs() - start), 10.0);
}
