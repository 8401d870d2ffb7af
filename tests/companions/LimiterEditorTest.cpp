// Quorvane's window: its layout, the read-out texts and bars at their edges, knobs and switches
// that follow the host, what the window sends, the latency it reports after a lookahead change,
// and two windows sharing the widget pictures.
#include "limiter/LimiterParameterIds.h"
#include "limiter/PellarinLimiterProcessor.h"
#include "limiter/editor/PellarinLimiterEditor.h"
#include "limiter/editor/SharedImageStore.h"
#include "tests/companions/CompanionGuiHelpers.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

using namespace companiontest;
namespace ids = LimiterParameterIds;

namespace
{
// Counts the parameter changes reported to the host. audioProcessorChanged is left empty, so
// latency or other processor changes are not counted.
struct HostNotifications : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++count; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    int count = 0;
};

// Reads the parameter's plain value, in its own units, not the normalised one.
float raw (PellarinLimiterProcessor& p, const char* id)
{
    return p.getParameters().getRawParameterValue (id)->load();
}

// Converts a plain value to the 0 to 1 range and sets it in a way that notifies listeners. While
// the fixture's listener is attached, each call counts as one notification.
void setRaw (PellarinLimiterProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Fills a 512-sample stereo block with a sine of the given peak, advancing 0.05 rad per sample.
// One block covers about four periods, so the peak is reached within it: amplitude 0.5 peaks at
// about −6 dBFS.
void runBlock (PellarinLimiterProcessor& p, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, amplitude * std::sin ((float) i * 0.05f));
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// The processor is declared before the editor, so it outlives it.
class LimiterEditorTest : public ::testing::Test
{
protected:
    // The listener is attached after the editor is built. Only changes made after opening are
    // counted.
    void openEditor()
    {
        editor = std::make_unique<PellarinLimiterEditor> (processor);
        processor.addListener (&notifications);
    }

    void TearDown() override
    {
        processor.removeListener (&notifications);
        editor.reset();
    }

    // Valid only while editor is alive.
    PellarinLimiterContent& content() { return editor->getContent(); }

    PellarinLimiterProcessor processor;
    HostNotifications notifications;
    std::unique_ptr<PellarinLimiterEditor> editor;
};
} // namespace

TEST_F (LimiterEditorTest, LaysOutItsWidgetsAtTheDesignSize)
{
    openEditor();
    auto& c = content();
    // The design-size bounds of each widget, in the content's coordinates.
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { c.inputPanel.get(), { 10, 53, 174, 68 } },  { c.grPanel.get(), { 188, 53, 174, 68 } },
        { c.outputPanel.get(), { 366, 53, 174, 68 } }, { &c.hotModeToggle, { 12, 125, 259, 48 } },
        { &c.autoGainToggle, { 279, 125, 259, 48 } },  { &c.inputMeter, { 13, 176, 22, 158 } },
        { &c.thresholdKnob, { 31, 176, 216, 158 } },   { &c.ceilingKnob, { 303, 176, 208, 158 } },
        { &c.outputMeter, { 515, 176, 22, 158 } },
    };
    for (const auto& [widget, bounds] : table)
        EXPECT_EQ (widget->getBounds(), bounds);

    // The frame is the beat plug-in's: half to twice the design size, uniformly scaled.
    editor->getFrameConstrainer().setBoundsForComponent (editor.get(), { 0, 0, 4000, 100 }, false, false, true, true);
    EXPECT_EQ (editor->getBounds().getWidth(), 1100);
    EXPECT_FLOAT_EQ (editor->getScale(), 2.0f);
}

