// The built bundles' editors in our host, whose window is hidden the way some hosts hide a closed
// plug-in window: unmapped, the view still attached, the editor never told. Every editor tick goes
// through the plug-in's own timer thread, which hands the timers that fell due to the message
// thread as one message: one write to JUCE's message queue, counted from /proc. So the ticks are
// counted, not timed, and not by the timer thread's sleeps: it sleeps three to five times a tick,
// more when the machine is loaded (it also waits for locks the message thread holds). Many ticks a
// second while the window is seen, a few while it is hidden, many again once it is shown.
#include "tests/support/HostTestHelpers.h"
#include "tests/support/ThreadWakes.h"
#include "tools/host/FramedEditor.h"

#include <gtest/gtest.h>

using veltrane::host::FramedEditor;
using namespace veltrane::test;

namespace
{
/** Ticks of the plug-in's timer thread `tid` over `seconds` of our loop (the plug-in's messages
    are served by it). */
long long ticksIn (int tid, int seconds)
{
    const auto before = writeCallsOf (tid);
    FramedEditor::runLoop (1000 * seconds);
    return writeCallsOf (tid) - before;
}

/** Seconds of the loop until one second's ticks satisfy `holds`; false after `seconds`. */
template <typename Condition>
bool secondUntil (int tid, Condition holds, long long& last, int seconds = 20)
{
    for (int i = 0; i < seconds; ++i)
        if (holds (last = ticksIn (tid, 1)))
            return true;
    return false;
}

struct EditorCase
{
    const char* name;
    int parameterTrees;   // each flushed by JUCE's parameter-state timer, 2 a second at rest
};

void PrintTo (const EditorCase& editorCase, std::ostream* out)
{
    *out << editorCase.name;
}

// Hidden, what may tick is the slow check (4 a second), JUCE's parameter-state flush and now and
// then a slower timer of JUCE's own: at most that many ticks a second (timers due together share
// one). Over a longer window each of these timers may add one tick that the load delayed across
// the window's start.
long long hiddenAtMost (const EditorCase& c, int seconds)
{
    const long long perSecond = 4 + 2 * c.parameterTrees + 1, timers = 2 + c.parameterTrees;
    return seconds == 1 ? perSecond : seconds * perSecond + timers;
}

// JUCE's parameter-state flush writes every parameter at its first tick after the instance is made,
// which sets it ticking every 20 ms, then slower by 20 ms a tick until it ticks every 500 ms: for
// some 6.4 s, longer on a loaded machine. Ticks are counted from then, so that they are the
// editor's and the flush's at rest.
constexpr int flushAtRestAfterMs = 8000;

// Seen, the editor's one refresh timer ticks every 66 ms at rest (more often while something
// moves), and the check rides on its ticks: with the flush some 15-20 ticks a second. At least 10
// of the refresh's 15 show it runs however much the load delays them.
long long seenAtLeast (const EditorCase& c)
{
    return 10 + 2 * c.parameterTrees;
}

// No text field may live while nothing is typed or shown in it: every JUCE 7 text field listens to
// the mouse everywhere for as long as it lives, which keeps the desktop asking where the mouse is
// ten times a second (Melisorn's news message used to, hidden or not).
const EditorCase editorCases[] = { { "Melisorn", 2 }, { "Tessarel", 1 }, { "Quorvane", 1 } };
} // namespace

class HiddenEditor : public ::testing::TestWithParam<EditorCase>
{
};

TEST_P (HiddenEditor, TicksStopWhileTheHostHidesTheWindowAndComeBackWhenItIsShown)
{
    const auto& editorCase = GetParam();
    startHostTimerThread();
    const auto before = threadIds();

    juce::String error;
    auto editor = FramedEditor::open (veltrane::host::bundlePath (editorCase.name), { 60, 60 }, error);
    ASSERT_NE (editor, nullptr) << error;
    FramedEditor::runLoop (flushAtRestAfterMs);

    int timerThread = -1;
    for (const auto& [tid, thread] : sampleThreads())
        if (before.count (tid) == 0 && thread.name == "JUCE Timer")
            timerThread = tid;
    ASSERT_NE (timerThread, -1) << "the plug-in's timer thread was not found";
    ASSERT_GE (writeCallsOf (timerThread), 0) << "the kernel counts no thread's writes";

    const auto seen = seenAtLeast (editorCase), hidden = hiddenAtMost (editorCase, 1);
    long long rate = 0;
    EXPECT_TRUE (secondUntil (timerThread, [=] (long long n) { return n >= seen; }, rate))
        << "the editor did not tick while seen: " << rate << " ticks a second";

    editor->setWindowShown (false);
    EXPECT_TRUE (secondUntil (timerThread, [=] (long long n) { return n <= hidden; }, rate))
        << "the hidden editor kept ticking: " << rate << " ticks a second";
    // And it stays quiet: three more seconds together.
    const auto quiet = ticksIn (timerThread, 3);
    EXPECT_LE (quiet, hiddenAtMost (editorCase, 3));

    editor->setWindowShown (true);
    EXPECT_TRUE (secondUntil (timerThread, [=] (long long n) { return n >= seen; }, rate))
        << "the refresh did not come back: " << rate << " ticks a second";
    std::cout << editorCase.name << ": hidden " << quiet / 3.0 << " ticks a second, seen again " << rate << "\n";
}

INSTANTIATE_TEST_SUITE_P (EachEditor, HiddenEditor, ::testing::ValuesIn (editorCases),
                          [] (const auto& info) { return std::string (info.param.name); });
