// The mini layout's widgets (reverb steps, delay slider), the tooltip look, and what each mini
// widget and the reverb panel's GAIN / AIR actions do to the processor.
#include "EditorTestHelpers.h"
#include "vocal/editor/MiniDelaySlider.h"
#include "vocal/editor/MiniReverbStepIndicator.h"
#include "vocal/editor/RedTooltipLookAndFeel.h"

namespace gui = veltrane::test::gui;
using veltrane::test::OpenEditor;
using veltrane::test::ShownMiniEditor;

namespace
{
/** Raw pointer events through a shown window's peer, with any buttons held (drags, right clicks). */
class RawMouse
{
public:
    explicit RawMouse (juce::Component& shownWindow) : window (shownWindow) {}

    void send (juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        now += 30;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&target, point), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    }

    /** Press, move by `offset` with the button held, release there. */
    void pressMoveRelease (juce::Component& target, juce::Point<float> from, juce::Point<float> offset, bool rightButton = false)
    {
        const juce::ModifierKeys held (rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
        send (target, from, {});
        send (target, from, held);
        if (offset != juce::Point<float>())
            send (target, from + offset, held);
        send (target, from + offset, {});
        now += 1000; // the next press is a new click, not a double click
    }

    juce::int64 now = juce::Time::currentTimeMillis();

private:
    juce::Component& window;
};

float reverbMasterVolumeDb (OrbelinProcessor& processor)
{
    auto* volume = processor.reverb->parameters.getParameter ("masterVolume");
    return volume->convertFrom0to1 (volume->getValue());
}
} // namespace

//==============================================================================
TEST (MiniReverbStepIndicator, AReleaseSetsItsSegmentAndTheTopmostLitOneSilences)
{
    struct Case { float startDb; int segment; float expectedDb; int expectedLit; };
    const Case cases[] {
        { 0.0f, 1, -60.0f, 0 },  // the topmost lit segment switches the reverb off
        { 0.0f, 4, 5.0f, 4 },    // the top segment never lights itself in use
        { 0.0f, 0, -20.0f, 0 },  // a chosen segment stays dark itself
        { -60.0f, 2, 0.0f, 2 },
        { 5.0f, 3, -60.0f, 0 },
        { 5.0f, 2, 0.0f, 2 },
    };

    MiniReverbStepIndicator indicator;
    indicator.setBounds (0, 0, 20, 104);   // segments of 18 px with 2 px gaps
    gui::ShownWindow shown (indicator);
    RawMouse mouse (indicator);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.startDb) + " dB, segment " + juce::String (c.segment));
        indicator.valueDb = c.startDb;
        std::vector<float> reported;
        indicator.onChange = [&reported] (float db) { reported.push_back (db); };

        mouse.pressMoveRelease (indicator, indicator.segmentBounds (c.segment).getCentre(), {});

        ASSERT_EQ (reported.size(), 1u);
        EXPECT_FLOAT_EQ (reported[0], c.expectedDb);
        EXPECT_FLOAT_EQ (indicator.valueDb, c.expectedDb);

        const auto image = gui::snapshot (indicator);
        for (int j = 0; j < 5; ++j)
        {
            const auto centre = indicator.segmentBounds (j).getCentre().toInt();
            const auto lit = ! gui::isNear (image.getPixelAt (centre.x, centre.y), juce::Colour (0xff1a1a1a), 6);
            EXPECT_EQ (lit, j < c.expectedLit) << "segment " << j;
        }
    }

    // The 2-pixel gap between two segments does nothing.
    int calls = 0;
    indicator.onChange = [&calls] (float) { ++calls; };
    mouse.pressMoveRelease (indicator, { 10.0f, indicator.segmentBounds (3).getBottom() + 1.0f }, {});
    EXPECT_EQ (calls, 0);
}

