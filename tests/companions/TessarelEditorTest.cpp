// Tessarel's window: its layout at the design size, scaling between half and twice that size,
// the parameter values it shows, follows from the host and sends, the status texts for every
// tempo state and mode, the link light, the About box, and two windows sharing the pictures.
#include "beat/TessarelParameterIds.h"
#include "beat/TessarelProcessor.h"
#include "beat/editor/TessarelEditor.h"
#include "tests/beat/LinkTestFile.h"
#include "tests/companions/CompanionGuiHelpers.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace companiontest;
namespace ids = TessarelParameterIds;

namespace
{
/** Counts what the window tells the host, parameter by parameter. */
struct HostNotifications : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
    {
        ++count;
        last[p->getParameters()[index]->getName (64)] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int count = 0;
    std::map<juce::String, float> last;
};

float raw (TessarelProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

void setRaw (TessarelProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return true;
}

class TessarelEditorTest : public ::testing::Test
{
protected:
    void openEditor()
    {
        editor = std::make_unique<TessarelEditor> (processor);
        processor.addListener (&notifications);
    }

    void TearDown() override
    {
        processor.removeListener (&notifications);
        editor.reset();
    }

    TessarelContent& content() { return editor->getContent(); }

    TessarelProcessor processor;
    HostNotifications notifications;
    std::unique_ptr<TessarelEditor> editor;
};
} // namespace

TEST_F (TessarelEditorTest, LaysOutItsWidgetsAtTheDesignSize)
{
    openEditor();
    auto& c = content();
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 550, 360));
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { c.tempoPanel.get(), { 10, 53, 174, 68 } },   { c.duckerPanel.get(), { 188, 53, 174, 68 } },
        { c.stereoPanel.get(), { 366, 53, 174, 68 } }, { &c.tempoModeToggle, { 12, 125, 170, 48 } },
        { &c.duckerToggle, { 190, 125, 170, 48 } },    { &c.imagerToggle, { 368, 125, 170, 48 } },
        { &c.inputMeter, { 13, 176, 22, 158 } },       { &c.duckAmountKnob, { 31, 176, 216, 158 } },
        { &c.widthKnob, { 303, 176, 208, 158 } },      { &c.outputMeter, { 515, 176, 22, 158 } },
    };
    for (const auto& [widget, bounds] : table)
        EXPECT_EQ (widget->getBounds(), bounds) << widget->getName();

    // The panels' own geometry at this size.
    EXPECT_EQ (c.tempoPanel->getBeatDotArea (0).getX(), 138.0f);
    EXPECT_EQ (c.tempoPanel->getBeatDotArea (3).getX(), 159.0f);
    EXPECT_EQ (c.tempoPanel->getStatusLineArea(), juce::Rectangle<float> (2.0f, 54.0f, 170.0f, 12.0f));
    EXPECT_NEAR (c.duckerPanel->getBandTrackArea (1).getX() - c.duckerPanel->getBandTrackArea (0).getX(), 32.8f, 1.0e-4f);
    EXPECT_NEAR (c.duckerPanel->getBandTrackArea (0).getWidth(), 30.8f, 1.0e-4f);
    EXPECT_EQ (c.duckerPanel->getBandTrackArea (0).getHeight(), 42.0f);
    EXPECT_EQ (c.stereoPanel->getTrackArea(), juce::Rectangle<float> (10.0f, 52.0f, 154.0f, 14.0f));
}

