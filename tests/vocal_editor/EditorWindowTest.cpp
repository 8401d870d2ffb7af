// The editor window: its sizes and limits per layout, the size restored from the processor, the
// About box, the shared image slots counted per open editor, status delivery, and opening and
// closing while audio runs on another thread.
#include "EditorTestHelpers.h"
#include "vocal/editor/SharedImages.h"

#include <atomic>
#include <functional>
#include <thread>

namespace gui = veltrane::test::gui;
using veltrane::test::OpenEditor;

namespace
{
struct Limits
{
    int minWidth, minHeight, maxWidth, maxHeight;
    double aspect;
};

Limits limitsOf (OrbelinEditor& editor)
{
    auto* c = editor.getConstrainer();
    return { c->getMinimumWidth(), c->getMinimumHeight(), c->getMaximumWidth(), c->getMaximumHeight(), c->getFixedAspectRatio() };
}

/** Switches the editor's content to a layout, as its buttons and the logo do. */
ScalableContent& switchLayout (OrbelinEditor& editor, bool expanded, bool mini)
{
    auto& content = editor.getContent();
    content.setExpandedMode (expanded);
    content.setMiniMode (mini);
    return content;
}

/** The editor size and mini flag a processor remembers, as a loaded state leaves them. */
void remember (OrbelinProcessor& processor, int width, int height, int mini)
{
    processor.savedEditorWidth = width;
    processor.savedEditorHeight = height;
    processor.savedMiniMode = mini;
}
} // namespace

TEST (EditorWindow, EachLayoutHasItsSizeLimitsAndShape)
{
    struct Case
    {
        const char* layout;
        bool expanded, mini;
        int width, height;
        Limits limits;
    };
    const Case cases[] = {
        { "normal",   false, false, 1100, 360, { 935, 306, 1650, 540, 1100.0 / 360.0 } },
        { "expanded", true,  false, 1100, 830, { 935, 705, 1650, 1245, 1100.0 / 830.0 } },
        { "mini",     false, true,  222,  337, { 188, 286, 333, 505, 222.0 / 337.0 } },
        { "mini from expanded", true, true, 222, 337, { 188, 286, 333, 505, 222.0 / 337.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);
        OrbelinProcessor processor;
        OpenEditor editor (processor);
        auto& content = switchLayout (*editor, c.expanded, c.mini);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        const auto limits = limitsOf (*editor);
        EXPECT_EQ (limits.minWidth, c.limits.minWidth);
        EXPECT_EQ (limits.minHeight, c.limits.minHeight);
        EXPECT_EQ (limits.maxWidth, c.limits.maxWidth);
        EXPECT_EQ (limits.maxHeight, c.limits.maxHeight);
        EXPECT_DOUBLE_EQ (limits.aspect, c.limits.aspect);

        // The content keeps its design size; the window scales it.
        EXPECT_EQ (content.getWidth(), c.mini ? 222 : 1100);
        EXPECT_EQ (content.getHeight(), c.mini ? 337 : (c.expanded ? 830 : 360));
        EXPECT_FLOAT_EQ (editor->getUiScale(), 1.0f);

        // The processor remembers the window; in the mini layout the wide window it came from,
        // which an editor opened again restores before it enters the mini layout.
        EXPECT_EQ (processor.savedEditorWidth.load(), c.mini ? 1100 : c.width);
        EXPECT_EQ (processor.savedEditorHeight.load(), c.mini ? (c.expanded ? 830 : 360) : c.height);
        EXPECT_EQ (processor.savedMiniMode.load(), c.mini ? 1 : 0);
    }
}

TEST (EditorWindow, ResizingScalesTheContentUniformly)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    editor->setSize (1650, 540);
    EXPECT_FLOAT_EQ (editor->getUiScale(), 1.5f);
    const auto onScreen = editor->getContent().getBoundsInParent();   // after the transform
    EXPECT_EQ (onScreen, juce::Rectangle<int> (0, 0, 1650, 540));
}

