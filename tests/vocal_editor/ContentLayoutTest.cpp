// The content's three layouts: the rectangle of every child in design units, which children each
// layout shows, switching back and forth, and the header logo's single and double clicks.
#include "EditorTestHelpers.h"

#include <map>

namespace gui = veltrane::test::gui;
using veltrane::test::OpenEditor;
using R = juce::Rectangle<int>;

namespace
{
std::map<std::string, juce::Component*> namedChildren (ScalableContent& c)
{
    // Builds a fresh map of pointers into `c` on each call, so the pointers stay valid only while
    // that content lives. A `std::map` iterates by name, so every loop over it, and the text
    // `visibleLayout` builds, comes out in the same order each time.
    return {
        { "logoOverlay", &c.logoOverlay }, { "expandButton", &c.expandButton }, { "languageSelector", &c.languageSelector },
        { "recordPanel", &c.recordPanel }, { "dropZone", &c.dropZone }, { "controlPanel", &c.controlPanel },
        { "noiseGatePanel", &c.noiseGatePanel }, { "eqPanel", &c.eqPanel }, { "deEsserPanel", &c.deEsserPanel },
        { "compressorPanel", &c.compressorPanel }, { "reverbPanel", &c.reverbPanel }, { "statusBar", &c.statusBar },
        { "tutorialButton", &c.tutorialButton }, { "tutorial", &c.tutorial }, { "referencePanel", &c.referencePanel },
        { "beatGatePanel", &c.beatGatePanel },
        { "miniPresetCombo", &c.miniPresetCombo }, { "miniSaveButton", &c.miniSaveButton },
        { "miniReverbCombo", &c.miniReverbCombo }, { "miniReverbIndicator", &c.miniReverbIndicator },
        { "miniDelaySlider", &c.miniDelaySlider }, { "miniDelayAutoButton", &c.miniDelayAutoButton },
        { "tapeStopButton", &c.tapeStopButton }, { "djFxEffectButton", &c.djFxEffectButton },
        { "djFxPresetCombo", &c.djFxPresetCombo }, { "tempoLabel", &c.tempoLabel },
    };
}

using Table = std::map<std::string, R>;

// Expected bounds in design units for the normal layout. A child with no entry here is checked
// only for visibility, never for position. `referencePanel` must sit at an empty rectangle, and
// the tutorial covers the whole 1100 × 360 content.
const Table normalRectangles {
    { "logoOverlay", { 80, 0, 880, 55 } }, { "expandButton", { 8, 12, 64, 31 } }, { "languageSelector", { 839, 22, 120, 25 } },
    { "recordPanel", { 12, 59, 220, 120 } }, { "dropZone", { 238, 59, 850, 120 } }, { "reverbPanel", { 12, 179, 1076, 125 } },
    { "statusBar", { 12, 310, 1076, 46 } }, { "tutorialButton", { 970, 18, 120, 32 } }, { "tutorial", { 0, 0, 1100, 360 } },
    { "referencePanel", { 0, 0, 0, 0 } },
};

// Same header and record row as the normal layout. The five expanded-only panels are inserted
// between them and the reverb panel, so the reverb panel moves from y 179 to y 644 and grows from
// 125 to 130 high. The content, and with it the tutorial, grows from 360 to 830 high.
const Table expandedRectangles {
    { "logoOverlay", { 80, 0, 880, 55 } }, { "expandButton", { 8, 12, 64, 31 } }, { "languageSelector", { 839, 22, 120, 25 } },
    { "recordPanel", { 12, 59, 220, 120 } }, { "dropZone", { 238, 59, 850, 120 } }, { "controlPanel", { 12, 179, 220, 100 } },
    { "noiseGatePanel", { 238, 179, 850, 100 } }, { "eqPanel", { 12, 285, 1076, 227 } }, { "deEsserPanel", { 12, 518, 310, 120 } },
    { "compressorPanel", { 328, 518, 760, 120 } }, { "reverbPanel", { 12, 644, 1076, 130 } }, { "statusBar", { 12, 780, 1076, 46 } },
    { "tutorialButton", { 970, 18, 120, 32 } }, { "tutorial", { 0, 0, 1100, 830 } }, { "referencePanel", { 0, 0, 0, 0 } },
};

// Mini rectangles in a 222-unit-wide design. `miniReverbIndicator` has no entry because its bounds
// depend on the record panel's meter; the test derives them separately.
const Table miniRectangles {
    { "logoOverlay", { 0, 0, 222, 45 } }, { "recordPanel", { 6, 47, 210, 122 } },
    { "miniDelaySlider", { 6, 172, 165, 28 } }, { "miniDelayAutoButton", { 174, 175, 42, 22 } },
    { "miniPresetCombo", { 6, 203, 165, 22 } }, { "miniSaveButton", { 174, 203, 42, 22 } },
    { "miniReverbCombo", { 6, 228, 210, 22 } }, { "tapeStopButton", { 6, 254, 103, 39 } },
    { "djFxEffectButton", { 113, 254, 103, 39 } }, { "djFxPresetCombo", { 6, 296, 210, 22 } },
    { "tempoLabel", { 6, 320, 210, 15 } },
};

// Children shown in the normal layout. Every other named child must be hidden there.
const std::set<std::string> normalVisible { "logoOverlay", "dropZone", "reverbPanel", "statusBar", "expandButton",
                                            "languageSelector", "tutorialButton", "recordPanel" };
// Added to `normalVisible` for the expanded layout, rather than listed in full.
const std::set<std::string> expandedOnly { "controlPanel", "noiseGatePanel", "eqPanel", "deEsserPanel", "compressorPanel" };
// Replaces the other sets entirely: the mini layout hides the drop zone, the status bar and every
// effect panel, and shows only these children.
const std::set<std::string> miniVisible { "logoOverlay", "recordPanel", "miniPresetCombo", "miniSaveButton", "miniReverbCombo",
                                          "miniReverbIndicator", "miniDelaySlider", "miniDelayAutoButton", "tapeStopButton",
                                          "djFxEffectButton", "djFxPresetCombo", "tempoLabel" };

// Checks every named child, not just those in `rectangles`. A child is visible if and only if its
// name is in `visible`, so a panel that a layout shows wrongly fails even when it has no expected
// rectangle.
void expectLayout (ScalableContent& content, const Table& rectangles, const std::set<std::string>& visible)
{
    for (const auto& [name, child] : namedChildren (content))
    {
        EXPECT_EQ (child->isVisible(), visible.count (name) == 1) << name;
        if (const auto it = rectangles.find (name); it != rectangles.end())
            EXPECT_EQ (child->getBounds(), it->second) << name;
    }
}

std::set<std::string> unite (std::set<std::string> a, const std::set<std::string>& b)
{
    // `a` is taken by value, so the named sets it is called with are never modified.
    a.insert (b.begin(), b.end());
    return a;
}

/** "name (x, y, w, h)" of every visible child: what the user sees of a layout. */
std::string visibleLayout (ScalableContent& content)
{
    std::string result;
    // Hidden children are skipped, so a round trip is compared only on what the user sees. Bounds
    // of hidden children may differ without failing this comparison.
    for (const auto& [name, child] : namedChildren (content))
        if (child->isVisible())
            result += name + " (" + child->getBounds().toString().toStdString() + ")\n";
    return result;
}
} // namespace