TEST_F (TessarelEditorTest, ScalesUniformlyBetweenHalfAndTwiceTheDesignSize)
{
    openEditor();
    struct Case
    {
        juce::Rectangle<int> requested;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { { 0, 0, 5000, 5000 }, { 0, 0, 1100, 720 } },
        { { 0, 0, 10, 10 }, { 0, 0, 275, 180 } },
        { { 0, 0, 825, 540 }, { 0, 0, 825, 540 } },
        { { 0, 0, 550, 360 }, { 0, 0, 550, 360 } },
    };
    auto& constrainer = editor->getFrameConstrainer();
    for (const auto& c : cases)
    {
        constrainer.setBoundsForComponent (editor.get(), c.requested, false, false, true, true);
        ASSERT_EQ (editor->getBounds(), c.expected);
        const auto scale = (float) c.expected.getWidth() / 550.0f;
        EXPECT_FLOAT_EQ (editor->getScale(), scale);
        EXPECT_EQ (content().getBounds(), juce::Rectangle<int> (0, 0, 550, 360));
        const auto corner = juce::Point<float> (550.0f, 360.0f).transformedBy (content().getTransform());
        EXPECT_NEAR (corner.x, (float) c.expected.getWidth(), 0.01f);
        EXPECT_NEAR (corner.y, (float) c.expected.getHeight(), 0.5f);
        EXPECT_EQ (editor->getResizeCorner().getBounds(),
                   juce::Rectangle<int> (c.expected.getWidth() - 16, c.expected.getHeight() - 16, 16, 16));
    }

    // At twice the size every element is drawn twice as large: the link light at (14, 348) in
    // design units is red (no vocal plug-in) at (28, 696), and the status bar reaches the bottom.
    constrainer.setBoundsForComponent (editor.get(), { 0, 0, 1100, 720 }, false, false, true, true);
    const auto image = snapshot (*editor);
    EXPECT_TRUE (pixelIs (image, { 28, 696 }, juce::Colour (0xffef4444), 16));
    EXPECT_TRUE (pixelIs (image, { 600, 716 }, juce::Colour (0xff1a1a1e), 4));
}

TEST_F (TessarelEditorTest, ShowsTheHostValuesWhenBuiltAndSendsNothingWhileBuilding)
{
    setRaw (processor, ids::duckerEnabled, 1.0f);
    setRaw (processor, ids::imagerEnabled, 0.0f);
    setRaw (processor, ids::tempoMode, 2.0f); // Manual shows as DAW
    setRaw (processor, ids::duckAmount, 12.5f);
    setRaw (processor, ids::imagerWidth, 150.0f);
    openEditor();

    EXPECT_EQ (notifications.count, 0);
    EXPECT_TRUE (content().duckerToggle.getState());
    EXPECT_FALSE (content().imagerToggle.getState());
    EXPECT_EQ (content().tempoModeToggle.position, 1);
    EXPECT_FLOAT_EQ (content().duckAmountKnob.value, 12.5f);
    EXPECT_FLOAT_EQ (content().widthKnob.value, 150.0f);
}

