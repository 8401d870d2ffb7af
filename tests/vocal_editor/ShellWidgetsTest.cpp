// The shell's switches and buttons: state changes by click and by their owners, and their looks
// by probed pixels, with and without the shared images; the status bar's texts.
#include "tests/support/GuiTestSupport.h"
#include "vocal/editor/DJFXButton.h"
#include "vocal/editor/ExpandButton.h"
#include "vocal/editor/MelisornLook.h"
#include "vocal/editor/ModernButton.h"
#include "vocal/editor/ModernToggle.h"
#include "vocal/editor/PreampButton.h"
#include "vocal/editor/SharedImages.h"
#include "vocal/editor/StatusBarComponent.h"

namespace gui = veltrane::test::gui;

namespace
{
// Colour the drawn pills show when on: the toggle, PRE-AMP and the status dot while idle are all
// probed against it, within a tolerance, so a change to the look's green breaks each of those
// tests together.
const juce::Colour onGreen (0xff10ea67);
// Colour of an off pill and of a disabled ModernButton face, compared within a tolerance like
// onGreen.
const juce::Colour offGrey (0xff252529);

/** A window holding one widget at a given size, painted with the vocal look. */
struct Stage
{
    // The look is set on the window, not on the widget, so the widget paints with MelisornLook
    // only through its parent; the widget fills the window from (0, 0), so every probe point below
    // is in widget and window coordinates alike.
    Stage (juce::Component& widget, int width, int height)
    {
        window.setLookAndFeel (&look);
        window.setSize (width, height);
        window.addAndMakeVisible (widget);
        widget.setBounds (0, 0, width, height);
    }
    // Clears the window's look before the members go, so no component still refers to the
    // MelisornLook as it is destroyed.
    ~Stage() { window.setLookAndFeel (nullptr); }

    // Declared before the window, so it is built first and destroyed after it.
    MelisornLook look;
    juce::Component window;
};

/** Solid images standing in for the artwork, so a probe can tell which one was drawn. */
juce::Image solid (juce::Colour colour, int width = 50, int height = 28)
{
    // Passing true clears the new image, and the fill then makes every pixel the one opaque colour
    // a probe can recognise.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics (image).fillAll (colour);
    return image;
}

// Holds artwork in SharedImages only for its own scope: each slot it sets is reset on destruction,
// so one test case's images cannot leak into the next case or test.
struct SlotsOverride
{
    // An empty juce::Image here stands for artwork that is absent; the tests use it to reach the
    // drawn fallbacks.
    explicit SlotsOverride (std::initializer_list<std::pair<SharedImages::Slot, juce::Image>> images)
    {
        for (auto& [slot, image] : images)
        {
            slots.push_back (slot);
            SharedImages::setSlot (slot, image);
        }
    }
    // Each slot goes back to an empty image rather than to what it held before, so these tests
    // expect the slots to be empty at the start.
    ~SlotsOverride()
    {
        for (auto slot : slots)
            SharedImages::setSlot (slot, {});
    }
    std::vector<SharedImages::Slot> slots;
};
} // namespace

//==============================================================================
TEST (ModernToggle, AReleaseInsideFlipsItOnceAndAReleaseOutsideDoesNothing)
{
    ModernToggle toggle ("AUTO");
    Stage stage (toggle, 120, 30);
    gui::ShownWindow shown (stage.window);
    gui::Mouse mouse (stage.window);
    std::vector<bool> reported;
    toggle.onToggle = [&] (bool state) { reported.push_back (state); };

    // The toggle starts off, so this first click inside turns it on and reports true once.
    mouse.click (toggle, { 10.0f, 15.0f });
    EXPECT_TRUE (toggle.getState());
    EXPECT_EQ (reported, std::vector<bool> { true });

    // Pressed inside, released outside the switch.
    mouse.advance (1000);
    mouse.press (toggle, { 10.0f, 15.0f });
    // x 300 lies beyond the 120-wide switch and window, so this release must leave the state alone
    // and report nothing.
    mouse.release (toggle, { 300.0f, 15.0f });
    EXPECT_TRUE (toggle.getState());
    EXPECT_EQ (reported.size(), 1u);

    // A disabled switch ignores clicks.
    toggle.setEnabled (false);
    mouse.advance (1000);
    mouse.click (toggle, { 10.0f, 15.0f });
    EXPECT_TRUE (toggle.getState());
    EXPECT_EQ (reported.size(), 1u);
}