TEST (MiniDelaySlider, ClicksStepTheNoteAndDragsPastSixPixelsSetTheValue)
{
    struct Case { juce::Point<float> move; bool right; int startNote; int expectedNote; bool valueChanges; };
    const Case cases[] {
        { { 5.0f, 0.0f }, false, 3, 4, false },   // within the threshold: still a click
        { { 3.0f, 4.0f }, false, 3, 4, false },   // 5 px in a straight line
        { { 7.0f, 0.0f }, false, 3, 3, true },    // a drag: the note stays
        { { 5.0f, 5.0f }, false, 3, 3, true },    // 7.07 px in a straight line
        { { 0.0f, 0.0f }, true, 3, 2, false },
        { { 0.0f, 0.0f }, true, 0, 0, false },    // "1/8" is the bottom
        { { 0.0f, 0.0f }, false, 6, 6, false },   // "1/2" is the top
    };

    MiniDelaySlider slider;
    slider.setBounds (0, 0, 165, 28);
    gui::ShownWindow shown (slider);
    RawMouse mouse (slider);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("move " + c.move.toString() + (c.right ? " right" : " left") + " from note " + juce::String (c.startNote));
        slider.noteIndex = c.startNote;
        slider.setValue (0.5f);
        std::vector<int> notes;
        std::vector<float> values;
        slider.onNoteChange = [&notes] (int n) { notes.push_back (n); };
        slider.onValueChange = [&values] (float v) { values.push_back (v); };

        const juce::Point<float> from (40.0f, 14.0f);
        mouse.pressMoveRelease (slider, from, c.move, c.right);

        EXPECT_EQ (slider.noteIndex, c.expectedNote);
        EXPECT_EQ (notes, c.valueChanges ? std::vector<int>() : std::vector<int> { c.expectedNote });
        EXPECT_EQ (values.empty(), ! c.valueChanges);
        if (c.valueChanges)
        {
            // The knob's centre follows the pointer along the track.
            const auto expected = (from.x + c.move.x - slider.trackLeft()) / slider.trackWidth();
            EXPECT_NEAR (slider.getValue(), expected, 1.0e-4f);
            EXPECT_NEAR (values.back(), expected, 1.0e-4f);
        }
    }

    // Past either end the value holds at the range's limits.
    slider.setValue (0.5f);
    mouse.pressMoveRelease (slider, { 40.0f, 14.0f }, { 300.0f, 0.0f });
    EXPECT_FLOAT_EQ (slider.getValue(), 1.0f);
    mouse.pressMoveRelease (slider, { 40.0f, 14.0f }, { -300.0f, 0.0f });
    EXPECT_FLOAT_EQ (slider.getValue(), 0.0f);
}

TEST (MiniDelaySlider, ADoubleClickRestoresTheDefaultAndStepsTheNoteTwice)
{
    MiniDelaySlider slider;
    slider.setBounds (0, 0, 165, 28);
    gui::ShownWindow shown (slider);
    gui::Mouse mouse (slider);

    slider.setValue (0.8f);
    slider.noteIndex = 2;
    std::vector<float> values;
    slider.onValueChange = [&values] (float v) { values.push_back (v); };
    mouse.doubleClick (slider, { 60.0f, 14.0f });

    EXPECT_EQ (values, std::vector<float> { 0.19f });
    EXPECT_FLOAT_EQ (slider.getValue(), 0.19f);
    EXPECT_EQ (slider.noteIndex, 4);

    // The knob is painted where the value puts it.
    const auto image = gui::snapshot (slider);
    const auto knobCentreX = slider.trackLeft() + slider.trackWidth() * 0.19f;
    EXPECT_NEAR (slider.knobBounds.getCentreX(), knobCentreX, 0.01f);
    EXPECT_TRUE (gui::isNear (image.getPixelAt ((int) slider.knobBounds.getX() + 3, 14), juce::Colour (0xff111111), 8))
        << gui::describe (image.getPixelAt ((int) slider.knobBounds.getX() + 3, 14));
}