TEST_F (TessarelEditorTest, KnobsAndSwitchesFollowTheHostWithoutSendingBack)
{
    setRaw (processor, ids::duckAmount, 12.5f);
    setRaw (processor, ids::imagerWidth, 150.0f);
    openEditor();
    auto& c = content();

    // Every user callback counts: following the host must call none of them.
    int reports = 0;
    auto wrap = [&reports] (auto& callback)
    {
        auto send = callback;
        callback = [&reports, send] (auto value) { ++reports; send (value); };
    };
    wrap (c.duckAmountKnob.onValueChange);
    wrap (c.widthKnob.onValueChange);
    wrap (c.duckerToggle.onToggle);
    wrap (c.imagerToggle.onToggle);
    wrap (c.tempoModeToggle.onChange);

    struct KnobStep
    {
        const char* id;
        float hostValue;
        float expectedKnob;
    };
    const KnobStep knobSteps[] = {
        { ids::duckAmount, 12.5f, 12.5f }, { ids::duckAmount, 12.6f, 12.6f }, // one step of 0.1 dB follows
        { ids::duckAmount, 0.0f, 0.0f },   { ids::duckAmount, 18.0f, 18.0f },
        { ids::imagerWidth, 151.0f, 151.0f }, // one step of 1 %
        { ids::imagerWidth, 0.0f, 0.0f },  { ids::imagerWidth, 200.0f, 200.0f },
    };
    for (const auto& s : knobSteps)
    {
        setRaw (processor, s.id, s.hostValue);
        c.refresh();
        auto& knob = juce::String (s.id) == ids::duckAmount ? c.duckAmountKnob : c.widthKnob;
        EXPECT_NEAR (knob.value, s.expectedKnob, 1.0e-4f) << s.id << " " << s.hostValue;
    }

    struct SwitchStep
    {
        const char* id;
        float hostValue;
    };
    const SwitchStep switchSteps[] = {
        { ids::duckerEnabled, 0.0f }, { ids::duckerEnabled, 1.0f }, { ids::imagerEnabled, 0.0f }, { ids::imagerEnabled, 1.0f },
        { ids::tempoMode, 1.0f },     { ids::tempoMode, 2.0f },     { ids::tempoMode, 0.0f },
    };
    for (const auto& s : switchSteps)
    {
        setRaw (processor, s.id, s.hostValue);
        c.refresh();
        EXPECT_EQ (c.duckerToggle.getState(), raw (processor, ids::duckerEnabled) > 0.5f) << s.id << " " << s.hostValue;
        EXPECT_EQ (c.imagerToggle.getState(), raw (processor, ids::imagerEnabled) > 0.5f) << s.id << " " << s.hostValue;
        EXPECT_EQ (c.tempoModeToggle.position, juce::jlimit (0, 1, (int) raw (processor, ids::tempoMode))) << s.hostValue;
    }

    // A state load moves every control; the timer alone carries it to the window.
    TessarelProcessor other;
    setRaw (other, ids::duckAmount, 3.0f);
    setRaw (other, ids::imagerWidth, 40.0f);
    setRaw (other, ids::duckerEnabled, 0.0f);
    setRaw (other, ids::imagerEnabled, 0.0f);
    setRaw (other, ids::tempoMode, 1.0f);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (c.widthKnob.value - 40.0f) < 1.0e-4f; }));
    EXPECT_FLOAT_EQ (c.duckAmountKnob.value, 3.0f);
    EXPECT_FALSE (c.duckerToggle.getState());
    EXPECT_FALSE (c.imagerToggle.getState());
    EXPECT_EQ (c.tempoModeToggle.position, 1);

    EXPECT_EQ (reports, 0);
}

TEST_F (TessarelEditorTest, AKnobBeingDraggedOrBetweenStepsIsNotPulledBack)
{
    setRaw (processor, ids::duckAmount, 10.0f);
    openEditor();
    auto& c = content();

    // Small drags leave the knob between the parameter's 0.1 dB steps; the host's snapped value
    // must not pull it back, or slow drags would stall.
    const auto start = c.duckAmountKnob.value;
    c.duckAmountKnob.mouseDown (mouseAt (c.duckAmountKnob, { 150.0f, 80.0f }));
    for (int y = 79; y >= 70; --y)
    {
        c.duckAmountKnob.mouseDrag (mouseAt (c.duckAmountKnob, { 150.0f, (float) y }));
        c.refresh();
    }
    // Ten units of 0.5 % of 18 dB: 0.9 dB up, whatever the parameter's rounding.
    EXPECT_NEAR (c.duckAmountKnob.value, start + 0.9f, 1.0e-3f);

    // While the press lasts, a host change waits; after the release it shows.
    setRaw (processor, ids::duckAmount, 4.0f);
    c.refresh();
    EXPECT_NEAR (c.duckAmountKnob.value, start + 0.9f, 1.0e-3f);
    c.duckAmountKnob.mouseUp (mouseAt (c.duckAmountKnob, { 150.0f, 70.0f }));
    c.refresh();
    EXPECT_FLOAT_EQ (c.duckAmountKnob.value, 4.0f);
}