TEST (ContentLayout, EachLayoutPlacesAndShowsItsChildren)
{
    // The three blocks run in order on one editor: expanded is switched on before mini. The mini
    // layout is therefore checked after coming from the expanded one.
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();

    {
        SCOPED_TRACE ("normal");
        expectLayout (content, normalRectangles, normalVisible);
    }
    {
        SCOPED_TRACE ("expanded");
        content.setExpandedMode (true);
        expectLayout (content, expandedRectangles, unite (normalVisible, expandedOnly));
    }
    {
        SCOPED_TRACE ("mini");
        content.setMiniMode (true);
        expectLayout (content, miniRectangles, miniVisible);
        // The reverb level mirrors the record panel's input meter at the panel's right edge.
        const auto meter = content.recordPanel.getMeterBounds();
        // Mirrors the meter's x offset from the record panel's right edge (6 + 210 = 216). For
        // example, a meter at x 10 and width 8 would put the indicator at x 216 − 10 − 8 = 198,
        // and at y 47 plus the meter's y.
        EXPECT_EQ (content.miniReverbIndicator.getBounds(),
                   R (6 + 210 - meter.getX() - meter.getWidth(), 47 + meter.getY(), meter.getWidth(), meter.getHeight()));
    }
}

TEST (ContentLayout, SwitchingBackAndForthRestoresTheExactRectangles)
{
    struct Case
    {
        const char* name;
        bool startExpanded;
        std::function<void (ScalableContent&)> roundTrip;
    };
    // Each case leaves a layout and returns to it. Mini is tested from both normal and expanded,
    // to check that leaving mini returns to the layout it left.
    const Case cases[] = {
        { "normal, expanded, normal", false, [] (ScalableContent& c) { c.setExpandedMode (true); c.setExpandedMode (false); } },
        { "normal, mini, normal", false, [] (ScalableContent& c) { c.setMiniMode (true); c.setMiniMode (false); } },
        { "expanded, mini, expanded", true, [] (ScalableContent& c) { c.setMiniMode (true); c.setMiniMode (false); } },
        { "expanded, normal, expanded", true, [] (ScalableContent& c) { c.setExpandedMode (false); c.setExpandedMode (true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrbelinProcessor processor;
        OpenEditor editor (processor);
        auto& content = editor->getContent();
        // With `startExpanded` false this call changes nothing, the same no-op switch the next
        // test checks fires no callback.
        content.setExpandedMode (c.startExpanded);
        const auto before = visibleLayout (content);
        // The mini layout resizes the editor window (it is 222 wide after a double click below).
        // Returning must restore the window's exact bounds, not just the children's.
        const auto windowBefore = editor->getBounds();

        c.roundTrip (content);

        EXPECT_EQ (visibleLayout (content), before);
        EXPECT_EQ (editor->getBounds(), windowBefore);
        EXPECT_EQ (content.isExpanded(), c.startExpanded);
        // Repeats the full table check on top of the visible-text comparison, so a round trip that
        // drifted both before and after would still fail.
        expectLayout (content, c.startExpanded ? expandedRectangles : normalRectangles,
                      c.startExpanded ? unite (normalVisible, expandedOnly) : normalVisible);
    }
}

TEST (ContentLayout, ASwitchThatChangesNothingDoesNothing)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    // Counts calls of the change callbacks to show which switches the content treats as real
    // changes.
    int expandedCalls = 0, miniCalls = 0;
    content.onExpandedChanged = [&] (bool) { ++expandedCalls; };
    content.onMiniChanged = [&] (bool) { ++miniCalls; };

    // Both already false on a new editor, so neither call may fire a callback.
    content.setExpandedMode (false);
    content.setMiniMode (false);
    EXPECT_EQ (expandedCalls, 0);
    EXPECT_EQ (miniCalls, 0);

    content.setExpandedMode (true);
    // A repeated true is not a change, so only the first of these two calls counts.
    content.setExpandedMode (true);
    EXPECT_EQ (expandedCalls, 1);
}

TEST (ContentLayout, TheMiniLayoutKeepsItsDesignUnitsAtTheSmallestWindow)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    content.setMiniMode (true);
    // A window smaller than the mini design: the content keeps its 222 × 337 design size and the
    // editor scales it. 188 / 222 gives a scale of about 0.847.
    editor->setSize (188, 286);
    EXPECT_EQ (content.getBounds(), R (0, 0, 222, 337));
    EXPECT_EQ (content.tempoLabel.getBounds(), R (6, 320, 210, 15));
    EXPECT_FLOAT_EQ (editor->getUiScale(), 188.0f / 222.0f);
}

TEST (ContentLayout, ASmallContentShrinksEveryPartWithoutNegativeSizes)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    // Both the normal and the expanded layout are squeezed, including a zero-size content, and no
    // child may end up with a negative width or height.
    for (bool expanded : { false, true })
    {
        content.setExpandedMode (expanded);
        for (auto size : { R (0, 0, 40, 30), R (0, 0, 0, 0), R (0, 0, 300, 100) })
        {
            content.setBounds (size);
            for (const auto& [name, child] : namedChildren (content))
            {
                EXPECT_GE (child->getWidth(), 0) << name;
                EXPECT_GE (child->getHeight(), 0) << name;
            }
        }
    }
}