TEST_F (LimiterEditorTest, ReadoutTextsAndBarsAtTheirEdges)
{
    struct LevelCase
    {
        float db;
        const char* text;
        bool bar;
    };
    // −60 dB and below shows neither a number nor a bar. −59 still reads "-inf dB" but already
    // draws a bar, and from −58.9 up the number shows with one decimal.
    const LevelCase levels[] = {
        { -200.0f, "-inf dB", false }, { -100.0f, "-inf dB", false }, { -60.0f, "-inf dB", false },
        { -59.0f, "-inf dB", true },   { -58.9f, "-58.9 dB", true },  { -0.1f, "-0.1 dB", true },
        { 3.0f, "3.0 dB", true },
    };
    InputPanel input;
    input.setBounds (0, 0, 174, 68);
    for (const auto& c : levels)
    {
        EXPECT_EQ (LevelReadoutPanel::levelText (c.db), c.text);
        input.value = c.db;
        EXPECT_EQ (! input.getLevelBarArea().isEmpty(), c.bar) << c.db;
    }
    // The bar's width grows linearly in dB from −60 to full scale at 0, so −30 gives half of full.
    input.value = 0.0f;
    const auto full = input.getLevelBarArea();
    input.value = 6.0f; // the bar stops at full scale
    EXPECT_EQ (input.getLevelBarArea(), full);
    input.value = -30.0f;
    EXPECT_NEAR (input.getLevelBarArea().getWidth(), full.getWidth() * 0.5f, 1.0e-3f);

    struct ReductionCase
    {
        float db;
        const char* text;
        juce::uint32 colour;
    };
    // Reductions show as positive magnitudes with one decimal. The bar colour falls into three
    // bands: up to 7.2 dB, 7.3 to 14.4 dB, and 14.5 dB upward.
    const ReductionCase reductions[] = {
        { 0.0f, "0.0 dB", 0xff10ea67 },   { -3.24f, "3.2 dB", 0xff10ea67 }, { -7.2f, "7.2 dB", 0xff10ea67 },
        { -7.3f, "7.3 dB", 0xffffd700 },  { -14.4f, "14.4 dB", 0xffffd700 }, { -14.5f, "14.5 dB", 0xffef4444 },
        { -30.0f, "30.0 dB", 0xffef4444 },
    };
    GRPanel gr;
    gr.setBounds (0, 0, 174, 68);
    for (const auto& c : reductions)
    {
        EXPECT_EQ (GRPanel::reductionText (c.db), c.text);
        EXPECT_EQ (GRPanel::barColour (c.db), juce::Colour (c.colour)) << c.db;
    }
    // The reduction bar is inset 2 units inside the track and grows leftward from the right end.
    // 24 dB fills the track, so 12 dB fills half of it.
    gr.value = 0.0f;
    EXPECT_TRUE (gr.getBarArea().isEmpty());
    gr.value = -24.0f;
    const auto track = gr.getTrackArea();
    const auto bar = gr.getBarArea();
    EXPECT_NEAR (bar.getRight(), track.getRight() - 2.0f, 1.0e-3f); // grows from the right end
    EXPECT_NEAR (bar.getX(), track.getX() + 2.0f, 1.0e-3f);         // 24 dB fills the track
    gr.value = -12.0f;
    EXPECT_NEAR (gr.getBarArea().getWidth(), bar.getWidth() * 0.5f, 1.0e-3f);

    // Pixels: a red bar across most of the track at 20 dB of reduction.
    gr.value = -20.0f;
    EXPECT_TRUE (pixelIs (snapshot (gr), gr.getBarArea().getCentre().toInt(), juce::Colour (0xffef4444), 4));
}