TEST_F (TessarelEditorTest, UserChangesSendTheirParameterOnce)
{
    setRaw (processor, ids::tempoMode, 2.0f);
    setRaw (processor, ids::duckAmount, 12.5f);
    openEditor();
    auto& c = content();
    // On the desktop at one and a half times the design size: clicks go through the window and
    // the content's scaling, as a user's would.
    editor->getFrameConstrainer().setBoundsForComponent (editor.get(), { 0, 0, 825, 540 }, false, false, true, true);
    veltrane::test::gui::ShownWindow shown (*editor);
    veltrane::test::gui::Mouse mouse (*editor);

    struct Step
    {
        const char* what;
        std::function<void()> action;
        const char* id;
        float expectedRaw;
    };
    const Step steps[] = {
        { "ducker off", [&] { mouse.click (c.duckerToggle, { 85.0f, 20.0f }); }, ids::duckerEnabled, 0.0f },
        { "ducker on", [&] { mouse.advance (1000); mouse.click (c.duckerToggle, { 85.0f, 20.0f }); }, ids::duckerEnabled, 1.0f },
        { "imager off", [&] { mouse.advance (1000); mouse.click (c.imagerToggle, { 85.0f, 20.0f }); }, ids::imagerEnabled, 0.0f },
        { "tempo to AUTO", [&] { mouse.advance (1000); mouse.click (c.tempoModeToggle, { 85.0f, 20.0f }); }, ids::tempoMode, 0.0f },
        { "tempo to DAW", [&] { mouse.advance (1000); mouse.click (c.tempoModeToggle, { 85.0f, 20.0f }); }, ids::tempoMode, 1.0f },
        { "duck amount up 20", [&] { drag (c.duckAmountKnob, { 150.0f, 80.0f }, { { 150.0f, 60.0f } }); }, ids::duckAmount, 14.3f },
        { "duck amount default", [&] { mouse.advance (1000); mouse.doubleClick (c.duckAmountKnob, { 150.0f, 80.0f }); },
          ids::duckAmount, 7.0f },
        { "width default", [&] { mouse.advance (1000); mouse.doubleClick (c.widthKnob, { 60.0f, 80.0f }); }, ids::imagerWidth,
          100.0f },
    };
    for (const auto& step : steps)
    {
        const auto before = notifications.count;
        step.action();
        EXPECT_EQ (notifications.count, before + 1) << step.what;
        EXPECT_NEAR (raw (processor, step.id), step.expectedRaw, 0.051f) << step.what;
    }
}

TEST_F (TessarelEditorTest, TempoStatusTextForEveryModeAndState)
{
    auto& d = processor.tempoDetector;
    struct Case
    {
        int mode;
        bool signal;
        TempoState state;
        int intervals, goodBars;
        float ratio, estimate;
        const char* expected;
    };
    const Case cases[] = {
        { TempoDetector::fromDaw, true, TempoState::Locked, 5, 0, 0.0f, 120.0f, "Host" },
        { TempoDetector::manual, true, TempoState::Locked, 5, 0, 0.0f, 120.0f, "Manual" },
        { TempoDetector::autoDetect, false, TempoState::Locked, 5, 0, 0.0f, 120.0f, "Waiting..." },
        { TempoDetector::autoDetect, true, TempoState::Accumulating, 0, 0, 0.0f, 0.0f, "Detecting..." },
        { TempoDetector::autoDetect, true, TempoState::Accumulating, 7, 0, 0.0f, 0.0f, "Accumulating [7]" },
        { TempoDetector::autoDetect, true, TempoState::Calibrating, 7, 2, 0.0f, 0.0f, "Calibrating 2/4 (0%)" },
        { TempoDetector::autoDetect, true, TempoState::Calibrating, 7, 3, 0.759f, 0.0f, "Calibrating 3/4 (75%)" },
        { TempoDetector::autoDetect, true, TempoState::Locked, 7, 4, 1.0f, 127.9f, "LOCKED 127 BPM" },
        { TempoDetector::autoDetect, true, (TempoState) 7, 7, 4, 1.0f, 127.9f, "Unknown" },
    };
    for (const auto& c : cases)
    {
        d.mode = c.mode;
        d.signalActive = c.signal;
        d.state = c.state;
        d.recentIntervalCount = c.intervals;
        d.calibGoodBars = c.goodBars;
        d.barRatioHistory[0] = c.ratio;
        d.barRatioCount = c.ratio > 0.0f ? 1 : 0;
        d.bpmEstimate = c.estimate;
        EXPECT_EQ (processor.getTempoStatusText(), c.expected);
    }
}

