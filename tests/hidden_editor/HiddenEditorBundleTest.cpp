// The built bundles' editors in our host, whose window is hidden the way some hosts hide a closed
// plug-in window: unmapped, the view still attached, the editor never told. Every editor tick goes
// through the plug-in's own timer thread, so its sleeps (counted from /proc, not timed) show how
// often the editor ticks: many times a second while the window is seen, a few while it is hidden
// (the slow check and JUCE's parameter-state flush), many again once it is shown.
#include "tests/support/HostTestHelpers.h"
#include "tests/support/ThreadWakes.h"
#include "tools/host/FramedEditor.h"

#include <gtest/gtest.h>

using veltrane::host::FramedEditor;
using namespace veltrane::test;

namespace
{
/** Sleeps of the thread over one second of our loop (the plug-in's timers are served by it). */
long long sleepsInASecond (int tid)
{
    const auto before = sleepsOf (tid);
    FramedEditor::runLoop (1000);
    return sleepsOf (tid) - before;
}

/** Seconds of the loop until one second's sleeps satisfy `holds`; false after `seconds`. */
template <typename Condition>
bool secondUntil (int tid, Condition holds, long long& last, int seconds = 20)
{
    for (int i = 0; i < seconds; ++i)
        if (holds (last = sleepsInASecond (tid)))
            return true;
    return false;
}

struct EditorCase
{
    const char* name;
    long long hiddenAtMost;   // wake-ups a second of the plug-in's timer thread, window hidden
};

void PrintTo (const EditorCase& editorCase, std::ostream* out)
{
    *out << editorCase.name;
}

// Seen, each editor's one refresh timer ticks every 33 ms, and each tick wakes the timer thread
// about twice (it waits for the message thread to take the call): some 60-110 times a second with
// nothing moving, more while something is repainted (JUCE's window paints at the display's rate
// while there is something to paint). Hidden, what is left is the slow check (4 a second) and
// JUCE's parameter-state flush (2 a second per parameter tree), each waking it about twice: 12-26.
// No text field may live while nothing is typed or shown in it: every JUCE 7 text field listens to
// the mouse everywhere for as long as it lives, which keeps the desktop asking where the mouse is
// ten times a second (Melisorn's news message used to, hidden or not: 50-60).
constexpr long long seenAtLeast = 40;
const EditorCase editorCases[] = { { "Melisorn", 30 }, { "Tessarel", 30 }, { "Quorvane", 30 } };
} // namespace

class HiddenEditor : public ::testing::TestWithParam<EditorCase>
{
};

TEST_P (HiddenEditor, TicksStopWhileTheHostHidesTheWindowAndComeBackWhenItIsShown)
{
    startHostTimerThread();
    const auto before = threadIds();

    juce::String error;
    auto editor = FramedEditor::open (veltrane::host::bundlePath (GetParam().name), { 60, 60 }, error);
    ASSERT_NE (editor, nullptr) << error;

    int timerThread = -1;
    for (const auto& [tid, thread] : sampleThreads())
        if (before.count (tid) == 0 && thread.name == "JUCE Timer")
            timerThread = tid;
    ASSERT_NE (timerThread, -1) << "the plug-in's timer thread was not found";

    long long rate = 0;
    EXPECT_TRUE (secondUntil (timerThread, [] (long long n) { return n >= seenAtLeast; }, rate))
        << "the editor did not tick while seen: " << rate << " wake-ups a second";

    const auto hiddenAtMost = GetParam().hiddenAtMost;
    editor->setWindowShown (false);
    EXPECT_TRUE (secondUntil (timerThread, [=] (long long n) { return n <= hiddenAtMost; }, rate))
        << "the hidden editor kept ticking: " << rate << " wake-ups a second";
    // And it stays quiet: three more seconds together.
    long long hidden = 0;
    for (int i = 0; i < 3; ++i)
        hidden += sleepsInASecond (timerThread);
    EXPECT_LE (hidden, 3 * hiddenAtMost);

    editor->setWindowShown (true);
    EXPECT_TRUE (secondUntil (timerThread, [] (long long n) { return n >= seenAtLeast; }, rate))
        << "the refresh did not come back: " << rate << " wake-ups a second";
    std::cout << GetParam().name << ": hidden " << hidden / 3.0 << " wake-ups a second, seen again " << rate << "\n";
}

INSTANTIATE_TEST_SUITE_P (EachEditor, HiddenEditor, ::testing::ValuesIn (editorCases),
                          [] (const auto& info) { return std::string (info.param.name); });
