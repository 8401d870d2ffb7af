// Every automatic or learned value of the vocal plug-in after each way its automatic mode can end:
// what the host shows (and was told), what the editor shows and what the blocks use agree.
//
// The rule: while an automatic mode runs it owns its value and the parameter keeps the host's.
// Ended from inside the plug-in (a switch of its editor, a command-file line, a shortcut), the
// value the mode reached is kept and its parameter takes it; ended by the host, the parameter's
// value is heard; a state holds both and loads them together. The match and RESET write what they
// set through the parameters.
#include "EditorTestHelpers.h"
#include "tests/vocal_recording/ProcessorTestSupport.h"
#include "vocal/editor/ScalableContent.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace veltrane::test;

namespace
{
using Ids = VocalParameterIds::Index;

struct TempoPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (100.0);
        info.setIsPlaying (true);
        return info;
    }
};

/** What the host was told: the last normalised value of each parameter the processor reported. */
struct HostView : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { told[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, float> told;
};

/** A prepared stereo processor at 100 BPM with its editor open and shown, as a host has it. */
struct Session
{
    Session()
    {
        processor.setPlayHead (&playHead);
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        processor.addListener (&host);
        editor = std::make_unique<OpenEditor> (processor);
        content().setExpandedMode (true);   // every effect panel in view
        window = std::make_unique<gui::ShownWindow> (**editor);
        mouse = std::make_unique<gui::Mouse> (**editor);
    }

    ~Session()
    {
        mouse.reset();
        window.reset();
        editor.reset();
        processor.removeListener (&host);
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }

    ScalableContent& content() { return (*editor)->getContent(); }

    float plain (Ids index)
    {
        return processor.parameters.getRawParameterValue (VocalParameterIds::all[(size_t) index])->load();
    }

    /** A change made by the host: its generic controls or automation. */
    void hostSets (Ids index, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (VocalParameterIds::all[(size_t) index]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** Whether the host was told the parameter's present value (or never needed telling). */
    bool hostWasToldOf (Ids index)
    {
        const auto* parameter = processor.parameters.getParameter (VocalParameterIds::all[(size_t) index]);
        const auto found = host.told.find ((int) index);
        return found == host.told.end() ? parameter->getValue() == parameter->getDefaultValue()
                                        : found->second == parameter->getValue();
    }

    /** Blocks of a 1 kHz tone at -20 dBFS. */
    void play (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto x = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (played + i) / 48000.0);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
            played += 512;
        }
    }

    /** One editor tick: the widgets show what the processor holds. */
    void tick() { content().refreshFromProcessor(); }