TEST_F (TessarelEditorTest, AutoGainTextAndTheStatusBarLine)
{
    struct GainCase
    {
        bool on;
        float gain;
        const char* expected;
    };
    const GainCase gainCases[] = {
        { false, 3.0f, "Auto Gain: OFF" },        { true, -0.4f, "Auto Gain: Balanced" }, { true, 0.49f, "Auto Gain: Balanced" },
        { true, -1.5f, "Auto Gain: -1.5dB" },     { true, 2.5f, "Auto Gain: +2.5dB" },    { true, 6.0f, "Auto Gain: +6.0dB" },
    };
    for (const auto& c : gainCases)
    {
        processor.autoGainOn = c.on;
        processor.autoGainDb = c.gain;
        EXPECT_EQ (processor.getAutoGainText(), c.expected);
    }

    openEditor();
    auto& d = processor.tempoDetector;
    struct LineCase
    {
        int mode;
        bool locked;
        TempoState state;
        int goodBars, misses;
        float ratio, target;
        bool seeded;
        const char* expected;
        juce::uint32 colour;
    };
    processor.autoGainOn = false;
    processor.currentBpm = 128.6f;
    const LineCase cases[] = {
        { TempoDetector::fromDaw, true, TempoState::Locked, 0, 0, 0.0f, 0.0f, false, "Auto Gain: OFF", 0xff808088 },
        { TempoDetector::autoDetect, true, TempoState::Calibrating, 0, 0, 0.0f, 0.0f, false, "LOCKED 128 BPM", 0xff10ea67 },
        { TempoDetector::autoDetect, false, TempoState::Calibrating, 2, 0, 0.0f, 0.0f, false, "Calib 2/4", 0xffff6b35 },
        { TempoDetector::autoDetect, false, TempoState::Calibrating, 2, 0, 0.5f, 0.0f, false, "Calib 2/4 (50%)", 0xffff6b35 },
        { TempoDetector::autoDetect, false, TempoState::Locked, 4, 3, 0.75f, 0.0f, false, "Tracking 75% miss:3", 0xff10ea67 },
        { TempoDetector::autoDetect, false, TempoState::Locked, 4, 0, 0.0f, 0.0f, false, "Tracking", 0xff10ea67 },
        { TempoDetector::autoDetect, false, TempoState::Accumulating, 0, 0, 0.0f, 128.0f, true, "ExtBPM:128", 0xffffd700 },
        { TempoDetector::autoDetect, false, TempoState::Accumulating, 0, 0, 0.0f, 128.0f, false, "Analyzing...", 0xffffd700 },
        { TempoDetector::autoDetect, false, (TempoState) 9, 0, 0, 0.0f, 0.0f, false, "", 0xff808088 },
    };
    for (const auto& c : cases)
    {
        d.mode = c.mode;
        d.lockIndicator = c.locked;
        d.state = c.state;
        d.calibGoodBars = c.goodBars;
        d.missCount = c.misses;
        d.barRatioHistory[0] = c.ratio;
        d.barRatioCount = c.ratio > 0.0f ? 1 : 0;
        d.targetBpm = c.target;
        d.seeded = c.seeded;
        const auto line = content().getTempoStatusLine();
        EXPECT_EQ (line.text, c.expected);
        EXPECT_EQ (line.colour, juce::Colour (c.colour)) << c.expected;
    }
}

TEST_F (TessarelEditorTest, LinkLightFollowsTheVocalPlugIn)
{
    processor.prepareToPlay (48000.0, 512);
    // The link judges the vocal plug-in's heartbeat by the test's clock: the light shows what the
    // section's age says, however late a loaded machine gets to look.
    beattest::useTestClock (processor.linkClient);
    openEditor();
    auto lightIs = [this] (juce::uint32 colour) { return near (snapshot (content()).getPixelAt (14, 348), juce::Colour (colour), 16); };
    EXPECT_TRUE (lightIs (0xffef4444));
    beattest::writeSection (beattest::vocalSection (-20.0f, beattest::testNowMs), veltrane::LinkRole::vocal);
    EXPECT_TRUE (pumpUntil ([&] { return lightIs (0xff10ea67); }, 30000));

    // Half a second after its last heartbeat the vocal plug-in counts as gone.
    beattest::testNowMs += veltrane::LinkClient::aliveWindowMs;
    EXPECT_TRUE (pumpUntil ([&] { return lightIs (0xffef4444); }, 30000));
    processor.releaseResources();
}

