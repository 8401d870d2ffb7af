// The effect panels on a real processor: every control writes its parameter (or block field) and
// reaches the DSP block through the processor's listener, the sync shows what the blocks and the
// parameters hold, and building the panels changes nothing of the processor.
#include "EffectPanelSet.h"
#include "PanelTestSupport.h"

#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// Reads a parameter's raw value in its own units (10 for a 10:1 ratio, not a 0 to 1 fraction). The
// id must name a parameter of the tree, because the returned pointer is used without a check.
float plain (OrbelinProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Converts the plain value to the parameter's normalised range and sets it with host notification,
// so the processor's listener reacts as it would to host automation. JUCE's conversion snaps the
// value into the parameter's range before normalising, so a value past the range lands on its end.
void setPlain (OrbelinProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The centre of the local bounds, where gestures land; a knob of 86 x 122 gives (43, 61).
juce::Point<float> middleOf (const juce::Component& c)
{
    return c.getLocalBounds().toFloat().getCentre();
}

using paneltest::Panels;

// The processor's saved state, for the byte-for-byte comparisons before and after the panels or
// the editor run.
juce::MemoryBlock stateOf (OrbelinProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

// Each case builds its own processor and panels, so a gesture in one case never shows in the next.
// Each case also checks the parameter, the DSP block's own field, and the text after a sync, in
// that order.
TEST (EffectPanels, KnobsReachTheirParameterAndBlock)
{
    // doubleClick is a double-click at the knob's middle; dragUp30 presses there and drags 30
    // pixels straight up.
    enum Gesture { doubleClick, dragUp30 };
    struct Case
    {
        const char* name;
        // Picks the knob out of a freshly built panel set, since each case has its own panels.
        std::function<DynamicsKnob& (Panels&)> knob;
        Gesture gesture;
        const char* parameterId;          // nullptr: the knob has no parameter
        float expectedParameter;
        // Reads the block's own field, so the test sees whether the change went past the
        // parameter, through the processor's listener, into the DSP.
        std::function<float (OrbelinProcessor&)> block;
        float expectedBlock;
        // The knob's text after a second sync, which must still show the gesture's result and not
        // an older value.
        const char* shownAfterSync;
    };
    // The crossover case has no parameter, so only its block field and text are checked; a
    // double-click is expected to leave the de-esser at 5500 Hz.
    const Case cases[] = {
        { "gate ratio", [] (Panels& p) -> DynamicsKnob& { return p.gate.ratioKnob; }, doubleClick, "gateRatio", 10.0f,
          [] (OrbelinProcessor& p) { return p.noiseGate.getParameters().ratio; }, 10.0f, "10:1" },
        { "gate threshold", [] (Panels& p) -> DynamicsKnob& { return p.gate.thresholdKnob; }, doubleClick, "gateThreshold", -40.0f,
          [] (OrbelinProcessor& p) { return p.noiseGate.getParameters().thresholdDb; }, -40.0f, "-40.0dB" },
        { "gate hold", [] (Panels& p) -> DynamicsKnob& { return p.gate.holdKnob; }, dragUp30, "gateHold", 180.0f,
          [] (OrbelinProcessor& p) { return p.noiseGate.getParameters().holdMs; }, 180.0f, "180ms" },     // the gate's 80 + 100
        { "gate range", [] (Panels& p) -> DynamicsKnob& { return p.gate.rangeKnob; }, doubleClick, "gateRange", -15.0f,
          [] (OrbelinProcessor& p) { return p.noiseGate.getParameters().rangeDb; }, -15.0f, "-15.0dB" },
        { "comp attack", [] (Panels& p) -> DynamicsKnob& { return p.compressor.attackKnob; }, doubleClick, "compAttack", 39.0f,
          [] (OrbelinProcessor& p) { return p.compressor.getSettings().attackMs; }, 39.0f, "39ms" },
        { "comp release", [] (Panels& p) -> DynamicsKnob& { return p.compressor.releaseKnob; }, doubleClick, "compRelease", 179.0f,
          [] (OrbelinProcessor& p) { return p.compressor.getSettings().releaseMs; }, 179.0f, "179ms" },
        { "comp makeup", [] (Panels& p) -> DynamicsKnob& { return p.compressor.makeupKnob; }, dragUp30, "compMakeupGain", 4.8f,
          [] (OrbelinProcessor& p) { return p.compressor.getSettings().makeupGainDb; }, 4.8f, "+4.8dB" },
        { "de-esser threshold", [] (Panels& p) -> DynamicsKnob& { return p.deEsser.thresholdKnob; }, doubleClick, "deEsserThreshold", -35.0f,
          [] (OrbelinProcessor& p) { return p.deEsser.getParameters().thresholdDb; }, -35.0f, "-35.0dB" },
        { "de-esser crossover", [] (Panels& p) -> DynamicsKnob& { return p.deEsser.crossoverKnob; }, doubleClick, nullptr, 0.0f,
          [] (OrbelinProcessor& p) { return p.deEsser.getParameters().frequencyHz; }, 5500.0f, "5500Hz" },
    };

    for (const auto& c : cases)
    {
        OrbelinProcessor processor;
        // With the automatic threshold on, the threshold knob shows the automatic one instead.
        setPlain (processor, "gateAutoThreshold", 0.0f);
        Panels panels (processor);
        // The first sync makes the knobs show what the processor holds before the gesture, so the
        // gesture starts from the processor's values.
        panels.sync();

        auto& knob = c.knob (panels);
        // A drag goes through the knob's own mouse handlers; 30 pixels up from the middle raises
        // the value.
        if (c.gesture == doubleClick)
            paneltest::doubleClick (knob, middleOf (knob));
        else
            paneltest::drag (knob, middleOf (knob), middleOf (knob) - juce::Point<float> (0.0f, 30.0f));

        // Skips the parameter check for knobs without a parameter; their effect is seen only in
        // the block.
        if (c.parameterId != nullptr)
        {
            EXPECT_NEAR (plain (processor, c.parameterId), c.expectedParameter, 1.0e-4f) << c.name;
        }
        EXPECT_NEAR (c.block (processor), c.expectedBlock, 1.0e-4f) << c.name;

        // A sync after the gesture reads the processor back, so a knob whose write did not land
        // would revert here.
        panels.sync();
        EXPECT_EQ (knob.getValueText(), juce::String (c.shownAfterSync)) << c.name;
    }
}

// One processor and one panel set are shared by every case. Each case changes one parameter and
// syncs, and earlier cases' values stay in place. The cases include values past a knob's range,
// which must show that knob's end.
TEST (EffectPanels, SyncShowsWhatTheHostAndTheBlocksHold)
{
    OrbelinProcessor processor;
    Panels panels (processor);

    struct Case
    {
        const char* parameterId;
        float value;
        std::function<juce::String (Panels&)> shown;
        const char* expected;
    };
    // Examples: compInputGain 18 is past the input knob, so it shows +12.0dB; gateRatio 30 shows
    // 20:1; deEsserThreshold -5 shows -10.0dB; delayTime 6 shows "1/2" in the note list. Toggles
    // are compared as 0 or 1.
    const Case cases[] = {
        { "compMakeupGain", 6.0f, [] (Panels& p) { return p.compressor.makeupKnob.getValueText(); }, "+6.0dB" },
        { "compMakeupGain", -6.0f, [] (Panels& p) { return p.compressor.makeupKnob.getValueText(); }, "-6.0dB" },
        { "compInputGain", 18.0f, [] (Panels& p) { return p.compressor.inputKnob.getValueText(); }, "+12.0dB" },   // beyond the knob: its end
        { "compThreshold", 0.0f, [] (Panels& p) { return p.compressor.thresholdKnob.getValueText(); }, "0.0dB" },
        { "gateHold", 0.0f, [] (Panels& p) { return p.gate.holdKnob.getValueText(); }, "0ms" },
        { "gateRatio", 30.0f, [] (Panels& p) { return p.gate.ratioKnob.getValueText(); }, "20:1" },
        { "deEsserThreshold", -5.0f, [] (Panels& p) { return p.deEsser.thresholdKnob.getValueText(); }, "-10.0dB" },   // the knob's end
        { "deEsserListen", 1.0f, [] (Panels& p) { return juce::String ((int) p.deEsser.listenToggle.getState()); }, "1" },
        { "deEsserWideband", 1.0f, [] (Panels& p) { return juce::String ((int) p.deEsser.wideToggle.getState()); }, "1" },
        { "compEnabled", 0.0f, [] (Panels& p) { return juce::String ((int) p.compressor.enableToggle.getState()); }, "0" },
        { "gateEnabled", 0.0f, [] (Panels& p) { return juce::String ((int) p.gate.gateToggle.getState()); }, "0" },
        { "eqEnabled", 0.0f, [] (Panels& p) { return juce::String ((int) p.eq.eqToggle.getState()); }, "0" },
        { "modulatorEnabled", 1.0f, [] (Panels& p) { return juce::String ((int) p.eq.modToggle.getState()); }, "1" },
        { "delayTime", 6.0f, [] (Panels& p) { return p.delay.noteSelector.getComboBox().getText(); }, "1/2" },
    };

    for (const auto& c : cases)
    {
        // The parameter is set as the host would set it. Only the sync carries it into the panels.
        setPlain (processor, c.parameterId, c.value);
        panels.sync();
        EXPECT_EQ (c.shown (panels), juce::String (c.expected)) << c.parameterId << " " << c.value;
    }

    // The automatic threshold: the knob follows the gate's own threshold and takes no input.
    setPlain (processor, "gateAutoThreshold", 1.0f);
    // With the automatic threshold on, the sync disables the threshold knob.
    panels.sync();
    EXPECT_FALSE (panels.gate.thresholdKnob.isEnabled());
    setPlain (processor, "gateAutoThreshold", 0.0f);
    // Once the automatic threshold is off again, the knob takes input and shows the parameter's
    // own threshold.
    setPlain (processor, "gateThreshold", -22.0f);
    panels.sync();
    EXPECT_TRUE (panels.gate.thresholdKnob.isEnabled());
    EXPECT_EQ (panels.gate.thresholdKnob.getValueText(), "-22.0dB");

    // An automated ratio beyond the knob's range shows the knob's end, and a drag moves from there.
    panels.gate.setSize (700, 130);
    setPlain (processor, "gateRatio", 30.0f);
    panels.sync();
    auto& ratio = panels.gate.ratioKnob;
    // The knob holds its end, 20, although the parameter holds 30. The next drag therefore starts
    // from 20, not from 30.
    EXPECT_FLOAT_EQ (ratio.getValue(), 20.0f);
    // Two pixels down take about 0.25 off 20, giving about 19.75. The parameter's 0.1 steps turn
    // that into 19.7, and the block must agree.
    paneltest::drag (ratio, middleOf (ratio), middleOf (ratio) + juce::Point<float> (0.0f, 2.0f));
    EXPECT_NEAR (plain (processor, "gateRatio"), 19.7f, 1.0e-4f);   // 20 - 2 x 19 / 150, on the parameter's 0.1 steps
    EXPECT_NEAR (processor.noiseGate.getParameters().ratio, 19.7f, 1.0e-4f);

    // Values the match or RESET write into the gate block show though the parameter is unchanged.
    processor.noiseGate.setHold (250.0f);
    panels.sync();
    EXPECT_EQ (panels.gate.holdKnob.getValueText(), "250ms");
}

TEST (EffectPanels, LearnStartsAndStopsTheGatesLearningAndFollowsIt)
{
    OrbelinProcessor processor;
    NoiseGatePanelNewComponent panel (processor);
    // A size and a place on the desktop, so that the toggle counts as showing and a click at its
    // middle reaches it.
    panel.setSize (700, 130);
    paneltest::ShownOnDesktop shown (panel);
    auto& learner = processor.noiseGate.getLearner();

    // The first click starts the gate's learner right away; the switch's own state is checked only
    // after a sync.
    paneltest::click (panel.learnToggle, middleOf (panel.learnToggle));
    EXPECT_TRUE (learner.isLearning());
    panel.syncFromProcessor();
    EXPECT_TRUE (panel.learnToggle.getState());

    // A second click stops the learning that the first one started.
    paneltest::click (panel.learnToggle, middleOf (panel.learnToggle));
    EXPECT_FALSE (learner.isLearning());

    learner.start();                 // ended by the gate itself: the switch follows at the next sync
    panel.syncFromProcessor();
    EXPECT_TRUE (panel.learnToggle.getState());
    // The learner finishes on its own, as the gate would end it, and the next sync turns the
    // switch off.
    learner.finish();
    panel.syncFromProcessor();
    EXPECT_FALSE (panel.learnToggle.getState());
}

// Checks which crossover value the knob shows: it mirrors the de-esser only once the block marks
// its frequency as shown. It also checks that the frequency the filters use can be lower than the
// stored one.
TEST (EffectPanels, CrossoverGoesToTheDeEsserAndIsMirroredOnceTheBlockHoldsOne)
{
    OrbelinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    // Prepared, so that the processBlock call below can run.
    processor.prepareToPlay (48000.0, 256);
    DeEsserPanelComponent panel (processor);
    panel.setSize (420, 130);
    // Clears the block's mark, so a sync does not copy the de-esser's frequency into the knob
    // until the mark is set again.
    processor.deEsser.setFrequencyShown (false);

    auto& knob = panel.crossoverKnob;
    EXPECT_EQ (knob.getValueText(), "5150Hz");                 // opens on the de-esser's frequency
    paneltest::drag (knob, middleOf (knob), middleOf (knob) - juce::Point<float> (0.0f, 15.0f));
    // The knob moves 14800 Hz per 150 pixels. Fifteen pixels up from 5150 give 5150 + 1480 = 6630
    // Hz.
    const auto dragged = 5150.0f + 15.0f * 14800.0f / 150.0f;
    EXPECT_NEAR (processor.deEsser.getParameters().frequencyHz, dragged, 0.01f);

    processor.deEsser.setCrossoverFrequency (4000.0f);          // not marked as set: the knob keeps its value
    panel.syncFromProcessor();
    EXPECT_NEAR (knob.getValue(), dragged, 0.01f);

    // With the mark set, the next sync takes the block's 4000 Hz into the knob.
    processor.deEsser.setFrequencyShown (true);
    panel.syncFromProcessor();
    EXPECT_EQ (knob.getValueText(), "4000Hz");

    // The audio thread takes the record at its next block, with the filters' own limits.
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    // 150 pixels up from 4000 would add 14800 Hz. The knob stops at 15000, and that is what the
    // block records.
    paneltest::drag (knob, middleOf (knob), middleOf (knob) - juce::Point<float> (0.0f, 150.0f));
    processor.processBlock (buffer, midi);
    // The block keeps 15000 Hz as set. At 48 kHz, crossoverInUse limits the frequency the filters
    // use to 9000 Hz.
    EXPECT_FLOAT_EQ (processor.deEsser.getParameters().frequencyHz, 15000.0f);
    EXPECT_FLOAT_EQ (DeEsser::crossoverInUse (15000.0f, 48000.0), 9000.0f);
    panel.syncFromProcessor();
    // The knob shows the recorded 15000 Hz, not the 9000 Hz in use.
    EXPECT_EQ (knob.getValueText(), "15000Hz");
    processor.releaseResources();
}

TEST (EffectPanels, BuildingAndClosingThePanelsLeavesTheProcessorAsItWas)
{
    OrbelinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // A session with settings away from every default the panels know of.
    setPlain (processor, "delayTime", 6.0f);
    setPlain (processor, "deEsserStereoLink", 0.0f);
    setPlain (processor, "gateRatio", 30.0f);
    setPlain (processor, "compInputGain", 18.0f);
    setPlain (processor, "djfxPreset", 25.0f);
    processor.deEsser.setCrossoverFrequency (7000.0f);
    processor.matchEq.setBandGain (2, 5.0f);

    // The state and every normalised parameter value are recorded before the panels exist.
    const auto before = stateOf (processor);
    std::vector<float> parametersBefore;
    for (auto* parameter : processor.getParameters())
        parametersBefore.push_back (parameter->getValue());

    {
        // As in the editor: built, then the message loop runs (anything posted is delivered)
        // before and between the ticks that mirror the processor.
        Panels panels (processor);
        // Runs the message loop so that anything posted during construction is delivered before
        // the first sync, as it would be in the editor.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        panels.sync();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        panels.sync();
    }
    // The panels are already gone here; this run delivers anything posted during their destruction
    // before the comparison.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (stateOf (processor), before);
    for (size_t i = 0; i < parametersBefore.size(); ++i)
        EXPECT_EQ (processor.getParameters()[(int) i]->getValue(), parametersBefore[i]) << processor.getParameters()[(int) i]->getName (64);
    // Block fields are checked too, since a panel could write a block without touching any
    // parameter or the state.
    EXPECT_FALSE (processor.deEsser.getParameters().stereoLink);
    EXPECT_EQ (processor.tempoDelay.getNoteIndex(), 6);
    processor.releaseResources();
}

TEST (EffectPanels, OpeningAndClosingTheEditorLeavesTheStateByteIdentical)
{
    OrbelinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    setPlain (processor, "delayTime", 6.0f);
    setPlain (processor, "delayAutoMode", 0.0f);
    setPlain (processor, "deEsserStereoLink", 0.0f);
    setPlain (processor, "gateRatio", 30.0f);
    processor.deEsser.setCrossoverFrequency (7000.0f);
    // The editor keeps its window size in the state; a session that already has one stored.
    processor.savedEditorWidth.store (1100);
    processor.savedEditorHeight.store (360);
    const auto before = stateOf (processor);

    for (int round = 0; round < 2; ++round)
    {
        // Each round owns a new editor, and the editor is deleted when the round ends, so the test
        // covers both opening and closing twice.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        veltrane::test::gui::ShownWindow shown (*editor);
        veltrane::test::gui::pump (400);                       // several editor ticks
    }
    // A last pump delivers whatever the closing of the second editor posted.
    veltrane::test::gui::pump (50);

    const auto after = stateOf (processor);
    EXPECT_EQ (after, before);
    // Byte-by-byte report, up to the shorter of the two blocks. Bytes are printed as 0 to 255
    // through the unsigned char cast, which shows where the state differs when EXPECT_EQ fails.
    for (size_t i = 0; i < std::min (after.getSize(), before.getSize()); ++i)
        if (after[i] != before[i])
            ADD_FAILURE() << "byte " << i << ": " << (int) (unsigned char) before[i] << " -> " << (int) (unsigned char) after[i];
    EXPECT_FLOAT_EQ (plain (processor, "delayTime"), 6.0f);
    EXPECT_FLOAT_EQ (plain (processor, "deEsserStereoLink"), 0.0f);
    EXPECT_FALSE (processor.deEsser.getParameters().stereoLink);
    processor.releaseResources();
}

//==============================================================================
TEST (EqualiserPanel, ADraggedHandleAndItsHostParameterAgree)
{
    OrbelinProcessor processor;
    EQPanelComponent panel (processor);
    panel.setSize (700, 330);
    auto& display = *panel.curveDisplay;
    // Each band sits at a known centre with no gain, so its handle starts on the flat curve and a
    // drag upward must raise the gain.
    const float centres[] = { 80.0f, 250.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f };
    for (int k = 0; k < 6; ++k)
    {
        processor.matchEq.setBandFrequency (k, centres[k]);
        processor.matchEq.setBandGain (k, 0.0f);
    }

    for (int band : { 1, 3, 4 })
    {
        const auto from = display.getHandlePosition (band);
        // The drag moves right by 13 and up by 47.3 pixels, which the test expects to raise the
        // band's gain above 4 dB.
        paneltest::drag (display, from, from + juce::Point<float> (13.0f, -47.3f));
        const auto gain = processor.matchEq.getBand (band).gain;
        EXPECT_GT (gain, 4.0f);
        // The band's host parameter is named "eqBand" followed by the band number. It must hold
        // exactly the gain the handle gave the matching EQ band.
        EXPECT_FLOAT_EQ (plain (processor, ("eqBand" + juce::String (band)).toRawUTF8()), gain) << band;

        // The double-click goes to the handle's new position, and it sets the band and its
        // parameter back to 0 dB.
        paneltest::doubleClick (display, display.getHandlePosition (band));
        EXPECT_FLOAT_EQ (processor.matchEq.getBand (band).gain, 0.0f);
        EXPECT_FLOAT_EQ (plain (processor, ("eqBand" + juce::String (band)).toRawUTF8()), 0.0f);
    }

    // The switches write their parameters.
    paneltest::ShownOnDesktop shown (panel);
    paneltest::click (panel.eqToggle, middleOf (panel.eqToggle));
    // The equaliser starts switched on and the modulator off, so one click on each flips it.
    EXPECT_FALSE (processor.eqEnabled.load());
    paneltest::click (panel.modToggle, middleOf (panel.modToggle));
    EXPECT_TRUE (processor.modulatorEnabled.load());
}

//==============================================================================
TEST (DelayPanel, VolumeMapsDecibelsToTheDelayGainInItsSteps)
{
    OrbelinProcessor processor;
    DelayPanelComponent panel (processor);
    struct Case { float db, gain; };
    // Gain is 10 to the power dB / 20, on 0.01 steps: -20 dB gives 0.1, -30 gives 0.0316 and so
    // 0.03, -6 gives 0.501 and so 0.5. At -50 the gain is 0.003, which rounds to 0; at -59 it is 0
    // outright.
    const Case cases[] = { { -20.0f, 0.1f }, { -30.0f, 0.03f }, { -50.0f, 0.0f }, { -59.0f, 0.0f }, { 0.0f, 1.0f }, { -6.0f, 0.5f } };
    for (const auto& c : cases)
    {
        // Resets the gain to 0.77 before each case, so a case whose write failed cannot pass on a
        // value left by the case before it.
        setPlain (processor, "delayGain", 0.77f);
        panel.levelKnob.onVolumeChange (c.db);
        EXPECT_NEAR (plain (processor, "delayGain"), c.gain, 1.0e-6f) << c.db;
        EXPECT_NEAR (processor.tempoDelay.getTargetLevel(), c.gain, 1.0e-6f) << c.db;
    }

    // Sensitivity is also kept on 0.01 steps: 0.391 is stored as 0.39.
    panel.levelKnob.onSensitivityChange (0.391f);
    EXPECT_NEAR (plain (processor, "delayAutoSensitivity"), 0.39f, 1.0e-6f);
}

TEST (DelayPanel, AutoModeGreysVolumeAndLeavingItGivesTheDelayAnAudibleLevel)
{
    OrbelinProcessor processor;
    DelayPanelComponent panel (processor);
    panel.setSize (400, 160);
    setPlain (processor, "delayAutoMode", 0.0f);
    setPlain (processor, "delayGain", 0.25f);
    panel.syncFromProcessor();
    EXPECT_TRUE (panel.levelKnob.isVolumeEnabled());

    // Switching AUTO on sets the delay's gain parameter to 0 and disables both the volume half of
    // the knob and the note list.
    paneltest::click (panel.autoToggle, middleOf (panel.autoToggle));
    EXPECT_TRUE (processor.tempoDelay.isAutoMode());
    EXPECT_FLOAT_EQ (plain (processor, "delayGain"), 0.0f);
    EXPECT_FALSE (panel.levelKnob.isVolumeEnabled());
    EXPECT_FALSE (panel.noteSelector.getComboBox().isEnabled());

    // Switching AUTO off brings back the 0.25 held before AUTO was switched on.
    paneltest::click (panel.autoToggle, middleOf (panel.autoToggle));
    EXPECT_FALSE (processor.tempoDelay.isAutoMode());
    EXPECT_NEAR (plain (processor, "delayGain"), 0.25f, 1.0e-6f);      // the level it had before
    EXPECT_TRUE (panel.levelKnob.isVolumeEnabled());

    // A panel opened while AUTO was on has no earlier level: the delay's default level.
    setPlain (processor, "delayAutoMode", 1.0f);
    setPlain (processor, "delayGain", 0.0f);
    // A new panel made while AUTO is on has no earlier level to give back, so switching off gives
    // 0.39.
    DelayPanelComponent reopened (processor);
    reopened.setSize (400, 160);
    reopened.syncFromProcessor();
    EXPECT_TRUE (reopened.autoToggle.getState());
    paneltest::click (reopened.autoToggle, middleOf (reopened.autoToggle));
    EXPECT_NEAR (plain (processor, "delayGain"), 0.39f, 1.0e-6f);
}

TEST (DelayPanel, AfterAutoIsSwitchedOffTheHostTheSoundAndTheNoteListAgree)
{
    struct TempoPlayHead : juce::AudioPlayHead
    {
        double bpm = 120.0;
        // A playing transport at a fixed tempo, so that the delay's AUTO mode can choose a note
        // for each tempo band.
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (true);
            return info;
        }
    };
    /** What the host hears of "delayTime": the last value the processor told it. */
    struct Host : juce::AudioProcessorListener
    {
        // JUCE reports the normalised value here, so the recorded value is compared against
        // convertTo0to1 of the note.
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
        {
            if (auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (p->getParameters()[index]))
                if (parameter->paramID == "delayTime")
                    delayTime = value;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // -1 means the host has not been told any value yet.
        float delayTime = -1.0f;
    };

    // The automatic note for each tempo band, while the host's "Delay Time" says "1/4" (3).
    // Switched off in the editor, the delay keeps the automatic note, as its note list shows, and
    // the host is told that note; switched off by the host, the delay plays the host's note.
    const std::pair<double, int> tempos[] = { { 70.0, 0 }, { 100.0, 2 }, { 130.0, 3 }, { 170.0, 4 } };
    for (const bool fromEditor : { true, false })
    {
        for (const auto& [bpm, automaticNote] : tempos)
        {
            SCOPED_TRACE (juce::String (fromEditor ? "editor " : "host ") + juce::String (bpm));
            OrbelinProcessor processor;
            TempoPlayHead playHead;
            playHead.bpm = bpm;
            // The play head must outlive the processing below; it is detached before it goes out
            // of scope.
            processor.setPlayHead (&playHead);
            processor.setPlayConfigDetails (2, 2, 48000.0, 512);
            processor.prepareToPlay (48000.0, 512);
            Host host;
            processor.addListener (&host);
            DelayPanelComponent panel (processor);
            panel.setSize (400, 160);

            setPlain (processor, "delayEnabled", 1.0f);
            setPlain (processor, "delayTime", 3.0f);
            setPlain (processor, "delayAutoMode", 1.0f);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            auto run = [&] (int blocks)
            {
                for (int i = 0; i < blocks; ++i)
                {
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                }
            };
            // Four blocks give AUTO time to read the tempo and move to that band's note, which
            // ASSERT_EQ then requires.
            run (4);
            ASSERT_EQ (processor.tempoDelay.getNoteIndex(), automaticNote);
            panel.syncFromProcessor();
            ASSERT_TRUE (panel.autoToggle.getState());

            if (fromEditor)
                paneltest::click (panel.autoToggle, middleOf (panel.autoToggle));
            else
                setPlain (processor, "delayAutoMode", 0.0f);
            // Four more blocks, so that the switch-off has reached the delay before its note is
            // read.
            run (4);
            panel.syncFromProcessor();

            // Sound, note list, parameter and what the host was told: one note.
            const auto note = fromEditor ? automaticNote : 3;
            auto* delayTime = processor.parameters.getParameter ("delayTime");
            EXPECT_FALSE (processor.tempoDelay.isAutoMode());
            EXPECT_EQ (processor.tempoDelay.getNoteIndex(), note);
            // The delay in samples is samples per beat times the note's beats; at 100 bpm that is
            // 48000 x 60 / 100 = 28800 samples per beat.
            EXPECT_NEAR (processor.tempoDelay.getDelaySamples(), 48000.0 * 60.0 / bpm * TempoDelay::beatsForNoteIndex (note), 1.0);
            // The note list's item ids are the note index plus one.
            EXPECT_EQ (panel.noteCombo.getSelectedId(), note + 1);
            EXPECT_FLOAT_EQ (plain (processor, "delayTime"), (float) note);
            EXPECT_FLOAT_EQ (plain (processor, "delayAutoMode"), 0.0f);
            // Only the editor path changes the note behind the host's back, so only there must the
            // host be told the automatic note.
            if (fromEditor)
                EXPECT_FLOAT_EQ (host.delayTime, delayTime->convertTo0to1 ((float) note));

            // The host's next change of the note is heard at once.
            setPlain (processor, "delayTime", 6.0f);
            run (1);
            EXPECT_EQ (processor.tempoDelay.getNoteIndex(), 6);

            // The host listener and the play head are declared after the processor, so they are
            // destroyed before it. They are detached here while they still exist.
            processor.removeListener (&host);
            processor.setPlayHead (nullptr);
            processor.releaseResources();
        }
    }
}

TEST (DelayPanel, DjControlsGoOffOnTheThirdTickWithoutTheBeatPluginAndReturnWithIt)
{
    OrbelinProcessor processor;
    DelayPanelComponent panel (processor);
    panel.setSize (400, 160);
    bool beatAlive = false;
    // Stands in for the check of whether the beat plugin is alive, so the test decides each tick's
    // answer.
    panel.isBeatPluginAlive = [&] { return beatAlive; };

    // The three DJ controls' enabled states as one tuple, so a single comparison checks them
    // together.
    auto djEnabled = [&] { return std::make_tuple (panel.tapeStopButton.enabled, panel.effectButton.enabled, panel.djPresetSelector.isEnabled()); };
    const auto allOn = std::make_tuple (true, true, true);
    const auto allOff = std::make_tuple (false, false, false);

    panel.tick();                               // hidden: nothing counts
    EXPECT_EQ (panel.beatPluginMissingTicks, 0);

    paneltest::ShownOnDesktop shown (panel);
    // Shown now, two ticks without the beat plugin still leave every DJ control on. The third tick
    // turns them off and sets the missing-plugin tooltip.
    panel.tick();
    panel.tick();
    EXPECT_EQ (djEnabled(), allOn);
    EXPECT_TRUE (panel.tapeStopButton.getTooltip().isEmpty());

    panel.tick();
    EXPECT_EQ (djEnabled(), allOff);
    EXPECT_EQ (panel.effectButton.getTooltip(), DelayPanelComponent::missingBeatPluginTooltip());
    EXPECT_EQ (panel.djPresetSelector.getTooltip(), DelayPanelComponent::missingBeatPluginTooltip());

    // A disabled trigger asks the engine for nothing.
    paneltest::click (panel.tapeStopButton, middleOf (panel.tapeStopButton));
    EXPECT_FALSE (processor.djFx.isTapeStopPending());

    // One tick with the plugin back turns the controls on again, clears the tooltips and resets
    // the count of missing ticks to 0.
    beatAlive = true;
    panel.tick();
    EXPECT_EQ (djEnabled(), allOn);
    EXPECT_TRUE (panel.tapeStopButton.getTooltip().isEmpty());
    EXPECT_EQ (panel.beatPluginMissingTicks, 0);

    // The disabled look: the button is drawn faded.
    beatAlive = false;
    for (int tick = 0; tick < 3; ++tick)
        panel.tick();
    EXPECT_FALSE (panel.effectButton.enabled);
}

TEST (DelayPanel, ATriggerOnlyHandsTheRequestToTheAudioThread)
{
    OrbelinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    DelayPanelComponent panel (processor);
    panel.setSize (400, 160);

    // A click only marks the tape stop as pending; nothing plays until the audio thread runs.
    paneltest::click (panel.tapeStopButton, middleOf (panel.tapeStopButton));
    EXPECT_TRUE (processor.djFx.isTapeStopPending());
    EXPECT_FALSE (processor.djFx.isTapeStopPlaying());          // nothing ran on this thread

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // The next audio block takes the pending request and starts the tape stop, so it is playing
    // and no longer pending.
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.djFx.isTapeStopPlaying());
    EXPECT_FALSE (processor.djFx.isTapeStopPending());

    paneltest::ShownOnDesktop shown (panel);
    panel.isBeatPluginAlive = [] { return true; };
    // A tick while the tape stop is playing shows the button as active.
    panel.tick();
    EXPECT_TRUE (panel.tapeStopButton.active);
    EXPECT_FALSE (panel.tapeStopButton.highlighted);
    processor.releaseResources();
}

TEST (DelayPanel, PresetListAndNoteValueWriteTheirParameters)
{
    OrbelinProcessor processor;
    DelayPanelComponent panel (processor);
    // The preset list has 20 items; the checks below assume item index and preset number are the
    // same.
    EXPECT_EQ (panel.djPresetSelector.getNumItems(), 20);

    // Preset 25 has no item in the list, so the sync leaves nothing selected (-1) rather than
    // picking an item.
    setPlain (processor, "djfxPreset", 25.0f);
    panel.syncFromProcessor();
    EXPECT_EQ (panel.djPresetSelector.getSelectedItemIndex(), -1);

    setPlain (processor, "djfxPreset", 4.0f);
    panel.syncFromProcessor();
    EXPECT_EQ (panel.djPresetSelector.getSelectedItemIndex(), 4);

    // A synchronous selection change writes the parameter and the DJ engine's preset at once.
    panel.djPresetSelector.setSelectedItemIndex (18, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (processor, "djfxPreset"), 18.0f);
    EXPECT_EQ (processor.djFx.getSelectedPreset(), 18);

    // Item id 2 is note index 1, following the note list's id = index + 1 rule.
    panel.noteSelector.getComboBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (processor, "delayTime"), 1.0f);
    EXPECT_EQ (processor.tempoDelay.getNoteIndex(), 1);
}

//==============================================================================
TEST (EffectPanels, LayoutsFollowTheirTables)
{
    OrbelinProcessor processor;
    Panels panels (processor);      // gate 700 x 130, equaliser 700 x 330, de-esser 420 x 130, compressor 560 x 130, delay 400 x 160
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        juce::Component& child;
        R expected;
    };
    const Case cases[] = {
        { "gate meter", panels.gate.grMeter, R (678, 4, 16, 122) },
        { "gate switch", panels.gate.gateToggle, R (8, 5, 126, 28) },
        { "gate auto", panels.gate.autoToggle, R (8, 37, 126, 28) },
        { "gate learn", panels.gate.learnToggle, R (8, 69, 126, 28) },
        { "gate threshold", panels.gate.thresholdKnob, R (145, 4, 86, 122) },
        { "gate ratio", panels.gate.ratioKnob, R (233, 4, 86, 122) },
        { "gate range", panels.gate.rangeKnob, R (585, 4, 86, 122) },
        { "comp switch", panels.compressor.enableToggle, R (8, 36, 92, 42) },
        { "comp meter", panels.compressor.grMeter, R (540, 4, 16, 122) },
        { "comp threshold", panels.compressor.thresholdKnob, R (116, 4, 51, 122) },
        { "comp makeup", panels.compressor.makeupKnob, R (471, 4, 55, 122) },
        { "de-esser meter", panels.deEsser.grMeter, R (4, 4, 16, 122) },
        { "de-esser switch", panels.deEsser.enableToggle, R (26, 4, 120, 28) },
        { "de-esser wide", panels.deEsser.wideToggle, R (26, 51, 120, 28) },
        { "de-esser listen", panels.deEsser.listenToggle, R (26, 98, 120, 28) },
        { "de-esser threshold", panels.deEsser.thresholdKnob, R (236, 4, 86, 122) },
        { "de-esser crossover", panels.deEsser.crossoverKnob, R (329, 4, 86, 122) },
        { "eq switch", panels.eq.eqToggle, R (8, 8, 180, 50) },
        { "eq display", *panels.eq.curveDisplay, R (4, 4, 692, 322) },
        { "mod switch", panels.eq.modToggle, R (612, 282, 78, 38) },
        { "delay switch", panels.delay.delayToggle, R (-2, 4, 142, 36) },
        { "delay auto", panels.delay.autoToggle, R (-2, 44, 142, 36) },
        { "delay note", panels.delay.noteSelector, R (-2, 84, 142, 22) },
        { "delay knob", panels.delay.levelKnob, R (147, 7, 95, 125) },
        { "tape stop", panels.delay.tapeStopButton, R (293, 4, 99, 39) },
        { "dj effect", panels.delay.effectButton, R (293, 47, 99, 39) },
        { "dj presets", panels.delay.djPresetSelector, R (293, 90, 99, 22) },
    };
    // Each child's bounds are compared in its parent's coordinates. Delay children at x = -2 start
    // outside their panel's edge.
    for (const auto& c : cases)
        EXPECT_EQ (c.child.getBounds(), c.expected) << c.name;

    // The switches lie on top of the curve display.
    EXPECT_GT (panels.eq.getIndexOfChildComponent (&panels.eq.modToggle), panels.eq.getIndexOfChildComponent (panels.eq.curveDisplay.get()));

    // Too narrow for knobs: each compressor knob gets no width.
    panels.compressor.setSize (130, 130);
    // At 130 pixels wide the compressor lays out its knobs with zero width instead of overlapping
    // them.
    EXPECT_EQ (panels.compressor.ratioKnob.getWidth(), 0);
}