// A fresh instance shows −inf and no reduction before any audio. A silent block makes the
// processor report −200 dB, which the panels and the meter take over as their level.
TEST_F (LimiterEditorTest, SilenceReadsMinusTwoHundredAndShowsMinusInfinity)
{
    openEditor();
    auto& c = content();
    // A new instance: -inf in both level panels and no reduction until audio runs.
    c.refresh();
    EXPECT_EQ (LevelReadoutPanel::levelText (c.inputPanel->value), "-inf dB");
    EXPECT_EQ (GRPanel::reductionText (c.grPanel->value), "0.0 dB");

    processor.prepareToPlay (44100.0, 512);
    runBlock (processor, 0.0f);
    EXPECT_FLOAT_EQ (processor.getInputLevelDb(), -200.0f);
    c.refresh();
    EXPECT_FLOAT_EQ (c.inputPanel->value, -200.0f);
    EXPECT_EQ (LevelReadoutPanel::levelText (c.outputPanel->value), "-inf dB");
    EXPECT_TRUE (c.inputPanel->getLevelBarArea().isEmpty());
    EXPECT_EQ (c.inputMeter.levelL, -200.0f);
    EXPECT_GE (c.inputMeter.peakL, -60.0f); // the meter's peak rests at -60
    // No bar in the meter either: the track's colour at the bottom of the left bar.
    EXPECT_TRUE (pixelIs (snapshot (c.inputMeter), { 5, 140 }, juce::Colour (0xff252529), 4));

    // A peak of 0.5 is 20·log10(0.5) ≈ −6 dB, and it lights the meter's left bar.
    runBlock (processor, 0.5f);
    c.refresh();
    EXPECT_NEAR (c.inputPanel->value, -6.0f, 0.2f);
    EXPECT_TRUE (pixelIs (snapshot (c.inputMeter), { 5, 140 }, juce::Colour (0xff10ea67), 24));
    processor.releaseResources();
}

// Values set before opening must show in the widgets as soon as the editor is built. The callbacks
// are wrapped so that any call from following the host would be counted while still reaching the
// parameter.
TEST_F (LimiterEditorTest, KnobsAndSwitchesFollowTheHostWithoutSendingBack)
{
    setRaw (processor, ids::threshold, -6.0f);
    setRaw (processor, ids::hotMode, 0.0f);
    openEditor();
    auto& c = content();
    EXPECT_EQ (notifications.count, 0);
    EXPECT_FLOAT_EQ (c.thresholdKnob.value, -6.0f);
    EXPECT_FALSE (c.hotModeToggle.getState());
    EXPECT_TRUE (c.autoGainToggle.getState());

    int knobReports = 0, toggleReports = 0;
    auto thresholdSend = c.thresholdKnob.onValueChange;
    c.thresholdKnob.onValueChange = [&] (float v) { ++knobReports; thresholdSend (v); };
    auto hotSend = c.hotModeToggle.onToggle;
    c.hotModeToggle.onToggle = [&] (bool on) { ++toggleReports; hotSend (on); };

    struct Step
    {
        float threshold;
        float expectedKnob;
    };
    // A host value within 0.05 dB of the knob leaves the knob alone. Anything further is taken
    // over at the next refresh.
    const Step steps[] = {
        { -6.05f, -6.0f },  // within 0.05 dB: the knob stays
        { -5.9f, -5.9f },   // beyond: it follows within one tick
        { -20.0f, -20.0f },
    };
    for (const auto& s : steps)
    {
        setRaw (processor, ids::threshold, s.threshold);
        c.refresh();
        EXPECT_NEAR (c.thresholdKnob.value, s.expectedKnob, 1.0e-4f) << s.threshold;
    }

    setRaw (processor, ids::hotMode, 1.0f);
    c.refresh();
    EXPECT_TRUE (c.hotModeToggle.getState());

    // A state load moves both knobs and both switches.
    PellarinLimiterProcessor other;
    setRaw (other, ids::threshold, -12.0f);
    setRaw (other, ids::ceiling, -3.0f);
    setRaw (other, ids::hotMode, 0.0f);
    setRaw (other, ids::autoMakeup, 0.0f);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    c.refresh();
    EXPECT_FLOAT_EQ (c.thresholdKnob.value, -12.0f);
    EXPECT_FLOAT_EQ (c.ceilingKnob.value, -3.0f);
    EXPECT_FALSE (c.hotModeToggle.getState());
    EXPECT_FALSE (c.autoGainToggle.getState());

    // Following the host and loading a state never go through the widgets' callbacks, and the
    // threshold keeps the loaded −12.
    EXPECT_EQ (knobReports, 0);
    EXPECT_EQ (toggleReports, 0);
    EXPECT_FLOAT_EQ (raw (processor, ids::threshold), -12.0f);
}