namespace
{
/** Counts the paints that reach the status bar. */
struct StatusBarWatch : public TessarelContent
{
    using TessarelContent::TessarelContent;
    void paint (juce::Graphics& g) override
    {
        if (g.getClipBounds().intersects (getStatusBarArea()))
            ++statusBarPaints;
        TessarelContent::paint (g);
    }
    int statusBarPaints = 0;
};
} // namespace

TEST_F (TessarelEditorTest, StatusBarRepaintsWhenTheLinkChanges)
{
    processor.prepareToPlay (48000.0, 512);
    StatusBarWatch c (processor);
    veltrane::test::gui::ShownWindow shown (c);
    ASSERT_TRUE (pumpUntil ([&] { return c.statusBarPaints > 0; }));
    veltrane::test::gui::pump (300);
    const auto settled = c.statusBarPaints;
    veltrane::test::gui::pump (300);
    EXPECT_EQ (c.statusBarPaints, settled); // nothing changes: the bar is left alone
    beattest::useTestClock (processor.linkClient);
    beattest::writeSection (beattest::vocalSection (-20.0f, beattest::testNowMs), veltrane::LinkRole::vocal);
    EXPECT_TRUE (pumpUntil ([&] { return processor.isVocalConnected() && c.statusBarPaints > settled; }, 30000));
    processor.releaseResources();
}

TEST_F (TessarelEditorTest, AboutBoxOpensFromTheLogoAndClosesOnAnyClick)
{
    openEditor();
    auto& c = content();
    snapshot (c); // the header paint places the logo's click area
    const auto logo = c.getLogoBounds();
    ASSERT_FALSE (logo.isEmpty());
    EXPECT_EQ (logo.getY(), 5.0f);
    EXPECT_EQ (logo.getHeight(), 40.0f);
    EXPECT_NEAR (logo.getCentreX(), 275.0f, 0.01f);

    auto releaseAt = [&c] (juce::Point<float> p) { c.mouseUp (mouseAt (c, p)); };
    releaseAt ({ 20.0f, 200.0f }); // not the logo
    EXPECT_FALSE (c.isAboutOpen());

    releaseAt (logo.getCentre());
    ASSERT_TRUE (c.isAboutOpen());
    ASSERT_NE (c.getAboutDialog(), nullptr);
    EXPECT_EQ (c.getAboutDialog()->getBounds(), juce::Rectangle<int> (125, 10, 300, 340));
    EXPECT_EQ (c.getIndexOfChildComponent (c.getAboutDialog()), c.getNumChildComponents() - 1);
    EXPECT_TRUE (pixelIs (snapshot (c), { 2, 2 }, juce::Colour (0xff040404), 3)); // the dark layer

    releaseAt (logo.getCentre()); // a click on the logo while open closes it
    EXPECT_FALSE (c.isAboutOpen());
    EXPECT_EQ (c.getAboutDialog(), nullptr);
    EXPECT_TRUE (pixelIs (snapshot (c), { 2, 2 }, juce::Colour (0xff0d0d0f), 2));

    releaseAt (logo.getCentre());
    ASSERT_TRUE (c.isAboutOpen());
    c.getAboutDialog()->mouseUp (mouseAt (*c.getAboutDialog(), { 150.0f, 200.0f }));
    EXPECT_FALSE (c.isAboutOpen());

    releaseAt (logo.getCentre());
    releaseAt ({ 300.0f, 348.0f }); // the status bar
    EXPECT_FALSE (c.isAboutOpen());
}

namespace
{
/** The content with its logo picture gone, as when the picture cannot be decoded. */
struct ContentWithoutLogo : public TessarelContent
{
    explicit ContentWithoutLogo (TessarelProcessor& p) : TessarelContent (p) { logo = {}; }
};
} // namespace