TEST (ContentLayout, ALogoImageIsFittedToTheHeaderOfEachLayout)
{
    struct Case { bool mini; float expectedWidth, expectedHeight; };
    // Both expected sizes keep the image's 4 : 1 shape (152 / 38 and 144 / 36), just scaled to a
    // smaller header in mini. The logo is also centred on the content's width in each layout.
    for (const auto& c : { Case { false, 152.0f, 38.0f }, Case { true, 144.0f, 36.0f } })
    {
        OrbelinProcessor processor;
        OpenEditor editor (processor);
        auto& content = editor->getContent();
        content.logoImage = juce::Image (juce::Image::ARGB, 400, 100, true);   // a 4 : 1 logo
        content.setMiniMode (c.mini);
        gui::snapshot (content);   // paints, which places the logo
        EXPECT_FLOAT_EQ (content.logoBounds.getWidth(), c.expectedWidth) << "mini " << c.mini;
        EXPECT_FLOAT_EQ (content.logoBounds.getHeight(), c.expectedHeight) << "mini " << c.mini;
        EXPECT_FLOAT_EQ (content.logoBounds.getCentreX(), (float) content.getWidth() / 2.0f);
    }
}

//==============================================================================
TEST (ContentLogo, ASingleClickOpensTheAboutBoxAfterItsDelay)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    gui::ShownWindow shown (*editor);
    gui::SnapshotOnFailure keep (*editor, "editor");
    auto& content = editor->getContent();
    gui::snapshot (content);
    ASSERT_FALSE (content.logoBounds.isEmpty());

    gui::Mouse mouse (*editor);
    // Taken before the click, so the measured wait includes the click's own handling and cannot
    // come out shorter than the real delay.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    mouse.click (content, content.logoBounds.getCentre());
    EXPECT_TRUE (content.isLogoClickPending());
    EXPECT_FALSE (editor->isAboutOpen());

    ASSERT_TRUE (gui::pumpUntil ([&] { return editor->isAboutOpen(); }, 5000));
    // The bound of 295 leaves 5 ms of slack below the 300 ms.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 295.0);   // never before its 300 ms
    EXPECT_FALSE (content.isLogoClickPending());
    EXPECT_FALSE (content.isMini());

    // The box is a centred square of the design height, dimming the window behind it.
    ASSERT_NE (editor->getAboutDialog(), nullptr);
    // 360 is the normal design height, and x 370 = (1100 − 360) / 2 centres a 360-wide box in the
    // 1100-wide window.
    EXPECT_EQ (editor->getAboutDialog()->getBounds(), R (370, 0, 360, 360));

    // A second logo click opens nothing more; the box closes through its own close callback.
    auto* dialog = editor->getAboutDialog();
    // Called directly, bypassing the click delay, to show that an open box is not replaced by a
    // second one.
    content.onLogoClicked();
    EXPECT_EQ (editor->getAboutDialog(), dialog);
    // Moves the mouse clock on by 1000 ms so this click cannot be paired with the earlier one as a
    // double click.
    mouse.advance (1000);
    mouse.click (*dialog);
    EXPECT_EQ (editor->getAboutDialog(), nullptr);
    // The pointer is cleared at once, but `isAboutOpen` is only checked after messages are pumped.
    gui::pump (50);   // the dialog is deleted once its own mouse handler has returned
    EXPECT_FALSE (editor->isAboutOpen());
}