TEST_F (LimiterEditorTest, UserChangesSendTheirParameter)
{
    openEditor();
    auto& c = content();
    // Unlike drag, which calls the handlers directly, these steps send mouse events through a
    // shown window.
    veltrane::test::gui::ShownWindow shown (*editor);
    veltrane::test::gui::Mouse mouse (*editor);
    struct Step
    {
        const char* what;
        std::function<void()> action;
        const char* id;
        float expectedRaw;
    };
    // The threshold runs from −30 to 0, so 40 units down is 40 × 0.005 × 30 = 6 dB below its
    // default of 0. mouse.advance moves the clock between steps, so a click is not merged with the
    // previous one into a double click.
    const Step steps[] = {
        { "threshold down 40", [&] { drag (c.thresholdKnob, { 150.0f, 60.0f }, { { 150.0f, 100.0f } }); }, ids::threshold, -6.0f },
        { "threshold past the end", [&] { drag (c.thresholdKnob, { 150.0f, 0.0f }, { { 150.0f, 400.0f } }); }, ids::threshold, -30.0f },
        { "threshold default", [&] { mouse.doubleClick (c.thresholdKnob, { 150.0f, 80.0f }); }, ids::threshold, 0.0f },
        { "ceiling up past the end", [&] { drag (c.ceilingKnob, { 60.0f, 80.0f }, { { 60.0f, 0.0f } }); }, ids::ceiling, 0.0f },
        { "ceiling default", [&] { mouse.advance (1000); mouse.doubleClick (c.ceilingKnob, { 60.0f, 80.0f }); }, ids::ceiling, -0.1f },
        { "hot mode off", [&] { mouse.advance (1000); mouse.click (c.hotModeToggle, { 120.0f, 20.0f }); }, ids::hotMode, 0.0f },
        { "auto gain off", [&] { mouse.advance (1000); mouse.click (c.autoGainToggle, { 120.0f, 20.0f }); }, ids::autoMakeup, 0.0f },
    };
    for (const auto& step : steps)
    {
        const auto before = notifications.count;
        step.action();
        // A drag may send several changes, so at least one is required.
        EXPECT_GE (notifications.count, before + 1) << step.what;
        EXPECT_NEAR (raw (processor, step.id), step.expectedRaw, 1.0e-3f) << step.what;
    }
}