TEST_F (TessarelEditorTest, WithoutTheLogoPictureTheProductWordIsTheClickArea)
{
    ContentWithoutLogo c (processor);
    snapshot (c);
    EXPECT_EQ (c.getLogoBounds(), juce::Rectangle<float> (10.0f, 10.0f, 530.0f, 30.0f));
    c.mouseUp (mouseAt (c, { 12.0f, 12.0f }));
    EXPECT_TRUE (c.isAboutOpen());
}

TEST_F (TessarelEditorTest, DuckerAndStereoPanelsDrawKeysReductionsAndWidth)
{
    DuckerPanel ducker (processor);
    StereoPanel stereo (processor);
    ducker.setBounds (0, 0, 174, 68);
    stereo.setBounds (0, 0, 174, 68);
    const juce::Colour track (0xff252529);

    // Before the processor is prepared: no reduction bars, and the stereo panel shows 100 %.
    processor.bandDucker.bandReductionDb[0] = 9.0f;
    auto image = snapshot (ducker);
    const auto band0 = ducker.getBandTrackArea (0);
    EXPECT_TRUE (pixelIs (image, { (int) band0.getCentreX(), 8 }, track, 3));
    image = snapshot (stereo);
    const auto hundred = stereo.getBarArea (100.0f);
    EXPECT_NEAR (hundred.getWidth(), stereo.getTrackArea().getWidth() * 0.55f, 1.0e-3f);
    EXPECT_TRUE (pixelIs (image, { (int) hundred.getRight() - 2, (int) hundred.getCentreY() }, juce::Colour (0xff5f46a6), 20));
    EXPECT_TRUE (pixelIs (image, { (int) hundred.getRight() + 3, (int) hundred.getCentreY() }, track, 3));

    processor.prepareToPlay (48000.0, 512);
    struct Band
    {
        float key, reduction;
        juce::uint32 topColour;    // just below the top of the track: the reduction hangs here
        juce::uint32 bottomColour; // just above the bottom: the key rises here
    };
    const Band bands[] = {
        { -60.0f, 0.0f, 0xff252529, 0xff252529 }, // nothing
        { 0.0f, 0.0f, 0xff14c15a, 0xff14c15a },   // a full key bar (green at alpha 0xb2 over the track)
        { -70.0f, 4.5f, 0xffdab710, 0xff252529 }, // half the track from the top in gold
        { -70.0f, 2.0f, 0xffdc5f32, 0xff252529 }, // a small reduction in orange
        { -70.0f, 8.0f, 0xffcd3d3d, 0xff252529 }, // a deep one in red
    };
    for (int i = 0; i < 5; ++i)
    {
        processor.vocalBandKeys[(size_t) i] = bands[i].key;
        processor.bandDucker.bandReductionDb[(size_t) i] = bands[i].reduction;
    }
    image = snapshot (ducker);
    for (int i = 0; i < 5; ++i)
    {
        const auto area = ducker.getBandTrackArea (i);
        const auto x = (int) area.getX() + 2; // clear of the numbers in the middle
        EXPECT_TRUE (pixelIs (image, { x, (int) area.getY() + 4 }, juce::Colour (bands[i].topColour), 20)) << "band " << i;
        EXPECT_TRUE (pixelIs (image, { x, (int) area.getBottom() - 3 }, juce::Colour (bands[i].bottomColour), 20)) << "band " << i;
    }
    // The gold bar of 4.5 dB ends halfway down the track.
    const auto gold = ducker.getBandTrackArea (2);
    EXPECT_TRUE (pixelIs (image, { (int) gold.getX() + 2, (int) (gold.getY() + gold.getHeight() * 0.5f) - 2 }, juce::Colour (0xffdab710), 20));
    EXPECT_TRUE (pixelIs (image, { (int) gold.getX() + 2, (int) (gold.getY() + gold.getHeight() * 0.5f) + 2 }, track, 3));

    // Prepared: the imager's width in use.
    processor.stereoImager.currentWidth = 200.0f;
    image = snapshot (stereo);
    const auto full = stereo.getBarArea (200.0f);
    EXPECT_NEAR (full.getWidth(), stereo.getTrackArea().getWidth(), 1.0e-3f);
    EXPECT_TRUE (pixelIs (image, { (int) full.getX() + 3, (int) full.getCentreY() }, juce::Colour (0xff5f46a6), 20));
    processor.releaseResources();
}