TEST (ModernToggle, SetStateTellsOnlyWhenAskedAndOnlyOnAChange)
{
    // Going by the calls below, a false second argument to setState asks for onToggle and the
    // default is silent; a report is only made when the state actually changes, as the first call
    // shows.
    ModernToggle toggle ("AUTO");
    int calls = 0;
    toggle.onToggle = [&] (bool) { ++calls; };

    toggle.setState (false, false);   // unchanged: nothing
    toggle.setState (true);           // silent by default
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (toggle.getState());
    toggle.setState (false, false);
    EXPECT_EQ (calls, 1);
}

TEST (ModernToggle, TheVocalLookDrawsThePillOrTheArtwork)
{
    // Probe points inside the drawn pill (left half: the white knob's side when off is at the
    // left, so probe the pill's far end) or inside the image box, for each form.
    struct Case
    {
        const char* caption;
        int width, height;
        bool imagesPresent;
        bool state;
        juce::Point<int> probe;
        juce::Colour expected;
    };
    // Magenta and blue, far from onGreen and offGrey, so a probe tells the artwork from the drawn
    // pill.
    const juce::Colour imageOn (0xffff00ff), imageOff (0xff0000ff);
    const Case cases[] = {
        // General form, 30 high: box 51.8 x 28, pill p = 16.8 x 33.6 centred in the box at x 25.9 - 16.8.
        { "AUTO", 120, 30, false, true, { 12, 15 }, onGreen },
        { "AUTO", 120, 30, false, false, { 36, 15 }, offGrey },
        { "AUTO", 120, 30, true, true, { 25, 15 }, imageOn },
        { "AUTO", 120, 30, true, false, { 25, 15 }, imageOff },
        // Compact form (de-esser captions): pill (0, cy - 9, 36, 18).
        { "WIDE", 120, 30, false, true, { 5, 15 }, onGreen },
        { "WIDE", 120, 30, false, false, { 31, 15 }, offGrey },
        // Empty caption: centred across the width.
        { "", 120, 30, false, true, { 50, 15 }, onGreen },
        { "", 120, 30, true, false, { 60, 15 }, imageOff },
    };

    for (const auto& c : cases)
    {
        // Names the caption, the image source and the state in any failure from this loop
        // iteration.
        SCOPED_TRACE (juce::String (c.caption) + (c.imagesPresent ? " images" : " drawn") + (c.state ? " on" : " off"));
        // Built inside the loop body, so the slots are reset at the end of every case.
        SlotsOverride images ({ { SharedImages::Slot::toggleOn, c.imagesPresent ? solid (imageOn) : juce::Image() },
                                { SharedImages::Slot::toggleOff, c.imagesPresent ? solid (imageOff) : juce::Image() } });
        ModernToggle toggle (c.caption);
        // The state is set before staging; the snapshot below paints the widget for the first
        // time.
        toggle.setState (c.state);
        Stage stage (toggle, c.width, c.height);
        const auto pixel = gui::snapshot (stage.window).getPixelAt (c.probe.x, c.probe.y);
        EXPECT_TRUE (gui::isNear (pixel, c.expected, 10)) << gui::describe (pixel);
    }
}

TEST (ModernToggle, WithOnlyOneImageBothStatesUseThePill)
{
    // Only the on slot is filled; the expected green at (12, 15) is the drawn pill, so the artwork
    // is used here only when both images exist.
    SlotsOverride images ({ { SharedImages::Slot::toggleOn, solid (juce::Colours::magenta) },
                            { SharedImages::Slot::toggleOff, juce::Image() } });
    ModernToggle toggle ("AUTO");
    toggle.setState (true);
    Stage stage (toggle, 120, 30);
    const auto pixel = gui::snapshot (stage.window).getPixelAt (12, 15);
    EXPECT_TRUE (gui::isNear (pixel, onGreen, 10)) << gui::describe (pixel);
}

