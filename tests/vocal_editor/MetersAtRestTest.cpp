// Every meter of Melisorn's editor falls to its rest value when what it measures stops: its block
// switched off or the plug-in bypassed while the host plays on (a host's bypass, which Ardour's
// "deactivate" is), digital silence, or no blocks at all (a stopped host that no longer calls the
// processor). The meters are read in an open editor as its ticks move them; the blocks' published
// values are checked too, so that a meter cannot pass only because the blocks came too slowly.
#include "EditorTestHelpers.h"
#include "tests/support/EditorActivity.h"
#include "vocal/editor/ScalableContent.h"

#include <cmath>
#include <functional>
#include <typeinfo>

using namespace veltrane::test;

namespace
{
struct Stimulus
{
    double frequencyHz;
    float peakDb;
};

/** A prepared stereo processor with its editor open, expanded (or in the normal layout) and shown. */
struct Session
{
    explicit Session (bool expanded = true)
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<OpenEditor> (processor);
        content().setExpandedMode (expanded);
        window = std::make_unique<gui::ShownWindow> (**editor);
    }

    ~Session()
    {
        window.reset();
        editor.reset();
        processor.releaseResources();
    }

    ScalableContent& content() { return (*editor)->getContent(); }

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** Two blocks of the tone (or of silence), then a little of the message loop. */
    void playAndTick (const Stimulus& tone, bool silent)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto amplitude = std::pow (10.0f, tone.peakDb / 20.0f);
        for (int b = 0; b < 2; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto x = silent ? 0.0f : amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * tone.frequencyHz * (double) (played + i) / 48000.0);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
            played += 512;
        }
        gui::pump (20);
    }

    /** Plays (or, with no blocks, only runs the message loop) until `done`, at most `ms`. */
    bool runUntil (const std::function<bool()>& done, const std::function<void()>& step, int ms = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            step();
        return done();
    }

    OrbelinProcessor processor;
    std::unique_ptr<OpenEditor> editor;
    std::unique_ptr<gui::ShownWindow> window;
    int played = 0;
};

enum class Stop
{
    switchedOff,
    bypassed,
    silence,
    noBlocks
};

const char* nameOf (Stop stop)
{
    switch (stop)
    {
        case Stop::switchedOff: return "block switched off";
        case Stop::bypassed:    return "bypassed";
        case Stop::silence:     return "digital silence";
        case Stop::noBlocks:    return "no blocks";
    }
    return "";
}

struct MeterRow
{
    const char* meter;
    Stimulus tone;
    std::function<void (Session&)> setUp;
    std::function<float (Session&)> shown;        // what the meter shows
    float showingAbove, restAtOrBelow;
    std::function<float (Session&)> published;    // what the blocks publish for it
    float publishedRest;
    const char* switchId;                         // the block's switch, nullptr when it has none
};
} // namespace

TEST (EditorMeters, EachMeterFallsToRestWhenItsBlockIsOffBypassedSilentOrGetsNoBlocks)
{
    const MeterRow rows[] = {
        { "gate reduction", { 1000.0, -50.0f }, nullptr,
          [] (Session& s) { return s.content().noiseGatePanel.grMeter.getDisplayDb(); }, 5.0f, 0.05f,
          [] (Session& s) { return s.processor.noiseGate.getGainReductionDb(); }, 0.0f, "gateEnabled" },
        { "de-esser reduction", { 7000.0, -6.0f }, nullptr,
          [] (Session& s) { return s.content().deEsserPanel.grMeter.getDisplayDb(); }, 3.0f, 0.05f,
          [] (Session& s) { return s.processor.deEsser.getGainReductionDb(); }, 0.0f, "deEsserEnabled" },
        { "compressor reduction", { 1000.0, -1.0f }, nullptr,
          [] (Session& s) { return s.content().compressorPanel.grMeter.getDisplayDb(); }, 1.0f, 0.05f,
          [] (Session& s) { return s.processor.compressor.getGainReductionDb(); }, 0.05f, "compEnabled" },
        { "reverb level", { 1000.0, -6.0f }, [] (Session& s) { s.set ("reverbEnabled", 1.0f); },
          [] (Session& s) { return s.content().reverbPanel.reverbMeter.getLevelDb(); }, -50.0f, -59.9f,
          [] (Session& s) { return s.content().reverbPanel.reverbMeter.readSourceDb(); }, -60.0f, "reverbEnabled" },
        { "output level", { 1000.0, -6.0f }, nullptr,
          [] (Session& s) { return s.content().reverbPanel.audioOutputMeter.getLevelDb(); }, -40.0f, -59.9f,
          [] (Session& s) { return s.processor.outputLevelDb.load(); }, -100.0f, nullptr },
        { "input level", { 1000.0, -6.0f }, nullptr,
          [] (Session& s) { return s.content().recordPanel.getMeter().getLevel(); }, -40.0f, -59.9f,
          [] (Session& s) { return s.processor.inputPeakDb.load(); }, -100.0f, nullptr },
    };

    for (const auto& row : rows)
    {
        for (const auto stop : { Stop::switchedOff, Stop::bypassed, Stop::silence, Stop::noBlocks })
        {
            if (stop == Stop::switchedOff && row.switchId == nullptr)
                continue;

            SCOPED_TRACE (juce::String (row.meter) + ", " + nameOf (stop));
            Session s;
            if (row.setUp)
                row.setUp (s);

            auto shown = [&] { return row.shown (s); };
            ASSERT_TRUE (s.runUntil ([&] { return shown() > row.showingAbove; }, [&] { s.playAndTick (row.tone, false); }))
                << "the meter never showed the tone: " << shown();

            if (stop == Stop::switchedOff)
                s.set (row.switchId, 0.0f);
            else if (stop == Stop::bypassed)
                s.set ("bypass", 1.0f);

            const bool blocksGoOn = stop != Stop::noBlocks;
            const auto silent = stop == Stop::silence;
            EXPECT_TRUE (s.runUntil ([&] { return shown() <= row.restAtOrBelow; },
                                     [&] { if (blocksGoOn) s.playAndTick (row.tone, silent); else gui::pump (20); }))
                << "the meter stayed at " << shown();

            // While blocks go on, the blocks themselves publish rest, and the meter is at rest with
            // them. Waited for, not read at the moment the meter came to rest: a reverb's tail in
            // silence wavers about the floor from block to block, and on a loaded machine the ticks
            // fall on other blocks of it (or a tick late by over 100 ms takes the blocks for stale).
            if (blocksGoOn)
                EXPECT_TRUE (s.runUntil ([&] { return row.published (s) <= row.publishedRest && shown() <= row.restAtOrBelow; },
                                         [&] { s.playAndTick (row.tone, silent); }))
                    << "the blocks publish " << row.published (s) << ", the meter shows " << shown();
        }
    }
}