TEST_F (TessarelEditorTest, ClosingOneOfTwoWindowsKeepsThePicturesOfTheOther)
{
    auto& images = TessarelWidgetImages::instance();
    ASSERT_EQ (images.getNumClaims(), 0);
    openEditor();
    TessarelProcessor secondProcessor;
    auto second = std::make_unique<TessarelEditor> (secondProcessor);
    for (auto picture : { CompanionPicture::toggleOn, CompanionPicture::toggleOff, CompanionPicture::toggleCentre, CompanionPicture::knob })
        EXPECT_TRUE (images.get (picture).isValid());

    // The second window's knob face is the picture (not the flat drawn body) before and after
    // the first window closes.
    auto& knob = second->getContent().duckAmountKnob;
    const auto probe = (knob.getKnobArea().getCentre() + juce::Point<float> (0.0f, -55.0f)).toInt();
    const auto withPicture = snapshot (knob).getPixelAt (probe.x, probe.y);
    EXPECT_FALSE (near (withPicture, juce::Colour (0xff2d2d32), 6));

    editor.reset();
    EXPECT_TRUE (images.get (CompanionPicture::knob).isValid());
    EXPECT_TRUE (pixelIs (snapshot (knob), probe, withPicture, 2));

    second.reset();
    EXPECT_EQ (images.getNumClaims(), 0);
    EXPECT_FALSE (images.get (CompanionPicture::knob).isValid());
}

// The window's meters rest when what they measure stops: the stereo panel shows 100 % while the
// imager is off (the width in use), and once the host sends no blocks the level meters read
// silence and the ducker panel shows no key and no reduction, whatever the last block left.
TEST_F (TessarelEditorTest, MetersAndTheWidthInUseRestWhenTheImagerIsOffOrTheHostStops)
{
    processor.prepareToPlay (48000.0, 512);
    openEditor();
    auto& c = content();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // A wide noise: the left and right channels apart.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
            processor.processBlock (buffer, midi);
        }
    };

    setRaw (processor, ids::imagerWidth, 40.0f);
    setRaw (processor, ids::imagerAuto, 0.0f);
    play (200);
    ASSERT_LT (processor.stereoImager.currentWidth.load(), 60.0f);
    setRaw (processor, ids::imagerEnabled, 0.0f);
    play (2);
    EXPECT_EQ (processor.stereoImager.currentWidth.load(), 100.0f);

    c.refresh();   // the window's first look: no block seen yet
    play (2);
    c.refresh();
    ASSERT_GT (c.inputMeter.levelL, -30.0f);
    processor.vocalBandKeys[2] = -10.0f;   // as a vocal key would leave it
    processor.bandDucker.bandReductionDb[2] = 4.0f;

    EXPECT_TRUE (pumpUntil ([&] { return c.inputMeter.levelL == TessarelContent::silenceDb
                                         && c.outputMeter.levelR == TessarelContent::silenceDb
                                         && ! c.duckerPanel->showsLiveValues(); }));
    // The panel draws rest: the track's colour where the reduction would hang and the key rise.
    const auto image = snapshot (*c.duckerPanel);
    const auto band = c.duckerPanel->getBandTrackArea (2);
    EXPECT_TRUE (pixelIs (image, { (int) band.getX() + 2, (int) band.getY() + 4 }, juce::Colour (0xff252529), 3));
    EXPECT_TRUE (pixelIs (image, { (int) band.getX() + 2, (int) band.getBottom() - 3 }, juce::Colour (0xff252529), 3));

    // The next block shows the processor's values again.
    play (1);
    EXPECT_TRUE (pumpUntil ([&] { return c.duckerPanel->showsLiveValues(); }));
    processor.releaseResources();
}

TEST_F (TessarelEditorTest, AnOpenWindowAtRestRunsOneTimerAndRepaintsNothing)
{
    processor.prepareToPlay (48000.0, 512);
    openEditor();
    expectQuietAtRest (*editor, content());
    processor.releaseResources();
}