// The wheel moves the value by 0.15 of the range per wheel unit (a tenth with Shift), held within
// the range and told to the owner as a drag's value is; it never steps the note, and a disabled
// slider ignores it.
TEST (MiniDelaySlider, TheWheelMovesTheValueWithinItsRange)
{
    constexpr auto notch = gui::wheelNotch;
    struct Case { const char* name; float deltaY; int turns; bool shift, enabled; float expected; };
    const Case cases[] {
        { "up", notch, 1, false, true, 0.5f + 0.15f * notch },
        { "down with Shift", -notch, 1, true, true, 0.5f - 0.015f * notch },
        { "held at the top", notch, 30, false, true, 1.0f },
        { "held at the bottom", -notch, 30, false, true, 0.0f },
        { "disabled", notch, 1, false, false, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MiniDelaySlider slider;
        slider.setBounds (0, 0, 165, 28);
        slider.setValue (0.5f);
        slider.setEnabled (c.enabled);
        std::vector<float> values;
        std::vector<int> notes;
        slider.onValueChange = [&values] (float v) { values.push_back (v); };
        slider.onNoteChange = [&notes] (int n) { notes.push_back (n); };

        for (int i = 0; i < c.turns; ++i)
            gui::turnWheel (slider, { 40.0f, 14.0f }, c.deltaY, c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());

        EXPECT_NEAR (slider.getValue(), c.expected, 1.0e-5f);
        EXPECT_EQ (values.empty(), c.expected == 0.5f);
        if (! values.empty())
        {
            EXPECT_EQ (values.back(), slider.getValue());
        }
        EXPECT_TRUE (notes.empty());
        EXPECT_EQ (slider.noteIndex, 3);
    }
}

//==============================================================================
TEST (RedTooltipLookAndFeel, PlacesTheBoxBelowThePointerInsideTheParent)
{
    RedTooltipLookAndFeel look;
    const juce::Rectangle<int> parent (0, 0, 1000, 600);
    const auto shortWidth = juce::jmin (400, (int) std::ceil (FittedText::measure ("AUTO", RedTooltipLookAndFeel::tooltipFont ("AUTO"))) + 16);

    struct Case { juce::String text; juce::Point<int> pointer; juce::Rectangle<int> expected; };
    const Case cases[] {
        { "AUTO", { 100, 100 }, { 100, 120, shortWidth, 28 } },
        { "AUTO", { 995, 100 }, { 1000 - shortWidth, 120, shortWidth, 28 } },   // kept inside on the right
        { "AUTO", { 100, 560 }, { 100, 527, shortWidth, 28 } },                 // above the pointer near the bottom
        // far wider than the widest box: three lines of it
        { juce::String::repeatedString ("wide tooltip ", 40), { 100, 100 }, { 100, 120, 400, 28 + 2 * RedTooltipLookAndFeel::extraLineHeight } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (look.getTooltipBounds (c.text, c.pointer, parent), c.expected) << c.text.substring (0, 20);

    juce::Image image (juce::Image::ARGB, 200, 28, true);
    {
        juce::Graphics g (image);
        look.drawTooltip (g, {}, 200, 28);
    }
    EXPECT_TRUE (gui::isNear (image.getPixelAt (0, 14), juce::Colour (0xffff4444), 4)) << gui::describe (image.getPixelAt (0, 14));
    EXPECT_TRUE (gui::isNear (image.getPixelAt (100, 14), juce::Colour (0xf0202025), 4)) << gui::describe (image.getPixelAt (100, 14));
}

// The mini layout is narrower than the record button's tooltip: the box stays whole inside the
// layout, from its left edge on, and takes the lines the text needs instead of being cut.
TEST (RedTooltipLookAndFeel, TheMiniRecordButtonsTooltipStaysInsideTheLayout)
{
    ShownMiniEditor mini;
    auto& content = mini.content;

    auto& record = content.recordPanel;
    record.updateTooltip();
    const auto text = record.getTooltip();
    ASSERT_TRUE (text.isNotEmpty());
    auto& look = content.tooltipWindow.getLookAndFeel();

    for (const auto& at : { record.getLocalBounds().getCentre(), record.getLocalBounds().getTopRight(), record.getLocalBounds().getBottomLeft() })
    {
        const auto pointer = content.getLocalPoint (&record, at);
        const auto box = look.getTooltipBounds (text, pointer, content.getLocalBounds());
        EXPECT_TRUE (content.getLocalBounds().contains (box)) << box.toString() << " in " << content.getLocalBounds().toString();

        const auto textWidth = RedTooltipLookAndFeel::tooltipFont (text).getStringWidthFloat (text);
        if (textWidth + 16.0f > (float) box.getWidth())
        {
            EXPECT_GT (box.getHeight(), RedTooltipLookAndFeel::boxHeight) << "a text wider than its box takes more lines";
        }
    }

    // Wider parents keep the one-line box of before.
    EXPECT_EQ (look.getTooltipBounds ("AUTO", { 100, 100 }, { 0, 0, 1000, 600 }).getHeight(), RedTooltipLookAndFeel::boxHeight);
}

//==============================================================================
TEST (MiniWidgetActions, EachMiniWidgetActsOnTheProcessor)
{
    ShownMiniEditor mini;
    auto& processor = mini.processor;
    auto& editor = mini.editor;
    auto& content = mini.content;
    RawMouse mouse (*editor);

    EXPECT_EQ (content.tooltipWindow.getLookAndFeel().getTooltipBounds ("x", {}, { 0, 0, 100, 100 }).getHeight(), RedTooltipLookAndFeel::boxHeight);

    // Reverb steps: the top segment sets 5 dB on the internal reverb (with host notification).
    mouse.pressMoveRelease (content.miniReverbIndicator, content.miniReverbIndicator.segmentBounds (4).getCentre(), {});
    EXPECT_NEAR (reverbMasterVolumeDb (processor), 5.0f, 0.05f);

    // Delay slider in level mode: a drag sets the delay's level.
    auto& slider = content.miniDelaySlider;
    processor.tempoDelay.setAutoMode (false);
    content.setMiniMode (false);
    content.setMiniMode (true);       // entering the mini layout reads the delay's mode
    ASSERT_FALSE (content.miniDelayAuto);
    const auto x = [&slider] (float fraction) { return slider.trackLeft() + slider.trackWidth() * fraction; };
    mouse.pressMoveRelease (slider, { x (0.2f), 14.0f }, { x (0.7f) - x (0.2f), 0.0f });
    EXPECT_NEAR (processor.tempoDelay.getTargetLevel(), 0.7f, 0.01f);
    const auto plain = [&processor] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };
    EXPECT_FLOAT_EQ (plain ("delayGain"), processor.tempoDelay.getTargetLevel()); // the host sees it
    // The wheel over it moves the level on by 0.15 of the range a wheel unit, as far as the host sees.
    gui::turnWheel (slider, { x (0.5f), 14.0f }, gui::wheelNotch);
    EXPECT_NEAR (processor.tempoDelay.getTargetLevel(), 0.7f + 0.15f * gui::wheelNotch, 0.01f);
    EXPECT_FLOAT_EQ (plain ("delayGain"), processor.tempoDelay.getTargetLevel());
    gui::turnWheel (slider, { x (0.5f), 14.0f }, -gui::wheelNotch);

    // AUTO flips the delay's own auto mode; the slider then sets the auto sensitivity.
    mouse.pressMoveRelease (content.miniDelayAutoButton, content.miniDelayAutoButton.getLocalBounds().getCentre().toFloat(), {});
    EXPECT_TRUE (content.miniDelayAuto);
    EXPECT_TRUE (processor.tempoDelay.isAutoMode());
    EXPECT_EQ (slider.colour, juce::Colour (0xff00d4ff));
    EXPECT_EQ (content.miniDelayAutoButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff00aa00));
    EXPECT_FLOAT_EQ (plain ("delayAutoMode"), 1.0f);
    mouse.pressMoveRelease (slider, { x (0.6f), 14.0f }, { x (0.3f) - x (0.6f), 0.0f });
    EXPECT_NEAR (processor.tempoDelay.getAutoSensitivity(), 0.3f, 0.01f);
    EXPECT_FLOAT_EQ (plain ("delayAutoSensitivity"), processor.tempoDelay.getAutoSensitivity());
    gui::turnWheel (slider, { x (0.5f), 14.0f }, -gui::wheelNotch);
    EXPECT_NEAR (processor.tempoDelay.getAutoSensitivity(), 0.3f - 0.15f * gui::wheelNotch, 0.01f);
    EXPECT_FLOAT_EQ (plain ("delayAutoSensitivity"), processor.tempoDelay.getAutoSensitivity());
    EXPECT_NEAR (processor.tempoDelay.getTargetLevel(), 0.7f, 0.01f);

    mouse.pressMoveRelease (content.miniDelayAutoButton, content.miniDelayAutoButton.getLocalBounds().getCentre().toFloat(), {});
    EXPECT_FALSE (content.miniDelayAuto);
    EXPECT_FALSE (processor.tempoDelay.isAutoMode());
    EXPECT_FLOAT_EQ (plain ("delayAutoMode"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("delayTime"), (float) processor.tempoDelay.getNoteIndex());
    EXPECT_EQ (slider.colour, juce::Colour (0xffff8800));

    // A click steps the note: the delay and the delay panel's note list follow.
    processor.tempoDelay.setNoteIndex (3);
    slider.noteIndex = 3;
    mouse.pressMoveRelease (slider, { x (0.5f), 14.0f }, {});
    EXPECT_EQ (processor.tempoDelay.getNoteIndex(), 4);
    EXPECT_FLOAT_EQ (plain ("delayTime"), 4.0f);
    EXPECT_EQ (content.reverbPanel.delayPanel.noteCombo.getSelectedId(), 5);
    mouse.pressMoveRelease (slider, { x (0.5f), 14.0f }, {}, true);
    EXPECT_EQ (processor.tempoDelay.getNoteIndex(), 3);
    EXPECT_FLOAT_EQ (plain ("delayTime"), 3.0f);

    // The sixth DJ preset sets "djfxPreset" to 5.
    auto* djPreset = processor.parameters.getParameter ("djfxPreset");
    ASSERT_NE (djPreset, nullptr);
    content.djFxPresetCombo.setSelectedItemIndex (5, juce::sendNotificationSync);
    EXPECT_NEAR (djPreset->convertFrom0to1 (djPreset->getValue()), 5.0f, 1.0e-4f);

    // Without the beat plug-in the DJ triggers do nothing.
    ASSERT_FALSE (processor.link.isBeatPluginAlive());
    content.tapeStopButton.onClick();
    content.djFxEffectButton.onClick();
    EXPECT_FALSE (processor.djFx.isTapeStopPending());
    EXPECT_FALSE (processor.djFx.isEffectPending());
}

TEST (MiniWidgetActions, GainAndAirWriteTheDspFieldsButNotTheParameters)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    auto* preComp = processor.parameters.getParameter ("preCompInputGain");
    auto* eqGain = processor.parameters.getParameter ("eqInputGain");
    const auto preCompBefore = preComp->getValue();
    const auto eqGainBefore = eqGain->getValue();

    struct Case { float knobDb, preCompDb, gateDb; };
    for (const auto& c : { Case { 10.0f, 10.0f, 10.0f }, Case { 30.0f, 24.0f, 30.0f }, Case { -30.0f, -24.0f, -30.0f } })
    {
        content.reverbPanel.gainKnob.onValueChange (c.knobDb);
        EXPECT_FLOAT_EQ (processor.preCompressor.getSettings().inputGainDb, c.preCompDb) << c.knobDb;
        EXPECT_FLOAT_EQ (processor.noiseGate.getReferenceGain(), c.gateDb) << c.knobDb;
    }
    EXPECT_EQ (preComp->getValue(), preCompBefore);
    EXPECT_EQ (eqGain->getValue(), eqGainBefore);

    content.reverbPanel.airKnob.onValueChange (7.5f);
    EXPECT_FLOAT_EQ (processor.matchEq.getBrightness(), 7.5f);
    EXPECT_FLOAT_EQ (processor.getDisplayedBrightness(), 7.5f);
    content.reverbPanel.airKnob.onValueChange (40.0f);
    EXPECT_FLOAT_EQ (processor.matchEq.getBrightness(), 18.0f);
}
