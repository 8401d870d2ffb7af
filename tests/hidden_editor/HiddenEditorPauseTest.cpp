// The watch that stops an editor's timers while its window is hidden, on windows of its own under
// the virtual display: an editor window embedded in a host's window, as a plug-in's view is; the
// host's window unmapped and mapped again as a host hides and shows a closed plug-in window.
// Checks are run by hand (checkNow) between pumps of the loop, so nothing depends on timing.
#include "platform/HiddenEditorPause.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

using veltrane::platform::HiddenEditorPause;
using namespace veltrane::test::gui;

namespace
{
struct Ticking : juce::Component, juce::Timer
{
    explicit Ticking (int intervalMs) { startTimer (intervalMs); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

/** A plug-in editor in miniature: meters ticking at two rates and JUCE's tooltip window. */
struct Editor : juce::Component
{
    Editor()
    {
        addAndMakeVisible (fast);
        addAndMakeVisible (panel);
        panel.addAndMakeVisible (slow);
        setSize (200, 100);
    }

    Ticking fast { 33 };
    juce::Component panel;
    Ticking slow { 66 };
    juce::TooltipWindow tooltips { this, 400 };
};

juce::Timer& timerOf (juce::TooltipWindow& window)
{
    return (juce::Timer&) window; // its Timer base is private
}

/** The host's top-level window with the editor's window embedded in it. */
struct Embedded
{
    Embedded()
    {
        hostWindow.setSize (240, 140);
        editor.setVisible (true);
        editor.addToDesktop (0, hostShown.getPeer()->getNativeHandle());
    }

    ~Embedded() { editor.removeFromDesktop(); }

    juce::Component hostWindow;
    ShownWindow hostShown { hostWindow };
    Editor editor;
};

bool checkUntil (HiddenEditorPause& pause, bool paused)
{
    return pumpUntil ([&]
    {
        pause.checkNow();
        return pause.isPaused() == paused;
    });
}
} // namespace

TEST (HiddenEditorPause, AHiddenHostWindowStopsEveryTimerAndShowingItTicksEachOnceAtOnce)
{
    Embedded embedded;
    auto& editor = embedded.editor;
    HiddenEditorPause pause (editor);
    int hiddenChecks = 0;
    pause.whileHidden = [&] { ++hiddenChecks; };

    ASSERT_TRUE (pumpUntil ([&] { return editor.fast.ticks > 2 && editor.slow.ticks > 2; })) << "the timers never ticked";
    pause.checkNow();
    EXPECT_FALSE (pause.isPaused()) << "a window that is seen was paused";

    embedded.hostWindow.setVisible (false);
    ASSERT_TRUE (checkUntil (pause, true)) << "the hidden window was never noticed";
    EXPECT_FALSE (editor.fast.isTimerRunning());
    EXPECT_FALSE (editor.slow.isTimerRunning());
    EXPECT_FALSE (timerOf (editor.tooltips).isTimerRunning());

    const auto fastTicks = editor.fast.ticks, slowTicks = editor.slow.ticks;
    pump (400);
    EXPECT_EQ (editor.fast.ticks, fastTicks);
    EXPECT_EQ (editor.slow.ticks, slowTicks);

    // A component made while hidden (a rebuilt panel) stops at the next check; the slow work
    // meant to go on while hidden runs at each check.
    Ticking late { 33 };
    editor.panel.addAndMakeVisible (late);
    const auto checksBefore = hiddenChecks;
    pause.checkNow();
    EXPECT_FALSE (late.isTimerRunning());
    EXPECT_TRUE (pause.isPaused());
    EXPECT_EQ (hiddenChecks, checksBefore + 1);

    embedded.hostWindow.setVisible (true);
    ASSERT_TRUE (checkUntil (pause, false)) << "the window shown again was never noticed";
    // Each ticked once the moment the pause ended, so the editor shows the present.
    EXPECT_EQ (editor.fast.ticks, fastTicks + 1);
    EXPECT_EQ (editor.slow.ticks, slowTicks + 1);
    EXPECT_EQ (late.ticks, 1);
    for (auto* timer : { (juce::Timer*) &editor.fast, (juce::Timer*) &editor.slow, (juce::Timer*) &late, &timerOf (editor.tooltips) })
        EXPECT_TRUE (timer->isTimerRunning());
    EXPECT_EQ (editor.fast.getTimerInterval(), 33);
    EXPECT_EQ (editor.slow.getTimerInterval(), 66);

    EXPECT_TRUE (pumpUntil ([&] { return editor.fast.ticks > fastTicks + 3; })) << "the refresh did not come back";
    editor.panel.removeChildComponent (&late);
}

TEST (HiddenEditorPause, AnEditorsRefreshTimerDoesTheChecksWhileTheWindowIsSeen)
{
    Embedded embedded;
    auto& editor = embedded.editor;
    HiddenEditorPause pause (editor);
    EXPECT_TRUE (pause.checksOnItsOwn());

    // From the first refresh tick on, the editor runs one timer: its own.
    pause.refreshTicked (33);
    EXPECT_FALSE (pause.checksOnItsOwn());

    // The ticks do the checks and find the hidden window; the paused editor's timers stand, so
    // the pause checks on its own until the window is seen again.
    embedded.hostWindow.setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { pause.refreshTicked (33); return pause.isPaused(); })) << "the hidden window was never noticed";
    EXPECT_FALSE (editor.fast.isTimerRunning());
    EXPECT_TRUE (pause.checksOnItsOwn());

    embedded.hostWindow.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! pause.isPaused(); })) << "the window shown again was never noticed";
    EXPECT_TRUE (editor.fast.isTimerRunning());
    EXPECT_FALSE (pause.checksOnItsOwn());
}

TEST (HiddenEditorPause, AComponentDeletedWhileHiddenIsLeftAloneOnResume)
{
    Embedded embedded;
    auto late = std::make_unique<Ticking> (33);
    embedded.editor.panel.addAndMakeVisible (*late);
    HiddenEditorPause pause (embedded.editor);

    embedded.hostWindow.setVisible (false);
    ASSERT_TRUE (checkUntil (pause, true));
    late.reset();
    embedded.hostWindow.setVisible (true);
    ASSERT_TRUE (checkUntil (pause, false));
    EXPECT_TRUE (embedded.editor.fast.isTimerRunning());
}

TEST (HiddenEditorPause, EditorsOffTheDesktopOrInAWindowOfTheirOwnKeepTicking)
{
    // Off the desktop: tests paint such editors with createComponentSnapshot and pump their timers.
    Editor offScreen;
    HiddenEditorPause offScreenPause (offScreen);
    offScreenPause.checkNow();
    EXPECT_FALSE (HiddenEditorPause::isWindowHidden (offScreen));
    EXPECT_FALSE (offScreenPause.isPaused());
    const auto ticks = offScreen.fast.ticks;
    EXPECT_TRUE (pumpUntil ([&] { return offScreen.fast.ticks > ticks + 2; }));

    // A window of its own that JUCE itself hides is the component's own business, not a host's.
    Editor own;
    ShownWindow shown (own);
    HiddenEditorPause ownPause (own);
    pump (100);
    own.setVisible (false);
    pump (200);
    ownPause.checkNow();
    EXPECT_FALSE (ownPause.isPaused());
    EXPECT_TRUE (own.fast.isTimerRunning());
}