// A take armed while the plug-in is bypassed still hears the input, and the meter beside the record
// button shows it; the output meter rests all the same.
TEST (EditorMeters, ATakeArmedWhileBypassedStillShowsItsInput)
{
    Session s;
    const Stimulus tone { 1000.0, -6.0f };
    auto& input = s.content().recordPanel.getMeter();
    auto& output = s.content().reverbPanel.audioOutputMeter;
    s.set ("bypass", 1.0f);
    s.processor.armRecording();
    ASSERT_TRUE (s.processor.recordArmed.load());

    EXPECT_TRUE (s.runUntil ([&] { return input.getLevel() > -40.0f; }, [&] { s.playAndTick (tone, false); }))
        << "the input meter stayed at " << input.getLevel();
    EXPECT_LE (output.getLevelDb(), -59.9f);
    s.processor.stopRecording();
}

// The gate's meter as it is drawn: full red while the gate closes on a quiet tone, and the empty
// bar once the gate is switched off while the host plays on.
TEST (EditorMeters, TheGateMeterIsDrawnEmptyOnceTheGateIsOff)
{
    Session s;
    auto& meter = s.content().noiseGatePanel.grMeter;
    const Stimulus quiet { 1000.0, -60.0f };   // some 21 dB under the automatic threshold: the meter's full 15 dB
    ASSERT_TRUE (s.runUntil ([&] { return meter.getDisplayDb() > 14.0f; }, [&] { s.playAndTick (quiet, false); }));

    // Below the caption strip, the bar's upper part: clear of the 5 and 10 dB scale lines.
    const juce::Point<int> probe { meter.getWidth() / 2, 14 + 2 + 5 };
    EXPECT_TRUE (gui::isNear (gui::pixelAt (gui::snapshot (meter), probe.x, probe.y), juce::Colour (0xffef4444), 8));

    s.set ("gateEnabled", 0.0f);
    ASSERT_TRUE (s.runUntil ([&] { return meter.getDisplayDb() <= 0.05f; }, [&] { s.playAndTick (quiet, false); }));
    EXPECT_TRUE (gui::isNear (gui::pixelAt (gui::snapshot (meter), probe.x, probe.y), juce::Colour (0xff0d0d0f), 8));
}