TEST (ModernToggle, WithoutTheVocalLookItDrawsItsFallback)
{
    ModernToggle toggle ("HOT MODE");
    toggle.setState (true);
    // A bare window with no MelisornLook anywhere up the chain, unlike Stage, so the toggle paints
    // its own fallback, which the probe expects to be the same green.
    juce::Component window;
    window.setSize (120, 30);
    window.addAndMakeVisible (toggle);
    toggle.setBounds (0, 0, 120, 30);
    const auto pixel = gui::snapshot (window).getPixelAt (6, 15);
    EXPECT_TRUE (gui::isNear (pixel, onGreen, 10)) << gui::describe (pixel);
}

//==============================================================================
TEST (ModernButton, ItsFaceFollowsHoverPressAndEnabledState)
{
    ModernButton button ("PELLARIN");
    button.baseColour = juce::Colour (0xff00d4ff);
    Stage stage (button, 140, 40);
    gui::ShownWindow shown (stage.window);
    gui::Mouse mouse (stage.window);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    // (6, 6) is a corner point of the face, away from the centred caption.
    const auto face = [&] { return gui::snapshot (stage.window).getPixelAt (6, 6); };
    EXPECT_TRUE (gui::isNear (face(), juce::Colour (0xff00d4ff), 3)) << gui::describe (face());

    mouse.moveTo (button, { 70.0f, 20.0f });
    EXPECT_TRUE (button.hovered);
    // Each channel c becomes 255 - (255 - c) / 1.1, truncated.
    EXPECT_TRUE (gui::isNear (face(), juce::Colour (0xff17d9ff), 3)) << gui::describe (face());

    mouse.press (button, { 70.0f, 20.0f });
    EXPECT_TRUE (button.pressed);
    // Pressed, each channel is about 1 / 1.3 of the base: 0xd4 = 212 gives 163 = 0xa3, 0xff = 255
    // gives 196 = 0xc4.
    EXPECT_TRUE (gui::isNear (face(), juce::Colour (0xff00a3c4), 3)) << gui::describe (face());
    mouse.release (button, { 70.0f, 20.0f });
    EXPECT_EQ (clicks, 1);

    // Disabling must repaint the face grey, drop the pointing cursor, and make the click below do
    // nothing, leaving pressed false.
    button.setEnabledState (false);
    EXPECT_TRUE (gui::isNear (face(), offGrey, 3)) << gui::describe (face());
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    mouse.advance (1000);
    mouse.click (button, { 70.0f, 20.0f });
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (button.pressed);
}

TEST (ModernButton, ThePressedImageShowsUntilTheReleaseWhereverItHappens)
{
    const juce::Colour normal (0xff102030), pushed (0xff405060);
    SlotsOverride images ({ { SharedImages::Slot::pellarinNormal, solid (normal) },
                            { SharedImages::Slot::pellarinPressed, solid (pushed) } });
    ModernButton button ("PELLARIN");
    button.imageStyle = ModernButton::pellarinImages;
    Stage stage (button, 140, 40);
    gui::ShownWindow shown (stage.window);
    gui::Mouse mouse (stage.window);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    const auto face = [&] { return gui::snapshot (stage.window).getPixelAt (10, 20); };
    EXPECT_TRUE (gui::isNear (face(), normal, 3)) << gui::describe (face());
    mouse.press (button, { 70.0f, 20.0f });
    EXPECT_TRUE (gui::isNear (face(), pushed, 3)) << gui::describe (face());
    // The pressed image lasts until the release, but a release outside the 140-wide button gives
    // no click.
    mouse.release (button, { 400.0f, 20.0f });   // outside: no click
    EXPECT_TRUE (gui::isNear (face(), normal, 3)) << gui::describe (face());
    EXPECT_EQ (clicks, 0);

    // Disabled: the normal image at half opacity over the (opaque, black) window.
    button.setEnabledState (false);
    const auto dimmed = face();
    // Half opacity over black is the midpoint between black and the normal colour: 0x102030 shows
    // near 0x081018.
    EXPECT_TRUE (gui::isNear (dimmed, juce::Colours::black.interpolatedWith (normal, 0.5f), 3)) << gui::describe (dimmed);
}