TEST (ContentLogo, ADoubleClickTogglesTheMiniLayoutAndNeverOpensTheAboutBox)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    // Expanded before the window is shown, so the second double click must bring back the expanded
    // layout, not the normal one.
    editor->getContent().setExpandedMode (true);
    gui::ShownWindow shown (*editor);
    gui::SnapshotOnFailure keep (*editor, "editor");
    auto& content = editor->getContent();
    gui::Mouse mouse (*editor);

    gui::snapshot (content);
    mouse.doubleClick (content, content.logoBounds.getCentre());
    EXPECT_TRUE (content.isMini());
    EXPECT_FALSE (content.isLogoClickPending());
    // 222 is the mini design width: the editor window itself shrinks to the mini layout.
    EXPECT_EQ (editor->getBounds().getWidth(), 222);

    // Back with another double click on the (mini) logo: the expanded layout returns.
    gui::snapshot (content);
    mouse.advance (1000);
    mouse.doubleClick (content, content.logoBounds.getCentre());
    EXPECT_FALSE (content.isMini());
    EXPECT_TRUE (content.isExpanded());

    // Pumps past the 300 ms click delay, so an About box that either double click had wrongly
    // scheduled would have opened by now.
    gui::pump (600);
    EXPECT_FALSE (editor->isAboutOpen());
}