// A block is processed after each lookahead change before the new latency is looked for.
TEST_F (LimiterEditorTest, LatencyAfterALookaheadChangeReachesTheHostWithTheWindowOpenOrClosed)
{
    processor.prepareToPlay (44100.0, 512);
    ASSERT_EQ (processor.getLatencySamples(), 65);

    // Open: the window's next tick reports it.
    openEditor();
    setRaw (processor, ids::lookahead, 10.0f);
    runBlock (processor, 0.1f);
    content().refresh();
    EXPECT_EQ (processor.getLatencySamples(), 440);

    // Closed: the processor reports it from the message thread on its own.
    editor.reset();
    setRaw (processor, ids::lookahead, 0.1f);
    runBlock (processor, 0.1f);
    // With no window, the report arrives through the message loop. The loop is run in 20 ms slices
    // for up to five seconds until it does.
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (processor.getLatencySamples() != 63 && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (processor.getLatencySamples(), 63);
    processor.releaseResources();
}

// Opening one window decodes three pictures and no centre picture. A second window reuses them,
// and they outlive the first window as long as the second one holds them.
TEST_F (LimiterEditorTest, TwoWindowsSharePicturesDecodedOnce)
{
    openEditor();
    auto& store = SharedImageStore::instance();
    const auto decodes = store.getNumDecodes();
    EXPECT_EQ (decodes, 3);
    EXPECT_FALSE (store.get (CompanionPicture::toggleCentre).isValid());

    PellarinLimiterProcessor secondProcessor;
    auto second = std::make_unique<PellarinLimiterEditor> (secondProcessor);
    EXPECT_EQ (store.getNumDecodes(), decodes);
    editor.reset();
    for (auto picture : { CompanionPicture::toggleOn, CompanionPicture::toggleOff, CompanionPicture::knob })
        EXPECT_TRUE (store.get (picture).isValid());

    // The remaining window's switch draws the picture: a white thumb inside a green pill on the
    // right of the track when on, and the knob its face rather than the flat drawn body.
    auto& toggle = second->getContent().hotModeToggle;
    ASSERT_TRUE (toggle.getState());
    const auto image = snapshot (toggle);
    const auto track = CompanionLookAndFeel::toggleTrackArea ((float) toggle.getWidth());
    // 10 units inside the track's left edge lies in the green pill and clear of the thumb, which
    // sits on the right.
    EXPECT_TRUE (pixelIs (image, { (int) track.getX() + 10, 18 }, juce::Colour (0xff10ea67), 40));
}

// The read-outs and meters rest when what they measure stops: while bypassed the limiter's
// reduction is not applied (none shows) and the output is the input; once the host sends no
// blocks, levels read silence and no reduction shows.
TEST_F (LimiterEditorTest, ReadoutsAndMetersRestWhenBypassedOrWithoutBlocks)
{
    // A threshold of −12 dB and sines peaking at 0.9 (about −0.9 dB) make the limiter reduce.
    processor.prepareToPlay (44100.0, 512);
    setRaw (processor, ids::threshold, -12.0f);
    openEditor();
    auto& c = content();
    juce::MidiBuffer midi;

    c.refresh();   // the window's first look: no block seen yet
    for (int block = 0; block < 20; ++block)
        runBlock (processor, 0.9f);
    c.refresh();
    ASSERT_LT (c.grPanel->value, -3.0f);   // reductions read negative
    ASSERT_GT (c.inputPanel->value, -3.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 20; ++block)
    {
        // The buffer is refilled before each bypassed call, so every call gets the same sine
        // whatever the previous call left in it.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.9f * std::sin ((float) i * 0.05f));
        processor.processBlockBypassed (buffer, midi);
    }
    c.refresh();
    EXPECT_EQ (c.grPanel->value, 0.0f);
    EXPECT_EQ (GRPanel::reductionText (c.grPanel->value), "0.0 dB");
    EXPECT_EQ (c.outputPanel->value, c.inputPanel->value);
    EXPECT_GT (c.inputPanel->value, -3.0f);

    // No more blocks: the window's own timer brings everything to rest.
    runBlock (processor, 0.9f);
    EXPECT_TRUE (veltrane::test::gui::pumpUntil ([&] { return c.inputPanel->value == PellarinLimiterContent::silenceDb
                                         && c.outputPanel->value == PellarinLimiterContent::silenceDb
                                         && c.grPanel->value == 0.0f && c.inputMeter.levelL == PellarinLimiterContent::silenceDb; }));
    EXPECT_EQ (LevelReadoutPanel::levelText (c.inputPanel->value), "-inf dB");
    EXPECT_TRUE (c.inputPanel->getLevelBarArea().isEmpty());
    processor.releaseResources();
}

// The processor is prepared but gets no blocks while the editor's timers and repaints are checked.
TEST_F (LimiterEditorTest, AnOpenWindowAtRestRunsOneTimerAndRepaintsNothing)
{
    processor.prepareToPlay (48000.0, 512);
    openEditor();
    expectQuietAtRest (*editor, content());
    processor.releaseResources();
}