//==============================================================================
TEST (DJFXButton, ActsOnThePressOnlyWhileEnabled)
{
    DJFXButton button (DJFXButton::tapeStop);
    Stage stage (button, 100, 40);
    gui::ShownWindow shown (stage.window);
    gui::Mouse mouse (stage.window);
    int triggers = 0;
    button.onClick = [&] { ++triggers; };

    mouse.press (button, { 50.0f, 20.0f });
    // DJFXButton fires on the press itself, so the release adds nothing.
    EXPECT_EQ (triggers, 1);   // on the press, before any release
    mouse.release (button, { 50.0f, 20.0f });
    EXPECT_EQ (triggers, 1);

    // Disabled through its own enabled field, not through Component::setEnabled.
    button.enabled = false;
    mouse.advance (1000);
    mouse.click (button, { 50.0f, 20.0f });
    EXPECT_EQ (triggers, 1);
}

TEST (DJFXButton, ItsFaceShowsActiveDisabledAndHighlighted)
{
    struct Case
    {
        const char* name;
        int type;
        bool images, active, enabled, highlighted;
        juce::Point<int> probe;
        juce::Colour expected;
    };
    // Four distinct colours, one per slot, so each probe tells which of the four images was drawn.
    const juce::Colour tapeOn (0xffff0000), tapeOff (0xff00ff00), fxOn (0xff0000ff), fxOff (0xffffff00);
    // Probed left of the caption, which is centred.
    const Case cases[] = {
        { "drawn idle", 0, false, false, true, false, { 10, 20 }, juce::Colour (0xff333333) },
        { "drawn active", 1, false, true, true, false, { 10, 20 }, juce::Colour (0xff00aaff) },
        { "drawn disabled", 0, false, true, false, false, { 10, 20 }, juce::Colour (0xff00aaff).withMultipliedAlpha (0.3f) },
        { "tape stop image on", 0, true, true, true, false, { 10, 20 }, tapeOn },
        { "tape stop image off", 0, true, false, true, false, { 10, 20 }, tapeOff },
        { "effect image on", 1, true, true, true, false, { 10, 20 }, fxOn },
        { "effect image off", 1, true, false, true, false, { 10, 20 }, fxOff },
        { "disabled image", 1, true, false, false, false, { 10, 20 }, fxOff.withMultipliedAlpha (0.3f) },
        // The gold outline at full opacity even while disabled.
        { "highlighted", 0, false, false, false, true, { 50, 1 }, juce::Colour (0xaaffd700) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SlotsOverride images ({ { SharedImages::Slot::tapeStopOn, c.images ? solid (tapeOn) : juce::Image() },
                                { SharedImages::Slot::tapeStopOff, c.images ? solid (tapeOff) : juce::Image() },
                                { SharedImages::Slot::effectOn, c.images ? solid (fxOn) : juce::Image() },
                                { SharedImages::Slot::effectOff, c.images ? solid (fxOff) : juce::Image() } });
        // The cases pass the type as a number: 0 in those expecting the tape-stop images, 1 in
        // those expecting the effect images.
        DJFXButton button (c.type);
        button.active = c.active;
        button.enabled = c.enabled;
        button.highlighted = c.highlighted;
        Stage stage (button, 100, 40);
        // Over black, a colour at opacity a shows as a times the colour.
        juce::Image image (juce::Image::RGB, 100, 40, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            stage.window.paintEntireComponent (g, false);
        }
        // Expected colour composed over black: 0xff00aaff at 0.3 gives about (0, 51, 77); the gold
        // 0xaaffd700 has alpha 170/255, about 0.67, giving about (170, 143, 0).
        const auto expected = juce::Colours::black.interpolatedWith (c.expected.withAlpha (1.0f), c.expected.getFloatAlpha());
        const auto pixel = image.getPixelAt (c.probe.x, c.probe.y);
        EXPECT_TRUE (gui::isNear (pixel, expected, 12)) << gui::describe (pixel) << " expected " << gui::describe (expected);
    }
}

TEST (DJFXButton, CarriesItsCaptionOnItsFace)
{
    juce::ComboBox effects;
    effects.addItem ("Ramp Up", 1);
    effects.addItem ("Chop Reverse", 2);

    DJFXButton tape (DJFXButton::tapeStop), effect (DJFXButton::effect);
    EXPECT_EQ (tape.getCaption(), "TAPE STOP");
    EXPECT_EQ (effect.getCaption(), "DJ FX");

    // Nothing is selected yet in the combo box, so the default caption stays.
    effect.showSelectedEffectOf (effects);
    EXPECT_EQ (effect.getCaption(), "DJ FX"); // nothing chosen yet
    effects.setSelectedId (2, juce::dontSendNotification);
    // No change notification is sent, yet the caption follows the selection.
    EXPECT_EQ (effect.getCaption(), "Chop Reverse");

    // Drawn whole on the face, with or without the pictures.
    for (const bool images : { false, true })
    {
        // Only the effect off slot is set, which is the one this inactive effect button would use.
        SlotsOverride slots ({ { SharedImages::Slot::effectOff, images ? solid (juce::Colours::grey) : juce::Image() } });
        Stage stage (effect, 103, 39);
        // Collects the fitted texts drawn while it lives; the snapshot on the next line is what
        // makes the button paint, so exactly one caption drawing is expected.
        FittedText::Recorder recorder;
        stage.window.createComponentSnapshot (stage.window.getLocalBounds());
        ASSERT_EQ (recorder.getDrawn().size(), 1u);
        const auto& drawn = recorder.getDrawn().front();
        EXPECT_EQ (drawn.fitted.text, "Chop Reverse");
        // The caption's ink must lie wholly inside the button's bounds, so none of it is clipped.
        EXPECT_TRUE (effect.getLocalBounds().toFloat().contains (drawn.ink)) << drawn.ink.toString();
    }
}

//==============================================================================
TEST (ExpandAndPreampButtons, AClickInsideFlipsAndReports)
{
    ExpandButton expand;
    PreampButton preamp;
    juce::Component window;
    window.setSize (300, 60);
    window.addAndMakeVisible (expand);
    window.addAndMakeVisible (preamp);
    expand.setBounds (0, 0, 64, 31);
    preamp.setBounds (100, 0, 200, 40);
    gui::ShownWindow shown (window);
    gui::Mouse mouse (window);

    std::vector<bool> expandReports, preampReports;
    expand.onToggle = [&] (bool on) { expandReports.push_back (on); };
    preamp.onToggle = [&] (bool on) { preampReports.push_back (on); };

    mouse.moveTo (expand, { 30.0f, 15.0f });
    EXPECT_TRUE (expand.hovered);
    mouse.click (expand, { 30.0f, 15.0f });
    mouse.advance (1000);
    mouse.click (preamp, { 20.0f, 20.0f });
    // (80, 50) lies in that gap, over neither button, so the expand button must lose its hover.
    mouse.moveTo (window, { 80.0f, 50.0f });
    EXPECT_FALSE (expand.hovered);

    EXPECT_EQ (expandReports, std::vector<bool> { true });
    // PRE-AMP starts on, so its first click reports false.
    EXPECT_EQ (preampReports, std::vector<bool> { false });   // PRE-AMP starts on
    EXPECT_TRUE (expand.expanded);
    EXPECT_FALSE (preamp.state);
}

TEST (ExpandAndPreampButtons, TheirFacesShowTheirState)
{
    ExpandButton expand;
    Stage expandStage (expand, 64, 31);
    // Chevron pointing down (not expanded): its tip at (cx, cy + 4) = (32, 19.5); pointing up
    // the stroke passes (cx, cy - 4) instead.
    const auto cyan = juce::Colour (0xff00d4ff);
    auto image = gui::snapshot (expandStage.window);
    // The 4 x 3 box around the down chevron's tip must be at least a fifth cyan (within 60), while
    // the box where an up chevron's stroke passes must have no cyan at all.
    EXPECT_GT (gui::fractionNear (image, { 30, 17, 4, 3 }, cyan, 60), 0.2);
    EXPECT_EQ (gui::fractionNear (image, { 30, 10, 4, 3 }, cyan, 60), 0.0);
    // Set directly rather than clicked; the next snapshot repaints with the chevron pointing up.
    expand.expanded = true;
    image = gui::snapshot (expandStage.window);
    EXPECT_GT (gui::fractionNear (image, { 30, 10, 4, 3 }, cyan, 60), 0.2);

    PreampButton preamp;
    Stage preampStage (preamp, 200, 40);
    // Drawn pill (0, cy - 13, 52, 26): probe its left end, clear of the knob when on.
    auto pixel = gui::snapshot (preampStage.window).getPixelAt (6, 20);
    EXPECT_TRUE (gui::isNear (pixel, onGreen, 10)) << gui::describe (pixel);
    preamp.state = false;
    // Off, the knob has moved to the left, so the probe moves to the pill's right end at x 46.
    pixel = gui::snapshot (preampStage.window).getPixelAt (46, 20);
    EXPECT_TRUE (gui::isNear (pixel, offGrey, 10)) << gui::describe (pixel);
}

//==============================================================================
TEST (StatusBar, TempoTextsRoundHalvesAwayFromZero)
{
    // Every tempo is rounded to a whole number and followed by "BPM" after the source: 119.5 gives
    // 120 and 0.5 gives 1, halves always going up here.
    struct Case { double bpm; const char* source; const char* expected; };
    const Case cases[] = {
        { 119.5, "DAW", "DAW 120BPM" },
        { 120.5, "DAW", "DAW 121BPM" },     // even rounding would give 120
        { 119.6, "Tessarel", "Tessarel 120BPM" },
        { 119.4, "Database", "Database 119BPM" },
        { 70.0, "DAW", "DAW 70BPM" },
        { 0.5, "DAW", "DAW 1BPM" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StatusBarComponent::formatTempo (c.bpm, c.source), juce::String (c.expected)) << c.bpm;
}

TEST (StatusBar, BusyTypesAreTheWorkInProgress)
{
    // Indexed by type: 1, 2, 5, 6 and 7 are busy; types outside 0 to 7 are never busy.
    const bool busy[] = { false, true, true, false, false, true, true, true };
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ (StatusBarComponent::isBusyStatusType (type), busy[type]) << type;
    EXPECT_FALSE (StatusBarComponent::isBusyStatusType (8));
    EXPECT_FALSE (StatusBarComponent::isBusyStatusType (-1));
}

TEST (StatusBar, ItsDotAndGlowFollowTheBusyFlag)
{
    StatusBarComponent bar;
    Stage stage (bar, 600, 46);
    gui::ShownWindow shown (stage.window);

    // The editor's refresh ticks make the dot glow, only while busy.
    bar.setStatusText ("Ready", false);
    auto dot = gui::snapshot (stage.window).getPixelAt (12, 23);
    EXPECT_TRUE (gui::isNear (dot, onGreen, 10)) << gui::describe (dot);
    for (int tick = 0; tick < 6; ++tick)
        EXPECT_FALSE (bar.tick());
    EXPECT_EQ (bar.getGlowPhase(), 0.0f);

    bar.setStatusText ("Analysing", true);
    dot = gui::snapshot (stage.window).getPixelAt (12, 23);
    EXPECT_TRUE (gui::isNear (dot, juce::Colour (0xffffd700), 10)) << gui::describe (dot);
    // Ticks until the glow phase reaches 0.3, failing if it never does within the pump's limit.
    EXPECT_TRUE (gui::pumpUntil ([&] { bar.tick(); return bar.getGlowPhase() >= 0.3f; }));

    // The tempo text goes through formatTempo, so 128.0 from "DAW" reads "DAW 128BPM".
    bar.setTempoInfo (128.0, "DAW");
    EXPECT_EQ (bar.getTempoText(), "DAW 128BPM");
}