namespace
{
/** Keeps the message thread busy, as a heavy paint or a slow callback would. */
void keepMessageThreadBusyFor (double milliseconds)
{
    // Spins without pumping messages, so every timer call and async callback waits until it
    // returns.
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
    }
}

/** A 1 ms timer keeps JUCE's timer thread posting its call; while the message thread is busy
    that call waits, and the thread's clock runs on past the moment a new timer is added. */
struct BusyTicker : juce::Timer
{
    BusyTicker() { startTimer (1); }
    ~BusyTicker() override { stopTimer(); }
    void timerCallback() override {}
};
} // namespace

TEST (ContentLogo, ABusyMessageThreadNeitherHurriesTheAboutBoxNorLetsADoubleClickDoBoth)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    gui::ShownWindow shown (*editor);
    gui::SnapshotOnFailure keep (*editor, "editor");
    auto& content = editor->getContent();
    gui::snapshot (content);
    ASSERT_FALSE (content.logoBounds.isEmpty());
    const auto logo = content.logoBounds.getCentre();

    int opened = 0;
    double openedAt = 0.0;
    // Replaced so that openings are counted and timed instead of opening the box.
    content.onLogoClicked = [&] { ++opened; openedAt = juce::Time::getMillisecondCounterHiRes(); };
    BusyTicker ticker;
    gui::Mouse mouse (*editor);
    // Lets the 1 ms ticker start firing before the message thread is held up.
    gui::pump (20);

    // A single click released by a busy message thread: the About box still waits its 300 ms.
    keepMessageThreadBusyFor (250.0);
    const auto clicked = juce::Time::getMillisecondCounterHiRes();
    mouse.click (content, logo);
    ASSERT_TRUE (gui::pumpUntil ([&] { return opened > 0; }, 5000));
    // The delay must count from the click itself, even though the timer's clock ran on while the
    // thread was busy.
    EXPECT_GE (openedAt - clicked, (double) ScalableContent::logoClickDelayMs);

    // A double click whose second click waits behind a busy callback: the mini layout only.
    gui::pump (50);
    // A gap of 1000 ms keeps the next click from pairing with the previous single click.
    mouse.advance (1000);
    opened = 0;
    bool secondClickDone = false;
    keepMessageThreadBusyFor (250.0);
    const auto firstClick = juce::Time::getMillisecondCounterHiRes();
    mouse.click (content, logo);
    // A chain of busy callbacks, 100 ms and then 20 ms, delays the second click. It still lands
    // well inside the 300 ms delay of the first click, so the two together must count as a double
    // click.
    juce::MessageManager::callAsync ([&]
    {
        keepMessageThreadBusyFor (100.0);
        juce::MessageManager::callAsync ([&]   // a second slow callback: the timer's call queues first
        {
            keepMessageThreadBusyFor (20.0);
            juce::MessageManager::callAsync ([&] { mouse.click (content, logo); secondClickDone = true; });
        });
    });
    ASSERT_TRUE (gui::pumpUntil ([&] { return secondClickDone; }, 5000));
    // Waits until 700 ms after the first click, far past its delay, so a single-click opening that
    // was wrongly left pending would have fired and been counted.
    gui::pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - firstClick > 700.0; }, 5000);
    EXPECT_TRUE (content.isMini());
    EXPECT_EQ (opened, 0);
    EXPECT_FALSE (content.isLogoClickPending());
}