//==============================================================================
// An open editor at rest costs its host little: one timer runs in its tree (the editor's own; the
// tooltips poll only while the mouse is over the editor), it slows to the tick's pace, while
// nothing moves nothing is repainted, and its frames ask the X server nothing (in a host, a widget
// that asks whether it is showing makes the GUI thread wait for the answer on every frame). In
// each layout, whether the host sends no blocks (stopped) or blocks of silence (a stopped host
// that goes on processing, as Ardour does). Counted over the editor's ticks, not timed.
TEST (EditorAtRest, OneTimerRunsAtTheTicksPaceAndNothingIsRepaintedWhileNothingMoves)
{
    const struct
    {
        const char* name;
        bool expanded, silentBlocks;
    } cases[] = {
        { "normal layout, no blocks", false, false },
        { "normal layout, silent blocks", false, true },
        { "expanded layout, no blocks", true, false },
        { "expanded layout, silent blocks", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Session s (c.expanded);
        auto& editor = **s.editor;
        const Stimulus silence { 1000.0, -100.0f };
        const auto step = [&] { if (c.silentBlocks) s.playAndTick (silence, true); else gui::pump (20); };
        const auto runTicks = [&] (int n)
        {
            const auto ticks = editor.getRefreshCount();
            return s.runUntil ([&] { return editor.getRefreshCount() >= ticks + n; }, step);
        };
        ASSERT_TRUE (runTicks (5));

        const auto timers = componentsWithRunningTimers (editor);
        juce::StringArray running;
        for (auto* t : timers)
            running.add (typeid (*t).name());
        ASSERT_EQ (timers.size(), 1u) << running.joinIntoString (", ");
        EXPECT_EQ (timers.front(), &editor);

        auto& repaints = RepaintRecorder::install (s.content());
        EXPECT_TRUE (s.runUntil ([&] { return editor.getTimerInterval() == OrbelinEditor::tickIntervalMs; }, step))
            << "the editor's timer stayed at " << editor.getTimerInterval() << " ms";
        ASSERT_TRUE (runTicks (30));
        const auto repaintedName = [&]
        {
            auto* under = s.content().getComponentAt (repaints.areas.front().getCentre());
            return juce::String (under != nullptr ? typeid (*under).name() : "nothing");
        };
        EXPECT_TRUE (repaints.areas.empty()) << repaints.areas.size() << " repaints, the first of " << repaintedName()
                                             << " at " << repaints.areas.front().toString();
        EXPECT_EQ (editor.getTimerInterval(), OrbelinEditor::tickIntervalMs);

        // The frames' own X requests, each frame (and its tick's refresh) run by hand without the
        // message loop, so that what the display's other windows (other tests') cause is not
        // counted: only the hidden-window watch asks, twice every fourth frame.
        juce::Timer& frames = editor;
        constexpr int frameCount = 32;
        static_assert (veltrane::platform::HiddenEditorPause::checkIntervalMs / OrbelinEditor::tickIntervalMs + 1 == 4);
        juce::StringArray requestsPerFrame;
        int quietFrames = 0;
        for (int i = 0; i < frameCount; ++i)
        {
            const auto before = xRequestsSent();
            frames.timerCallback();
            s.content().refreshFromProcessor();
            const auto sent = xRequestsSent() - before;
            quietFrames += sent == 0 ? 1 : 0;
            requestsPerFrame.add (juce::String (sent));
        }
        EXPECT_GE (quietFrames, frameCount - frameCount / 4) << "X requests per frame: " << requestsPerFrame.joinIntoString (" ");
    }
}

// While a tone plays, the meters it moves are repainted; one whose value does not move (the
// de-esser's reduction of a 1 kHz tone, the switched-off reverb's level) is not.
TEST (EditorAtRest, AMeterWhoseValueDoesNotMoveIsNotRepainted)
{
    Session s;
    auto& editor = **s.editor;
    auto& content = s.content();
    ASSERT_TRUE (gui::pumpUntil ([&] { return editor.getRefreshCount() >= 5; }));
    auto& repaints = RepaintRecorder::install (content);
    const auto areaOf = [&content] (juce::Component& c) { return content.getLocalArea (&c, c.getLocalBounds()); };

    const Stimulus tone { 1000.0, -6.0f };
    auto& input = content.recordPanel.getMeter();
    ASSERT_TRUE (s.runUntil ([&] { return input.getLevel() > -20.0f; }, [&] { s.playAndTick (tone, false); }));
    const auto ticks = editor.getRefreshCount();
    ASSERT_TRUE (s.runUntil ([&] { return editor.getRefreshCount() >= ticks + 30; }, [&] { s.playAndTick (tone, false); }));

    EXPECT_GT (repaints.countMeeting (areaOf (input)), 0) << "the rising input meter was never repainted";
    EXPECT_EQ (repaints.countMeeting (areaOf (content.deEsserPanel.grMeter)), 0);
    EXPECT_EQ (repaints.countMeeting (areaOf (content.reverbPanel.reverbMeter)), 0);
}

// JUCE's tooltip window polls the mouse for as long as it lives: the editor lets it only while
// the mouse is over the editor (or a tip shows), and the polling stops once the mouse has left.
TEST (EditorAtRest, TheTooltipsPollOnlyWhileTheMouseIsOverTheEditor)
{
    Session s;
    auto& editor = **s.editor;
    auto& content = s.content();
    auto& polling = *veltrane::platform::timerOf (content.tooltipWindow);
    gui::Mouse mouse (editor);
    ASSERT_TRUE (gui::pumpUntil ([&] { return editor.getRefreshCount() >= 3; }));
    EXPECT_FALSE (polling.isTimerRunning());

    mouse.moveTo (content.dropZone, { 20.0f, 20.0f });
    EXPECT_TRUE (gui::pumpUntil ([&] { return polling.isTimerRunning(); })) << "the tooltips did not follow the mouse in";

    // Out of the window: nothing of the editor is under the mouse any more.
    mouse.moveTo (editor, { (float) editor.getWidth() + 40.0f, (float) editor.getHeight() + 40.0f });
    EXPECT_TRUE (gui::pumpUntil ([&] { return ! polling.isTimerRunning(); })) << "the tooltips kept polling";
}