TEST (EditorWindow, AWindowOfAnotherShapeShowsTheWholeLayoutCentred)
{
    // Hosts do not always give the size asked for: the layout is scaled to fit the window it got
    // and centred in it, never cut.
    struct Case
    {
        const char* layout;
        bool expanded, mini;
        int width, height;
        juce::Rectangle<int> content;   // where the layout is drawn in the window
    };
    const Case cases[] = {
        { "mini in a wide window",        false, true,  1100, 360, { 431, 0, 237, 360 } },
        { "mini in a toolbar's width",    false, true,   392, 337, {  85, 0, 222, 337 } },
        { "mini in a tall window",        false, true,   222, 600, {   0, 131, 222, 337 } },
        { "normal in a mini window",      false, false,  222, 337, {   0, 132, 222, 73 } },
        { "normal in a square window",    false, false,  935, 705, {   0, 200, 935, 306 } },
        { "expanded in a wide window",    true,  false, 1650, 540, { 467, 0, 716, 540 } },
        { "normal at its own shape",      false, false, 1320, 432, {   0, 0, 1320, 432 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);
        OrbelinProcessor processor;
        OpenEditor editor (processor);
        auto& content = switchLayout (*editor, c.expanded, c.mini);
        editor->setSize (c.width, c.height);

        const auto shown = content.getBoundsInParent();   // after the scale and the offset
        EXPECT_LE (std::abs (shown.getX() - c.content.getX()), 1) << shown.toString();
        EXPECT_LE (std::abs (shown.getY() - c.content.getY()), 1) << shown.toString();
        EXPECT_LE (std::abs (shown.getWidth() - c.content.getWidth()), 1) << shown.toString();
        EXPECT_LE (std::abs (shown.getHeight() - c.content.getHeight()), 1) << shown.toString();
        EXPECT_TRUE (editor->getLocalBounds().expanded (1).contains (shown)) << shown.toString();   // a pixel of float rounding
        // The design layout is what is drawn: the window's shape does not change the layout.
        EXPECT_EQ (content.getWidth(), c.mini ? 222 : 1100);
        EXPECT_EQ (content.getHeight(), c.mini ? 337 : (c.expanded ? 830 : 360));
    }
}

TEST (EditorWindow, RestoresTheRememberedSizeAndLayout)
{
    struct Case
    {
        int savedWidth, savedHeight, savedMini;
        int width, height;
        bool expanded, mini;
        float scale;
    };
    const Case cases[] = {
        { 1650, 540, 0, 1650, 540, false, false, 1.5f },     // the largest normal window
        // Windows of another shape than the layout's fit the whole content by their height.
        { 1000, 750, 0, 1000, 750, true, false, 750.0f / 830.0f },     // shape 1.33: expanded
        { 2000, 200, 0, 1650, 306, false, false, 306.0f / 360.0f },    // clamped to the normal limits
        { 0, 0, 0, 1100, 360, false, false, 1.0f },          // nothing remembered
        // Mini: the wide window it came from is remembered, and its layout restored under it.
        { 1100, 830, 1, 222, 337, true, true, 1.0f },
        { 1320, 432, 1, 222, 337, false, true, 1.0f },
        // A state saved while mini by an earlier build holds the mini window: no wide window.
        { 222, 337, 1, 222, 337, false, true, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.savedWidth) + "x" + juce::String (c.savedHeight) + " mini " + juce::String (c.savedMini));
        OrbelinProcessor processor;
        remember (processor, c.savedWidth, c.savedHeight, c.savedMini);
        OpenEditor editor (processor);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (editor->getContent().isExpanded(), c.expanded);
        EXPECT_EQ (editor->getContent().isMini(), c.mini);
        EXPECT_FLOAT_EQ (editor->getUiScale(), c.scale);
    }
}

// A host may make the editor with the instance and load the saved state later, before it shows
// the editor (Carla does): the editor then opens as one made after the load would. An editor that
// has been on screen keeps its layout through a load (a user preset, say).
TEST (EditorWindow, AStateLoadedBeforeTheEditorIsShownBringsItsLayout)
{
    struct Case
    {
        int savedWidth, savedHeight, savedMini;
    };
    const Case cases[] = { { 222, 337, 1 }, { 1000, 750, 0 }, { 1650, 540, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.savedWidth) + "x" + juce::String (c.savedHeight) + " mini " + juce::String (c.savedMini));
        OrbelinProcessor source;
        remember (source, c.savedWidth, c.savedHeight, c.savedMini);
        juce::MemoryBlock state;
        source.getStateInformation (state);

        OrbelinProcessor reference;
        reference.setStateInformation (state.getData(), (int) state.getSize());
        OpenEditor expected (reference);

        OrbelinProcessor processor;
        OpenEditor madeEarly (processor);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        gui::pump (50);

        EXPECT_EQ (madeEarly->getContent().isMini(), expected->getContent().isMini());
        EXPECT_EQ (madeEarly->getContent().isExpanded(), expected->getContent().isExpanded());
        EXPECT_EQ (madeEarly->getWidth(), expected->getWidth());
        EXPECT_EQ (madeEarly->getHeight(), expected->getHeight());

        OrbelinProcessor shownFirst;
        OpenEditor onScreen (shownFirst);
        gui::ShownWindow shown (*onScreen);
        gui::pump (50);
        const auto before = onScreen->getBounds();
        shownFirst.setStateInformation (state.getData(), (int) state.getSize());
        gui::pump (50);
        EXPECT_FALSE (onScreen->getContent().isMini());
        EXPECT_FALSE (onScreen->getContent().isExpanded());
        EXPECT_EQ (onScreen->getBounds().getWidth(), before.getWidth());
    }
}