// The mouse wheel turns the panels' knobs as a drag does: 0.15 of the range per wheel unit (a tenth
// with Shift), held within the range, each value reaching the parameter and the block; the delay
// knob turns the half under the pointer, and a disabled knob or half ignores the wheel.
TEST (EffectPanels, TheWheelTurnsTheKnobs)
{
    namespace gui = veltrane::test::gui;
    constexpr auto notch = gui::wheelNotch;
    const auto same = [] (float x) { return x; };
    // Maps a shown dB value to the gain the delay parameter holds; -20 dB gives 0.1, and -59 dB or
    // below gives 0.
    const auto delayGain = [] (float db) { return db > -59.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; };
    // The empty point is zero, so most knobs get the wheel at their middle. The delay knob gets it
    // 27 pixels below the middle for the VOL ring or 8 above for the SENS disc.
    const juce::Point<float> onTheKnob, delayRing (0, 27.0f), delayDisc (0, -8.0f);   // the delay's centre lies 8 above the middle

    struct Case
    {
        const char* name;
        std::function<juce::Component& (Panels&)> knob;
        juce::Point<float> offset;                                  // from the knob's middle
        std::function<float (Panels&)> shown;
        float minimum, maximum;
        const char* parameterId;
        std::function<float (float)> asParameter;                   // what the parameter holds for a shown value
        float interval;                                             // the parameter's step
        std::function<float (OrbelinProcessor&)> block;
        std::function<void (OrbelinProcessor&)> enable;             // before the panels are made
        std::function<void (OrbelinProcessor&, Panels&)> disable;   // nullptr: the knob is never disabled
    };
    // The two delay cases turn the same knob; which value moves depends only on where the wheel
    // event lands.
    const Case cases[] = {
        { "gate attack", [] (Panels& p) -> juce::Component& { return p.gate.attackKnob; }, onTheKnob,
          [] (Panels& p) { return p.gate.attackKnob.getValue(); }, 0.1f, 50.0f, "gateAttack", same, 0.1f,
          [] (OrbelinProcessor& p) { return p.noiseGate.getParameters().attackMs; }, nullptr, nullptr },
        { "gate threshold", [] (Panels& p) -> juce::Component& { return p.gate.thresholdKnob; }, onTheKnob,
          [] (Panels& p) { return p.gate.thresholdKnob.getValue(); }, -60.0f, 0.0f, "gateThreshold", same, 0.1f,
          [] (OrbelinProcessor& p) { return p.noiseGate.getParameters().thresholdDb; },
          [] (OrbelinProcessor& p) { setPlain (p, "gateAutoThreshold", 0.0f); },
          [] (OrbelinProcessor& p, Panels& panels) { setPlain (p, "gateAutoThreshold", 1.0f); panels.gate.syncFromProcessor(); } },
        { "delay VOL", [] (Panels& p) -> juce::Component& { return p.delay.levelKnob; }, delayRing,
          [] (Panels& p) { return p.delay.levelKnob.getVolume(); }, -60.0f, 0.0f, "delayGain", delayGain, 0.01f,
          [] (OrbelinProcessor& p) { return p.tempoDelay.getTargetLevel(); },
          [] (OrbelinProcessor& p) { setPlain (p, "delayAutoMode", 0.0f); },
          [] (OrbelinProcessor& p, Panels& panels) { setPlain (p, "delayAutoMode", 1.0f); panels.delay.syncFromProcessor(); } },
        { "delay SENS", [] (Panels& p) -> juce::Component& { return p.delay.levelKnob; }, delayDisc,
          [] (Panels& p) { return p.delay.levelKnob.getSensitivity(); }, 0.0f, 1.0f, "delayAutoSensitivity", same, 0.01f,
          [] (OrbelinProcessor& p) { return p.tempoDelay.getAutoSensitivity(); }, nullptr,
          [] (OrbelinProcessor&, Panels& panels) { panels.delay.levelKnob.setSensitivityEnabled (false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrbelinProcessor processor;
        if (c.enable)
            c.enable (processor);
        // A fresh processor and panel set per case, synced so the first reading is the processor's
        // own value.
        Panels panels (processor);
        panels.sync();
        auto& knob = c.knob (panels);
        const auto at = middleOf (knob) + c.offset;
        const auto shown = [&] { return c.shown (panels); };
        const auto parameter = [&] { return plain (processor, c.parameterId); };
        // The parameter rounds to its step, so it may differ from the shown value by up to half a
        // step. The block must then match the parameter itself.
        const auto expectReached = [&]
        {
            EXPECT_NEAR (parameter(), c.asParameter (shown()), 0.5f * c.interval + 1.0e-4f);
            EXPECT_NEAR (c.block (processor), parameter(), 1.0e-4f);
        };
        // One wheel event per notch, with the sign choosing the direction.
        const auto turn = [&] (int notches, juce::ModifierKeys mods = {})
        {
            for (int i = 0; i < std::abs (notches); ++i)
                gui::turnWheel (knob, at, notches > 0 ? notch : -notch, mods);
        };
        const auto span = c.maximum - c.minimum;

        const auto start = shown();
        turn (1);
        // One notch moves 0.15 of the span per wheel unit: for gate attack the span is 49.9, so a
        // notch of 1 moves it 7.485.
        EXPECT_NEAR (shown() - start, span * 0.15f * notch, 1.0e-3f);
        expectReached();

        const auto afterNotch = shown();
        turn (-1, juce::ModifierKeys::shiftModifier);
        // With Shift the same notch moves a tenth as far, 0.015 of the span, here back down.
        EXPECT_NEAR (afterNotch - shown(), span * 0.015f * notch, 1.0e-3f);
        expectReached();

        // Sixty notches go far past either end, so the value must sit exactly on the maximum and
        // then on the minimum.
        turn (60);
        EXPECT_EQ (shown(), c.maximum);
        expectReached();
        turn (-60);
        EXPECT_EQ (shown(), c.minimum);
        expectReached();

        // After the knob, or the half of it, is disabled, three notches must change neither the
        // shown value nor the parameter.
        if (c.disable)
        {
            c.disable (processor, panels);
            const auto shownBefore = shown();
            const auto parameterBefore = parameter();
            turn (3);
            EXPECT_EQ (shown(), shownBefore);
            EXPECT_EQ (parameter(), parameterBefore);
        }
    }
}