TEST (ContentLogo, AClickBesideTheLogoDoesNothing)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    gui::ShownWindow shown (*editor);
    auto& content = editor->getContent();
    gui::snapshot (content);
    gui::Mouse mouse (*editor);

    // On the header overlay, left of the logo.
    mouse.click (content, { content.logoBounds.getX() - 40.0f, content.logoBounds.getCentreY() });
    EXPECT_FALSE (content.isLogoClickPending());
    // Pumped past the click delay, so a click registered by mistake would have opened the box by
    // now.
    gui::pump (600);
    EXPECT_FALSE (editor->isAboutOpen());
}

TEST (ContentLogo, TheAboutBoxFitsTheMiniWindow)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    content.setMiniMode (true);
    editor->openAboutDialog();
    ASSERT_NE (editor->getAboutDialog(), nullptr);
    const auto box = editor->getAboutDialog()->getBounds();
    EXPECT_TRUE (editor->getLocalBounds().contains (box)) << box.toString();
    EXPECT_EQ (box.getWidth(), box.getHeight());
    // 222 is the mini design width: the box shrinks to a square that still fits the small window.
    EXPECT_EQ (box.getWidth(), 222);
    editor->closeAboutDialog();
    EXPECT_FALSE (editor->isAboutOpen());
}

TEST (ContentLogo, NothingOfTheEditorShowsThroughTheAboutBox)
{
    // The empty middle of the box (between the version row and the footer) has the box's own
    // colour wherever it lies: over knobs, switches, texts or the background.
    struct Case
    {
        const char* layout;
        bool expanded, mini;
        int width, height;
    };
    const Case cases[] = {
        { "normal", false, false, 1100, 360 },
        { "expanded", true, false, 1100, 830 },
        { "mini", false, true, 222, 337 },
        { "mini in a wide window", false, true, 1100, 360 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);
        OrbelinProcessor processor;
        OpenEditor editor (processor);
        editor->getContent().setExpandedMode (c.expanded);
        editor->getContent().setMiniMode (c.mini);
        // The size is set after the mode switches. The last case shows a mini layout inside a
        // window of the normal layout's size.
        editor->setSize (c.width, c.height);
        editor->openAboutDialog();
        auto* box = editor->getAboutDialog();
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (box->isOpaque());
        gui::SnapshotOnFailure keep (*editor, juce::String ("about-") + c.layout);

        const auto image = gui::snapshot (*editor);
        const auto area = box->getBounds();
        const juce::Colour fill (AboutDialog::backgroundColour);
        int probed = 0, differing = 0;
        // Probes every 5 units in a grid from 78 below the box's top to 30 above its bottom, and 6
        // in from each side. Every probed pixel must equal the box's background colour.
        for (int y = area.getY() + 78; y < area.getBottom() - 30; y += 5)
            for (int x = area.getX() + 6; x < area.getRight() - 6; x += 5)
            {
                ++probed;
                if (image.getPixelAt (x, y) != fill)
                    ++differing;
            }
        // More than 100 probes are required, so a zero count of differing pixels cannot pass on an
        // area too small to test.
        EXPECT_GT (probed, 100);
        EXPECT_EQ (differing, 0) << "of " << probed << " probed pixels";
        editor->closeAboutDialog();
    }
}

TEST (ContentLogo, AClickPendingWhenTheEditorClosesIsDropped)
{
    OrbelinProcessor processor;
    int opened = 0;
    {
        // The editor is destroyed at the end of this block while its click is still pending.
        OpenEditor editor (processor);
        gui::ShownWindow shown (*editor);
        auto& content = editor->getContent();
        content.onLogoClicked = [&] { ++opened; };
        gui::snapshot (content);
        gui::Mouse mouse (*editor);
        mouse.click (content, content.logoBounds.getCentre());
        EXPECT_TRUE (content.isLogoClickPending());
    }
    // Pumped past the click delay after the editor is gone: the pending click must never reach the
    // callback.
    gui::pump (600);
    EXPECT_EQ (opened, 0);
}