TEST (EditorWindow, LeavingTheMiniLayoutReturnsToTheWindowItWasEnteredFrom)
{
    {
        OrbelinProcessor processor;
        OpenEditor editor (processor);
        editor->setSize (1320, 432);
        editor->getContent().setMiniMode (true);
        EXPECT_EQ (editor->getBounds().getWidth(), 222);
        editor->getContent().setMiniMode (false);
        EXPECT_EQ (editor->getWidth(), 1320);
        EXPECT_EQ (editor->getHeight(), 432);
        EXPECT_FALSE (editor->getContent().isExpanded());
    }
    {
        // Reopened in the mini layout, leaving it shows the window the user had before: the
        // editor remembered that window, not the mini one.
        OrbelinProcessor processor;
        {
            OpenEditor first (processor);
            first->setSize (1320, 432);
            first->getContent().setMiniMode (true);
        }
        OpenEditor editor (processor);
        EXPECT_TRUE (editor->getContent().isMini());
        editor->getContent().setMiniMode (false);
        EXPECT_FALSE (editor->getContent().isExpanded());
        EXPECT_EQ (editor->getWidth(), 1320);
        EXPECT_EQ (editor->getHeight(), 432);
        EXPECT_EQ (processor.savedMiniMode.load(), 0);
    }
    {
        // A state saved while mini by an earlier build holds the mini window's size, which says
        // nothing of the wide window: leaving shows the normal layout at its design size.
        OrbelinProcessor processor;
        processor.savedEditorWidth = 222;
        processor.savedEditorHeight = 337;
        processor.savedMiniMode = 1;
        OpenEditor editor (processor);
        editor->getContent().setMiniMode (false);
        EXPECT_FALSE (editor->getContent().isExpanded());
        EXPECT_EQ (editor->getWidth(), 1100);
        EXPECT_EQ (editor->getHeight(), 360);
        EXPECT_EQ (processor.savedMiniMode.load(), 0);
    }
}

TEST (EditorWindow, SharedImagesStayWhileAnyEditorIsOpen)
{
    using SharedImages::Group;
    using SharedImages::Slot;
    const Group groups[] = { Group::knobA, Group::knobB, Group::reverbKnob, Group::delayKnob, Group::eqFader,
                             Group::switches, Group::actionButtons, Group::djFxButtons };

    const auto allSlotsFilled = []
    {
        for (int s = 0; s < (int) Slot::count; ++s)
            if (! SharedImages::has ((Slot) s))
                return false;
        return true;
    };
    const auto noSlotFilled = []
    {
        for (int s = 0; s < (int) Slot::count; ++s)
            if (SharedImages::has ((Slot) s))
                return false;
        return true;
    };

    ASSERT_TRUE (noSlotFilled());
    OrbelinProcessor first, second;
    auto editorA = std::make_unique<OpenEditor> (first);
    auto editorB = std::make_unique<OpenEditor> (second);
    EXPECT_TRUE (allSlotsFilled());
    for (auto group : groups)
        EXPECT_EQ (SharedImages::getUseCount (group), 2) << (int) group;

    editorA.reset();
    EXPECT_TRUE (allSlotsFilled()) << "the second editor lost images when the first closed";
    for (auto group : groups)
        EXPECT_EQ (SharedImages::getUseCount (group), 1) << (int) group;

    editorB.reset();
    EXPECT_TRUE (noSlotFilled());
    for (auto group : groups)
        EXPECT_EQ (SharedImages::getUseCount (group), 0) << (int) group;
}

TEST (EditorWindow, TheTickRunsOnlyWhileTheEditorIsShowing)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);

    // Not on screen: the timer fires but nothing is refreshed.
    gui::pump (400);
    EXPECT_EQ (editor->getRefreshCount(), 0);

    gui::ShownWindow shown (*editor);
    ASSERT_TRUE (gui::pumpUntil ([&] { return editor->getRefreshCount() >= 3; }));
}