    void click (juce::Component& target)
    {
        mouse->advance (600);   // never a double click
        mouse->click (target);
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    TempoPlayHead playHead;
    HostView host;
    OrbelinProcessor processor;
    std::unique_ptr<OpenEditor> editor;
    std::unique_ptr<gui::ShownWindow> window;
    std::unique_ptr<gui::Mouse> mouse;
    int played = 0;
};

/** Loads into `s` the state of another session, set up by `setUp`. */
void loadStateOf (Session& s, const std::function<void (Session&)>& setUp)
{
    juce::MemoryBlock state;
    {
        Session other;
        setUp (other);
        other.play (2);
        state = other.state();
    }
    s.processor.setStateInformation (state.getData(), (int) state.getSize());
}

constexpr float noEditorValue = std::numeric_limits<float>::quiet_NaN();

struct Readings
{
    float host, editor, dsp;
};

struct Ending
{
    const char* way;
    std::function<void (Session&)> end;
    std::optional<float> expected;   // none: the value the automatic mode had reached
};

struct Row
{
    const char* value;
    Ids parameter;                                    // the parameter that shows the value
    std::function<void (Session&)> start;             // the automatic mode running, with a host value it does not use
    std::function<float (Session&)> reached;          // what the mode gives the block
    std::function<Readings (Session&)> read;
    std::function<bool (Session&)> modeRuns;          // any of host, editor or block still in the mode
    std::vector<Ending> endings;
};

/** The settings of a compressor's automatic make-up row. */
struct MakeUpCase
{
    float thresholdDb, ratio, makeupDb, loadedMakeupDb;
};

/** A compressor's automatic make-up, ended by the host or by a state; the compressor's parameters
    run threshold, ratio, attack, release, input, make-up, automatic make-up. */
Row makeUpRow (const char* name, Compressor OrbelinProcessor::* block, Ids threshold, MakeUpCase c,
               std::function<float (Session&)> editor)
{
    const auto id = [threshold] (int offset) { return (Ids) (threshold + offset); };
    const auto makeup = id (5), automatic = id (6);
    const auto used = [block] (Session& s) { return Compressor::makeupFor ((s.processor.*block).getSettings()); };
    return { name, makeup,
             [=] (Session& s)
             {
                 s.hostSets (id (0), c.thresholdDb);
                 s.hostSets (id (1), c.ratio);
                 s.hostSets (makeup, c.makeupDb);
                 s.hostSets (automatic, 1.0f);
             },
             used,
             [=] (Session& s) { return Readings { s.plain (makeup), editor ? editor (s) : noEditorValue, used (s) }; },
             [=] (Session& s) { return s.plain (automatic) > 0.5f || (s.processor.*block).getSettings().autoMakeup; },
             {
                 { "host parameter", [=] (Session& s) { s.hostSets (automatic, 0.0f); }, c.makeupDb },
                 { "state load", [=] (Session& s)
                   {
                       loadStateOf (s, [=] (Session& o) { o.hostSets (automatic, 0.0f); o.hostSets (makeup, c.loadedMakeupDb); });
                   }, c.loadedMakeupDb },
             } };
}
} // namespace

TEST (AutomaticValues, AfterAnAutomaticModeEndsTheHostTheEditorAndTheBlockAgree)
{
    const auto shortcut = juce::KeyPress ('[', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier
                                                   | juce::ModifierKeys::shiftModifier, '{');

    const Row rows[] = {
        { "gate threshold under AUTO", Ids::gateThreshold,
          [] (Session& s)
          {
              s.hostSets (Ids::eqInputGain, 4.0f);        // the automatic threshold follows it: -29.9 dB
              s.hostSets (Ids::gateAutoThreshold, 1.0f);
              s.hostSets (Ids::gateThreshold, -37.0f);    // no effect while AUTO is on
          },
          [] (Session& s) { return s.processor.noiseGate.getAutomaticThreshold(); },
          [] (Session& s) { return Readings { s.plain (Ids::gateThreshold), s.content().noiseGatePanel.thresholdKnob.getValue(),
                                              s.processor.noiseGate.getParameters().thresholdDb }; },
          [] (Session& s) { return s.plain (Ids::gateAutoThreshold) > 0.5f || s.content().noiseGatePanel.autoToggle.getState()
                                   || s.processor.noiseGate.getParameters().autoThreshold
                                   || ! s.content().noiseGatePanel.thresholdKnob.isEnabled(); },
          {
              { "editor switch", [] (Session& s) { s.click (s.content().noiseGatePanel.autoToggle); }, std::nullopt },
              { "host parameter", [] (Session& s) { s.hostSets (Ids::gateAutoThreshold, 0.0f); }, -37.0f },
              { "state load", [] (Session& s)
                {
                    loadStateOf (s, [] (Session& o) { o.hostSets (Ids::gateAutoThreshold, 0.0f); o.hostSets (Ids::gateThreshold, -45.0f); });
                }, -45.0f },
          } },

        { "delay note under AUTO", Ids::delayTime,
          [] (Session& s)
          {
              s.hostSets (Ids::delayEnabled, 1.0f);
              s.hostSets (Ids::delayTime, 3.0f);          // "1/4"; the automatic note at 100 BPM is "1/8D"
              s.hostSets (Ids::delayAutoMode, 1.0f);
          },
          [] (Session& s) { return (float) s.processor.tempoDelay.getNoteIndex(); },
          [] (Session& s) { return Readings { s.plain (Ids::delayTime), (float) s.content().reverbPanel.delayPanel.noteSelector.getNoteIndex(),
                                              (float) s.processor.tempoDelay.getNoteIndex() }; },
          [] (Session& s) { return s.plain (Ids::delayAutoMode) > 0.5f || s.content().reverbPanel.delayPanel.autoToggle.getState()
                                   || s.processor.tempoDelay.isAutoMode(); },
          {
              { "editor switch", [] (Session& s) { s.click (s.content().reverbPanel.delayPanel.autoToggle); }, std::nullopt },
              { "mini layout's AUTO", [] (Session& s)
                {
                    s.content().setMiniMode (true);
                    s.click (s.content().miniDelayAutoButton);
                    s.content().setMiniMode (false);
                }, std::nullopt },
              { "host parameter", [] (Session& s) { s.hostSets (Ids::delayAutoMode, 0.0f); }, 3.0f },
              { "command file", [] (Session& s) { (*s.editor)->executeRemoteCommand ("DELAY_AUTO_OFF"); }, std::nullopt },
              { "shortcut", [shortcut] (Session& s) { (*s.editor)->keyPressed (shortcut); }, std::nullopt },
              { "state load", [] (Session& s)
                {
                    loadStateOf (s, [] (Session& o) { o.hostSets (Ids::delayAutoMode, 0.0f); o.hostSets (Ids::delayTime, 5.0f); });
                }, 5.0f },
          } },

        makeUpRow ("compressor make-up under automatic make-up", &OrbelinProcessor::compressor, Ids::compThreshold,
                   { -15.0f, 2.0f, 3.0f, 6.0f },   // 2.25 dB on top of the 3 dB
                   [] (Session& s) { return s.content().compressorPanel.makeupKnob.getValue(); }),
        makeUpRow ("pre-compressor make-up under automatic make-up", &OrbelinProcessor::preCompressor, Ids::preCompThreshold,
                   { -20.0f, 3.0f, -2.0f, 1.5f }, nullptr),

        // LEARN passes the audio while it listens; its estimate moves no threshold, so ending it,
        // however, leaves the gate at the threshold the host and the knob show.
        { "gate threshold around LEARN", Ids::gateThreshold,
          [] (Session& s)
          {
              s.hostSets (Ids::gateAutoThreshold, 0.0f);
              s.hostSets (Ids::gateThreshold, -45.0f);
              s.click (s.content().noiseGatePanel.learnToggle);
          },
          [] (Session& s) { return s.processor.noiseGate.getParameters().thresholdDb; },
          [] (Session& s) { return Readings { s.plain (Ids::gateThreshold), s.content().noiseGatePanel.thresholdKnob.getValue(),
                                              s.processor.noiseGate.getParameters().thresholdDb }; },
          [] (Session& s) { return s.processor.noiseGate.getLearner().isLearning() || s.content().noiseGatePanel.learnToggle.getState(); },
          {
              { "editor switch", [] (Session& s) { s.click (s.content().noiseGatePanel.learnToggle); }, -45.0f },
              { "by itself after 3 s", [] (Session& s) { s.play (300); }, -45.0f },
          } },
    };

    for (const auto& row : rows)
    {
        for (const auto& ending : row.endings)
        {
            SCOPED_TRACE (juce::String (row.value) + ", ended by " + ending.way);
            Session s;
            row.start (s);
            s.play (4);
            s.tick();
            ASSERT_TRUE (row.modeRuns (s));
            const auto reached = row.reached (s);

            ending.end (s);
            s.play (12);   // past the mute of a state load, so that the blocks run again
            s.tick();

            EXPECT_FALSE (row.modeRuns (s));
            const auto expected = ending.expected.value_or (reached);
            const auto readings = row.read (s);
            EXPECT_NEAR (readings.host, expected, 1.0e-4f) << "host";
            EXPECT_EQ (readings.dsp, readings.host) << "block";
            if (! std::isnan (readings.editor))
                EXPECT_NEAR (readings.editor, readings.host, 1.0e-4f) << "editor";
            EXPECT_TRUE (s.hostWasToldOf (row.parameter));
        }
    }
}

// The delay's send level after its automatic mode: whatever ended the mode, the level the host
// shows is the one the delay uses.
TEST (AutomaticValues, AfterTheDelaysAutoModeItsLevelIsTheOneTheHostShows)
{
    const auto shortcut = juce::KeyPress ('[', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier
                                                   | juce::ModifierKeys::shiftModifier, '{');
    const std::pair<const char*, std::function<void (Session&)>> endings[] = {
        { "editor switch", [] (Session& s) { s.click (s.content().reverbPanel.delayPanel.autoToggle); } },
        { "host parameter", [] (Session& s) { s.hostSets (Ids::delayAutoMode, 0.0f); } },
        { "command file", [] (Session& s) { (*s.editor)->executeRemoteCommand ("DELAY_AUTO_OFF"); } },
        { "shortcut", [shortcut] (Session& s) { (*s.editor)->keyPressed (shortcut); } },
    };
    for (const auto& [way, end] : endings)
    {
        SCOPED_TRACE (way);
        Session s;
        s.hostSets (Ids::delayGain, 0.5f);
        s.hostSets (Ids::delayAutoMode, 1.0f);
        s.play (4);
        s.tick();
        end (s);
        s.play (40);   // the send level glides to its target in 5 ms steps

        EXPECT_FALSE (s.processor.tempoDelay.isAutoMode());
        EXPECT_GT (s.plain (Ids::delayGain), 0.1f);    // an audible level
        EXPECT_EQ (s.processor.tempoDelay.getTargetLevel(), s.plain (Ids::delayGain));
        EXPECT_NEAR (s.processor.tempoDelay.getCurrentLevel(), s.plain (Ids::delayGain), 1.0e-3f);
        EXPECT_TRUE (s.hostWasToldOf (Ids::delayGain));
    }
}

// The air compensator's gain is automatic and has no parameter: switched off by the host or by a
// state load, the boost goes flat at once, as the host's "Air Comp On" says.
TEST (AutomaticValues, TheAirCompensationEndsFlatWhenTheHostOrAStateSwitchesItOff)
{
    const std::pair<const char*, std::function<void (Session&)>> endings[] = {
        { "host parameter", [] (Session& s) { s.hostSets (Ids::airEnabled, 0.0f); } },
        { "state load", [] (Session& s)
          {
              loadStateOf (s, [] (Session& o) { o.hostSets (Ids::airEnabled, 0.0f); });
          } },
    };
    for (const auto& [way, end] : endings)
    {
        SCOPED_TRACE (way);
        Session s;
        s.hostSets (Ids::airEnabled, 1.0f);
        s.hostSets (Ids::airTargetLevel, 0.0f);   // far above the tone's air band: the boost rises
        s.play (400);
        ASSERT_GT (s.processor.air.getGain(), 0.3f);

        end (s);
        s.play (12);
        EXPECT_EQ (s.plain (Ids::airEnabled), 0.0f);
        EXPECT_FALSE (s.processor.air.isEnabled());
        EXPECT_EQ (s.processor.air.getGain(), 0.0f);
        EXPECT_EQ (s.processor.air.getLastDesignedGain(), 0.0f);
    }
}

// The match and RESET set the chain themselves: afterwards each value they set shows in the host
// (which was told) and in the editor as the block uses it, and the host's next change is heard.
TEST (AutomaticValues, AfterAMatchAndAfterItsResetTheHostTheEditorAndTheBlocksAgree)
{
    struct Value
    {
        const char* name;
        Ids parameter;
        std::function<float (Session&)> editor;   // empty: no widget shows it
        std::function<float (Session&)> dsp;
    };
    const auto flag = [] (bool on) { return on ? 1.0f : 0.0f; };
    const Value values[] = {
        { "pre-compressor threshold", Ids::preCompThreshold, {}, [] (Session& s) { return s.processor.preCompressor.getSettings().thresholdDb; } },
        { "pre-compressor ratio", Ids::preCompRatio, {}, [] (Session& s) { return s.processor.preCompressor.getSettings().ratio; } },
        { "pre-compressor attack", Ids::preCompAttack, {}, [] (Session& s) { return s.processor.preCompressor.getSettings().attackMs; } },
        { "pre-compressor input", Ids::preCompInputGain, {}, [] (Session& s) { return s.processor.preCompressor.getSettings().inputGainDb; } },
        { "pre-compressor auto make-up", Ids::preCompAutoMakeup, {}, [flag] (Session& s) { return flag (s.processor.preCompressor.getSettings().autoMakeup); } },
        { "equaliser band 0", Ids::eqBand0, {}, [] (Session& s) { return s.processor.matchEq.getBand (0).gain; } },
        { "equaliser band 4", Ids::eqBand4, {}, [] (Session& s) { return s.processor.matchEq.getBand (4).gain; } },
        { "equaliser band 5", Ids::eqBand5, {}, [] (Session& s) { return s.processor.matchEq.getBand (5).gain; } },
        { "low cut", Ids::eqLowcutFreq, {}, [] (Session& s) { return s.processor.matchEq.getLowCutFrequency(); } },
        { "brightness", Ids::eqBrightness, [] (Session& s) { return s.content().reverbPanel.airKnob.getValue(); },
          [] (Session& s) { return s.processor.matchEq.getBrightness(); } },
        { "gate range", Ids::gateRange, [] (Session& s) { return s.content().noiseGatePanel.rangeKnob.getValue(); },
          [] (Session& s) { return s.processor.noiseGate.getParameters().rangeDb; } },
        { "gate ratio", Ids::gateRatio, [] (Session& s) { return s.content().noiseGatePanel.ratioKnob.getValue(); },
          [] (Session& s) { return s.processor.noiseGate.getParameters().ratio; } },
        { "gate AUTO", Ids::gateAutoThreshold, [flag] (Session& s) { return flag (s.content().noiseGatePanel.autoToggle.getState()); },
          [flag] (Session& s) { return flag (s.processor.noiseGate.getParameters().autoThreshold); } },
        { "de-esser threshold", Ids::deEsserThreshold, [] (Session& s) { return s.content().deEsserPanel.thresholdKnob.getValue(); },
          [] (Session& s) { return s.processor.deEsser.getParameters().thresholdDb; } },
        { "de-esser attack", Ids::deEsserAttack, {}, [] (Session& s) { return s.processor.deEsser.getParameters().attackMs; } },
        { "de-esser release", Ids::deEsserRelease, {}, [] (Session& s) { return s.processor.deEsser.getParameters().releaseMs; } },
        { "de-esser ratio", Ids::deEsserRatio, {}, [] (Session& s) { return s.processor.deEsser.getParameters().ratio; } },
        { "de-esser switch", Ids::deEsserEnabled, [flag] (Session& s) { return flag (s.content().deEsserPanel.enableToggle.getState()); },
          [flag] (Session& s) { return flag (s.processor.deEsserEnabled.load()); } },
        { "compressor threshold", Ids::compThreshold, [] (Session& s) { return s.content().compressorPanel.thresholdKnob.getValue(); },
          [] (Session& s) { return s.processor.compressor.getSettings().thresholdDb; } },
        { "compressor ratio", Ids::compRatio, [] (Session& s) { return s.content().compressorPanel.ratioKnob.getValue(); },
          [] (Session& s) { return s.processor.compressor.getSettings().ratio; } },
        { "compressor attack", Ids::compAttack, [] (Session& s) { return s.content().compressorPanel.attackKnob.getValue(); },
          [] (Session& s) { return s.processor.compressor.getSettings().attackMs; } },
        { "compressor release", Ids::compRelease, [] (Session& s) { return s.content().compressorPanel.releaseKnob.getValue(); },
          [] (Session& s) { return s.processor.compressor.getSettings().releaseMs; } },
        { "compressor input", Ids::compInputGain, [] (Session& s) { return s.content().compressorPanel.inputKnob.getValue(); },
          [] (Session& s) { return s.processor.compressor.getSettings().inputGainDb; } },
        { "compressor make-up", Ids::compMakeupGain, [] (Session& s) { return s.content().compressorPanel.makeupKnob.getValue(); },
          [] (Session& s) { return s.processor.compressor.getSettings().makeupGainDb; } },
        { "delay AUTO", Ids::delayAutoMode, [flag] (Session& s) { return flag (s.content().reverbPanel.delayPanel.autoToggle.getState()); },
          [flag] (Session& s) { return flag (s.processor.tempoDelay.isAutoMode()); } },
        { "reverb switch", Ids::reverbEnabled, {}, [flag] (Session& s) { return flag (s.processor.reverbEnabled.load()); } },
    };

    Session s;
    // Away from what the match and RESET set, so that each of their values has to reach the host.
    for (const auto& [index, value] : { std::pair { Ids::gateRange, -12.0f }, { Ids::gateRatio, 4.0f }, { Ids::gateAutoThreshold, 0.0f },
                                        { Ids::compThreshold, -40.0f }, { Ids::compAttack, 150.0f }, { Ids::compInputGain, -6.0f },
                                        { Ids::compMakeupGain, 5.0f }, { Ids::deEsserThreshold, -50.0f }, { Ids::deEsserRatio, 2.0f },
                                        { Ids::preCompThreshold, -55.0f }, { Ids::preCompAutoMakeup, 0.0f }, { Ids::eqBand5, -9.0f },
                                        { Ids::eqBrightness, -3.0f }, { Ids::delayAutoMode, 0.0f } })
        s.hostSets (index, value);
    s.processor.telemetry.setEnabled (true);
    std::map<juce::String, int> knobUse;
    s.processor.telemetry.takeKnobCounts (knobUse);
    knobUse.clear();

    auto expectAgreement = [&] (const char* after)
    {
        s.tick();
        for (const auto& v : values)
        {
            SCOPED_TRACE (juce::String (v.name) + " after " + after);
            const auto host = s.plain (v.parameter);
            EXPECT_EQ (v.dsp (s), host);
            if (v.editor)
                EXPECT_NEAR (v.editor (s), host, 1.0e-4f);
            EXPECT_TRUE (s.hostWasToldOf (v.parameter));
        }
    };

    s.processor.loadSourceFile (melisorn::test::writeVoiceFile ("agree.wav", 120.0, 3.0, 0.3f).getFullPathName());
    ASSERT_TRUE (melisorn::test::pumpUntil ([&] { return s.processor.getStatusType() == 4; }, 30000));
    expectAgreement ("the match");
    EXPECT_EQ (s.plain (Ids::gateRange), -30.0f);
    EXPECT_EQ (s.plain (Ids::gateAutoThreshold), 1.0f);
    EXPECT_EQ (s.plain (Ids::eqBrightness), 6.0f);
    EXPECT_EQ (s.plain (Ids::delayAutoMode), 1.0f);
    EXPECT_NE (s.plain (Ids::compThreshold), -40.0f);
    // Telling the host what the match chose is no use of a knob.
    s.processor.telemetry.takeKnobCounts (knobUse);
    EXPECT_TRUE (knobUse.empty()) << knobUse.begin()->first;

    // The host's next change is heard as it shows.
    s.hostSets (Ids::compThreshold, -30.0f);
    s.hostSets (Ids::deEsserThreshold, -44.0f);
    expectAgreement ("a host change");

    s.processor.resetMatch();
    expectAgreement ("RESET");
    EXPECT_EQ (s.plain (Ids::compThreshold), -10.0f);
    EXPECT_EQ (s.plain (Ids::gateThreshold), -39.0f);
    EXPECT_EQ (s.plain (Ids::eqBand4), 0.0f);
}