TEST (EditorWindow, StatusReachesTheStatusBarWithItsBusyStyle)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    OpenEditor editor (processor);
    auto& bar = editor->getContent().statusBar;

    for (int type = 0; type <= 7; ++type)
    {
        const auto text = "status " + juce::String (type);
        processor.setStatus (type, text);
        ASSERT_TRUE (gui::pumpUntil ([&] { return bar.getStatusText() == text; })) << "type " << type;
        EXPECT_EQ (bar.isBusy(), type == 1 || type == 2 || type == 5 || type == 6 || type == 7) << "type " << type;
    }

    // From a worker thread the status travels the same way.
    std::thread worker ([&] { processor.setStatus (2, "from a worker"); });
    worker.join();
    EXPECT_TRUE (gui::pumpUntil ([&] { return bar.getStatusText() == "from a worker" && bar.isBusy(); }));
}

TEST (EditorWindow, ClosingTheEditorDetachesItsCallbacks)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    {
        OpenEditor editor (processor);
        EXPECT_TRUE ((bool) processor.statusCallback);
        EXPECT_TRUE ((bool) processor.takeReportedCallback);
        processor.setStatus (1, "posted while open");   // its delivery arrives after the close
    }
    EXPECT_FALSE ((bool) processor.statusCallback);
    EXPECT_FALSE ((bool) processor.takeReportedCallback);
    gui::pump (100);
}

TEST (EditorWindow, OpeningResizingAndClosingWhileAudioRunsNeverBlocksTheAudio)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        OpenEditor editor (processor);
        gui::ShownWindow shown (*editor);
        editor->setSize (935 + round * 50, 306 + round * 16);
        editor->getContent().setExpandedMode (round % 2 == 1);
        if (round % 3 == 2)
            editor->getContent().setMiniMode (true);

        // The audio thread keeps going while the editor lives.
        const auto before = blocks.load();
        EXPECT_TRUE (gui::pumpUntil ([&] { return blocks.load() > before + 10; })) << "round " << round;
        EXPECT_TRUE (gui::pumpUntil ([&] { return editor->getRefreshCount() > 0; })) << "round " << round;
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 100);
}

TEST (WindowSizeRequest, AsksAgainOnlyWhileTheHostKeepsAWindowThatDoesNotSuit)
{
    // Each case plays 60 editor ticks against a host; a request for the wanted size was made at
    // tick 0. The host's window at each tick comes from `window` (given the number of requests
    // made again so far).
    const juce::Point<int> wanted { 222, 337 };
    struct Case
    {
        const char* host;
        std::function<juce::Point<int> (int tick, int askedAgain)> window;
        std::function<bool (juce::Point<int>)> suits;
        std::vector<int> asksAt;   // the ticks at which the editor asks again
    };
    const auto miniShape = [] (juce::Point<int> w) { return w.x <= 334 && std::abs (w.x - w.y * 222.0 / 337.0) <= 2.0; };
    const Case cases[] = {
        { "gives the size at once", [=] (int, int) { return wanted; }, miniShape, {} },
        { "gives another size of the layout's shape", [] (int, int) { return juce::Point<int> (300, 455); }, miniShape, {} },
        { "answers after a few ticks", [=] (int tick, int) { return tick < 5 ? juce::Point<int> (1100, 360) : wanted; }, miniShape, {} },
        { "refuses, always the same way", [] (int, int) { return juce::Point<int> (1100, 360); }, miniShape, { 8 } },
        { "answers every request with another size that does not suit",
          [] (int, int askedAgain) { return juce::Point<int> (1100 - 100 * askedAgain, 360); }, miniShape, { 8, 16 } },
        { "gives the size to the first repeat", [=] (int, int askedAgain) { return askedAgain > 0 ? wanted : juce::Point<int> (392, 337); },
          miniShape, { 8 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        WindowSizeRequest request;
        request.start (wanted);
        std::vector<int> asks;
        for (int tick = 1; tick <= 60; ++tick)
        {
            const auto window = c.window (tick, (int) asks.size());
            if (request.shouldAskAgain (window, c.suits (window)))
                asks.push_back (tick);
        }
        EXPECT_EQ (asks, c.asksAt);
        EXPECT_FALSE (request.isPending());
        EXPECT_EQ (request.wanted(), wanted);
    }
}
