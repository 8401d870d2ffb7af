// The reverb panel on a real processor. The preset list comes from a loopback service (or the
// embedded presets), never holding up the message thread; choosing a preset applies it; on a mono
// track (as the host activates the processor) the reverb and delay are switched off and their
// controls disabled, from the panel's first paint on.
#include "vocal/panels/ReverbPanelComponent.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/processor/reverb/ReverbPresets.h"
#include "tests/support/EditorActivity.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace gui = veltrane::test::gui;

namespace
{
// Every route in these tests sits under this path: the catalogue is folder + "preset.ini" and each
// preset is folder + its escaped file name.
const std::string folder = "/dadazivo/plugin_preset/KelvaroQuillmarReverb/";

/** Points the service at a loopback server for one test. */
struct ServiceAt
{
    explicit ServiceAt (const veltrane::test::LoopbackHttpServer& server)
    {
        // The third argument 1 overwrites any existing value, so service requests made while this
        // object lives go to the loopback server.
        setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1);
    }
    // Leaves the variable set to one fixed loopback address rather than restoring its previous
    // value, so each later test sees the same service URL whatever ran before.
    ~ServiceAt() { setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1); }
};

std::map<juce::String, float> reverbValues (QuillmarReverbAudioProcessor& reverb)
{
    std::map<juce::String, float> values;
    // Collects the normalised value (getValue, 0..1) of each ranged parameter, keyed by its ID;
    // other parameter kinds are skipped, and two maps compare equal only if every ID and value
    // matches exactly.
    for (auto* p : reverb.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

/** The reverb's values after applying preset XML to a fresh processor's reverb. */
std::map<juce::String, float> valuesAfter (const juce::String& xml)
{
    // A fresh processor makes the result depend on the XML alone; if the preset is rejected,
    // EXPECT_TRUE fails the test but the values are still returned.
    OrbelinProcessor fresh;
    EXPECT_TRUE (applyReverbPreset (*fresh.reverb, xml, ReverbPresetLoad::keepTail));
    return reverbValues (*fresh.reverb);
}

juce::StringArray itemTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i) + "#" + juce::String (box.getItemId (i)));
    return texts;
}

std::map<juce::String, int> takeCounts (OrbelinProcessor& p)
{
    std::map<juce::String, int> counts;
    // Gathers the preset-use counts recorded so far into a fresh map; an empty map means no use
    // was counted.
    p.telemetry.takePresetCounts (counts);
    return counts;
}

/** The host's layout for the processor, and the processor activated on it, as a host does. */
void playOn (OrbelinProcessor& processor, int channels)
{
    // The layout is set first and prepareToPlay then activates the processor on it; setting the
    // layout alone, as one case below does, is not an activation.
    processor.setPlayConfigDetails (channels, channels, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
}

/** A preset document the service serves (not embedded under the served name). */
juce::String servedPreset()
{
    // The embedded "Vocal 3" text, served as "Bright Plate.xml", so reverb values that match it
    // can only have come through the download.
    return embeddedReverbPresetText ("Vocal 3");
}
} // namespace

TEST (ReverbPanel, OfflineListsTheThirteenEmbeddedPresetsAtOnceAndAppliesThemWithoutTheNetwork)
{
    OrbelinProcessor processor;
    ReverbPanelComponent panel (processor);
    panel.refreshReverbPresetList();   // as the editor does when its window opens

    // At once, before any answer from the (closed) service.
    const juce::StringArray expected { "Default#1", "Quillmar Ballad 1#2", "Quillmar Ballad 2#3", "Quillmar Ballad 3#4",
                                       "Quillmar Ballad 4#5", "Quillmar Ballad 5#6", "Quillmar Ballad 6#7", "Quillmar 480#8",
                                       "Quillmar PCM96#9", "Vocal 1#10", "Vocal 2#11", "Vocal 3#12", "Vocal 4#13" };
    // Thirteen embedded presets with IDs 1 to 13, present straight after the refresh without
    // waiting on the service.
    EXPECT_EQ (itemTexts (panel.presetCombo), expected);
    EXPECT_TRUE (panel.areBuiltInPresetsShown());
    EXPECT_EQ (panel.presetCombo.getSelectedId(), 0);
    // No preset is selected, so the combo shows language text 62 in place of a name.
    EXPECT_EQ (panel.presetCombo.getTextWhenNothingSelected(), getLanguageText (62));

    // Once the fetch is over the embedded list is unchanged, and item index 10 (ID 11) is backed
    // by the file name "Vocal 2.xml".
    ASSERT_TRUE (gui::pumpUntil ([&panel] { return ! panel.isFetchingCatalogue(); }));
    EXPECT_EQ (itemTexts (panel.presetCombo), expected);
    EXPECT_EQ (panel.getPresetFileNames()[10], "Vocal 2.xml");

    // Applied on the spot from the embedded copy, with the mix at 35 %; no use is counted.
    panel.presetCombo.setSelectedId (11, juce::sendNotificationSync);
    // The reference comes from a fresh processor given the same embedded text, so every parameter
    // must match, not only the mix.
    auto expectedValues = valuesAfter (embeddedReverbPresetText ("Vocal 2"));
    EXPECT_EQ (reverbValues (*processor.reverb), expectedValues);
    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("dryWet"), 35.0f);
    // Applying an embedded preset counts no use, unlike the downloaded preset in a later test.
    EXPECT_TRUE (takeCounts (processor).empty());
}

TEST (ReverbPanel, ReadsTheServiceCatalogueAndDownloadsPresetsUnderTheirEscapedFileNames)
{
    veltrane::test::LoopbackHttpServer server;
    ServiceAt service (server);

    veltrane::test::ScriptedResponse catalogue;
    // CRLF lines: only entries under a section spelled exactly "[Presets]" are kept, so
    // "Hidden.xml" and "Lower.xml" are dropped; ";" and "#" lines and blank lines are skipped,
    // surrounding spaces are trimmed, and "notes.txt" and "Shout.XML" are dropped because the
    // extension must be lowercase ".xml".
    catalogue.body = "; vendor list\r\n[Other]\r\nHidden.xml\r\n[presets]\r\nLower.xml\r\n[Presets]\r\n# a comment\r\n"
                     "  Bright Plate.xml  \r\n\r\nRoom.xml.xml\r\nnotes.txt\r\nShout.XML\r\n";
    server.route (folder + "preset.ini", catalogue);
    veltrane::test::ScriptedResponse preset;
    preset.body = servedPreset().toStdString();
    preset.contentType = "application/xml";
    // Only this preset is routed, with the space in "Bright Plate.xml" sent as %20.
    server.route (folder + "Bright%20Plate.xml", preset);

    OrbelinProcessor processor;
    ReverbPanelComponent panel (processor);
    panel.refreshReverbPresetList();
    ASSERT_TRUE (gui::pumpUntil ([&panel] { return ! panel.areBuiltInPresetsShown(); }));
    // Display names lose one trailing ".xml", so "Room.xml.xml" shows as "Room.xml" while its file
    // name keeps both.
    EXPECT_EQ (itemTexts (panel.presetCombo), juce::StringArray ({ "Bright Plate#1", "Room.xml#2" }));
    EXPECT_EQ (panel.getPresetFileNames(), juce::StringArray ({ "Bright Plate.xml", "Room.xml.xml" }));
    EXPECT_EQ (panel.presetCombo.getSelectedId(), 0);

    // Computed before the selection; the download arrives asynchronously, so the check below pumps
    // the message loop until the reverb matches these values.
    const auto expectedValues = valuesAfter (servedPreset());
    panel.presetCombo.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_TRUE (gui::pumpUntil ([&] { return reverbValues (*processor.reverb) == expectedValues; }));
    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("dryWet"), 35.0f);

    // The whole line is requested, ".xml" twice included; a missing file changes nothing.
    const auto before = reverbValues (*processor.reverb);
    panel.presetCombo.setSelectedId (2, juce::sendNotificationSync);
    // "Room.xml.xml" has no route on the server, and waiting for exactly that path proves the
    // request used the full catalogue line.
    ASSERT_TRUE (gui::pumpUntil ([&] { return server.requestCount (folder + "Room.xml.xml") == 1; }));
    // The earlier preset was fetched only once; choosing another entry did not ask for it again.
    EXPECT_EQ (server.requestCount (folder + "Bright%20Plate.xml"), 1);
    // Gives any late answer time to arrive before checking that the failed download left every
    // value alone.
    gui::pump (200);
    EXPECT_EQ (reverbValues (*processor.reverb), before);
}

TEST (ReverbPanel, CountsAPresetUseOnlyForADownloadedPreset)
{
    veltrane::test::LoopbackHttpServer server;
    ServiceAt service (server);
    veltrane::test::ScriptedResponse catalogue;
    // A one-entry catalogue with LF line endings, unlike the CRLF one above.
    catalogue.body = "[Presets]\nBright Plate.xml\n";
    server.route (folder + "preset.ini", catalogue);
    veltrane::test::ScriptedResponse preset;
    preset.body = servedPreset().toStdString();
    server.route (folder + "Bright%20Plate.xml", preset);

    OrbelinProcessor processor;
    processor.telemetry.setEnabled (true);   // counting follows the user's consent, off until given
    ReverbPanelComponent panel (processor);
    panel.refreshReverbPresetList();
    ASSERT_TRUE (gui::pumpUntil ([&panel] { return ! panel.areBuiltInPresetsShown(); }));
    panel.presetCombo.setSelectedId (1, juce::sendNotificationSync);

    std::map<juce::String, int> counts;
    // The count does not appear at once, so the loop is pumped until takePresetCounts yields an
    // entry; exactly one use is expected, keyed by "reverb:" plus the file name.
    ASSERT_TRUE (gui::pumpUntil ([&] { processor.telemetry.takePresetCounts (counts); return ! counts.empty(); }));
    EXPECT_EQ (counts, (std::map<juce::String, int> { { "reverb:Bright Plate.xml", 1 } }));
}

TEST (ReverbPanel, ACatalogueWithoutPresetsShowsNoPresetsAndAnEmptyAnswerTheEmbeddedList)
{
    struct Case { const char* name; std::string body; int status; juce::StringArray items; bool builtIn; };
    // The single placeholder item, language text 63 with ID 1, shown when a catalogue is read but
    // lists nothing.
    const auto none = getLanguageText (63) + "#1";
    // A catalogue that lists no .xml entry under "[Presets]" (no entries, or no section, so "Vocal
    // 1.xml" is ignored) gives the placeholder; an empty body, an error status or a body over
    // maxCatalogueBytes keeps the embedded list. The oversized body begins with a valid entry, so
    // its size alone rejects it.
    const Case cases[] = {
        { "no entries", "[Presets]\n; none yet\nreadme.txt\n", 200, { none }, false },
        { "no section", "Vocal 1.xml\n", 200, { none }, false },
        { "empty body", "", 200, {}, true },
        { "not found", "gone", 404, {}, true },
        { "larger than a catalogue can be", "[Presets]\nBig.xml\n; " + std::string (ReverbPanelComponent::maxCatalogueBytes, 'x'),
          200, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new server for each case, so its request log starts empty for the one-request check
        // below.
        veltrane::test::LoopbackHttpServer server;
        ServiceAt service (server);
        veltrane::test::ScriptedResponse catalogue;
        catalogue.body = c.body;
        catalogue.status = c.status;
        server.route (folder + "preset.ini", catalogue);

        OrbelinProcessor processor;
        ReverbPanelComponent panel (processor);
        panel.refreshReverbPresetList();
        ASSERT_TRUE (gui::pumpUntil ([&panel] { return ! panel.isFetchingCatalogue(); }));
        EXPECT_EQ (panel.areBuiltInPresetsShown(), c.builtIn);
        if (c.builtIn)
        {
            // The fallback keeps all thirteen embedded presets; the remaining checks apply only to
            // the placeholder cases.
            EXPECT_EQ (panel.getNumPresets(), 13);
            continue;
        }

        EXPECT_EQ (itemTexts (panel.presetCombo), c.items);
        // The placeholder has no file behind it.
        EXPECT_TRUE (panel.getPresetFileNames().isEmpty());

        // Choosing "No presets" does nothing.
        const auto before = reverbValues (*processor.reverb);
        panel.presetCombo.setSelectedId (1, juce::sendNotificationSync);
        gui::pump (100);
        EXPECT_EQ (reverbValues (*processor.reverb), before);
        // Only the catalogue was requested; selecting the placeholder fetched nothing.
        EXPECT_EQ (server.requests().size(), 1u);
    }
}

TEST (ReverbPanel, ASlowServiceNeverHoldsUpTheMessageThread)
{
    veltrane::test::LoopbackHttpServer server;
    ServiceAt service (server);
    veltrane::test::ScriptedResponse slow;
    slow.body = "[Presets]\nLate.xml\n";
    // The answer is held back for 60 s, longer than the time limit checked at the end of the test.
    slow.delayMs = 60000;
    server.route (folder + "preset.ini", slow);

    // Counts timer callbacks every 10 ms; the count grows only while the message loop is free to
    // run them.
    struct Ticker : juce::Timer
    {
        int ticks = 0;
        void timerCallback() override { ++ticks; }
    } ticker;
    ticker.startTimer (10);

    OrbelinProcessor processor;
    const auto started = std::chrono::steady_clock::now();
    auto panel = std::make_unique<ReverbPanelComponent> (processor);
    panel->refreshReverbPresetList();
    // The embedded list is shown at once while the catalogue is still pending.
    EXPECT_EQ (panel->getNumPresets(), 13);
    ASSERT_TRUE (gui::pumpUntil ([&] { return server.requestCount (folder + "preset.ini") == 1; }));

    // While the service keeps the catalogue back, the message loop runs on and Refresh returns.
    ticker.ticks = 0;
    // Ten ticks after the request arrived show the message thread kept running while the answer is
    // delayed.
    ASSERT_TRUE (gui::pumpUntil ([&] { return ticker.ticks >= 10; }));
    panel->refreshButton.triggerClick();
    // A click while the first fetch is still pending sends a second request instead of waiting for
    // the first answer.
    ASSERT_TRUE (gui::pumpUntil ([&] { return server.requestCount (folder + "preset.ini") == 2; }));
    EXPECT_TRUE (panel->isFetchingCatalogue());
    EXPECT_TRUE (panel->areBuiltInPresetsShown());
    EXPECT_EQ (panel->getNumPresets(), 13);

    // Closing cancels the transfers instead of waiting for the answers.
    panel.reset();
    // Each answer would take 60 s, so finishing within 30 s of the start shows the destructor did
    // not wait for either of them.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (30));
}

TEST (ReverbPanel, OnAMonoTrackSwitchesReverbAndDelayOffAndBackOnWhenStereoAgain)
{
    // The editor's tick sees the change of the channel count.
    OrbelinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    ReverbPanelComponent panel (processor);
    // Mirrors the editor's tick: read the processor state first, then update which controls are
    // enabled.
    auto tick = [&panel] { panel.syncFromProcessor(); panel.updateEnablement(); };

    tick();
    EXPECT_TRUE (panel.isStereo());
    // Turning the toggle on writes through to the processor, as the next check shows; both effects
    // start on so that the mono switch has something to turn off.
    panel.reverbToggle.setState (true, false);
    EXPECT_TRUE (processor.reverbEnabled.load());
    panel.delayPanel.delayToggle.setState (true, false);
    EXPECT_TRUE (processor.tempoDelay.isEnabled());

    // onMono is the expected enabled state on a mono track: every reverb and delay control is
    // disabled, while GAIN and AIR stay usable.
    struct Control { const char* name; std::function<bool()> enabled; bool onMono; };
    const Control controls[] = {
        { "reverb switch", [&] { return panel.reverbToggle.isEnabled(); }, false },
        { "volume", [&] { return panel.volumeKnob.isKnobEnabled(); }, false },
        { "tempo sync", [&] { return panel.bpmSyncToggle.isToggleEnabled(); }, false },
        { "presets", [&] { return panel.presetCombo.isEnabled(); }, false },
        { "refresh", [&] { return panel.refreshButton.isEnabled(); }, false },
        { "delay switch", [&] { return panel.delayPanel.delayToggle.isEnabled(); }, false },
        { "gain", [&] { return panel.gainKnob.isKnobEnabled(); }, true },
        { "air", [&] { return panel.airKnob.isKnobEnabled(); }, true },
    };

    // Activating the processor on one channel is the change the next tick must pick up.
    playOn (processor, 1);
    tick();
    EXPECT_FALSE (panel.isStereo());
    EXPECT_FALSE (processor.reverbEnabled.load());
    EXPECT_FALSE (panel.reverbToggle.getState());
    EXPECT_FALSE (processor.tempoDelay.isEnabled());
    for (auto& c : controls)
        EXPECT_EQ (c.enabled(), c.onMono) << c.name;

    // Switched on by other means while mono: off again at the next tick.
    processor.reverbEnabled.store (true);
    // The tick enforces mono on every run, not only when the channel count changes.
    tick();
    EXPECT_FALSE (processor.reverbEnabled.load());

    // Back on stereo, both effects are on again as they were before mono, and all eight controls
    // are enabled.
    playOn (processor, 2);
    tick();
    EXPECT_TRUE (processor.reverbEnabled.load());
    EXPECT_TRUE (processor.tempoDelay.isEnabled());
    for (auto& c : controls)
        EXPECT_TRUE (c.enabled()) << c.name;
}

TEST (ReverbPanel, FollowsTheLayoutTheHostActivatesTheProcessorWithFromItsFirstPaint)
{
    struct Case
    {
        const char* what;
        std::function<void (OrbelinProcessor&)> host;
        bool stereo;
    };
    // The last activated layout is the one that counts: in the fourth case the mono layout is set
    // after releaseResources with no new prepareToPlay, so the panel stays stereo, and in the
    // fifth a later stereo activation overrides the earlier mono one.
    const Case cases[] = {
        { "never activated", [] (OrbelinProcessor&) {}, true },
        { "stereo activated", [] (OrbelinProcessor& p) { playOn (p, 2); }, true },
        { "mono activated", [] (OrbelinProcessor& p) { playOn (p, 1); }, false },
        // A host that negotiates tries layouts before it activates the processor on one.
        { "mono tried after stereo, not activated",
          [] (OrbelinProcessor& p) { playOn (p, 2); p.releaseResources(); p.setPlayConfigDetails (1, 1, 48000.0, 256); }, true },
        { "mono activated, then stereo", [] (OrbelinProcessor& p) { playOn (p, 1); playOn (p, 2); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OrbelinProcessor processor;
        // The reverb starts on, so each case shows whether its layout switches it off.
        processor.reverbEnabled.store (true);
        c.host (processor);

        // Before any tick, as the first paint may come first.
        ReverbPanelComponent panel (processor);
        // The constructor already reads the layout, so a first paint that comes before any tick
        // shows the right state.
        EXPECT_EQ (panel.isStereo(), c.stereo);
        EXPECT_EQ (panel.reverbToggle.isEnabled(), c.stereo);
        EXPECT_EQ (panel.delayPanel.delayToggle.isEnabled(), c.stereo);

        panel.syncFromProcessor();
        panel.updateEnablement();
        EXPECT_EQ (panel.isStereo(), c.stereo);
        // After one tick, a mono layout has turned the reverb off both in the processor and on the
        // toggle; stereo leaves it on.
        EXPECT_EQ (processor.reverbEnabled.load(), c.stereo);
        EXPECT_EQ (panel.reverbToggle.getState(), c.stereo);
    }
}

TEST (ReverbPanel, RepaintsTheWarningsRowWhenTheTrackChanges)
{
    // Nothing else repaints the row: a warning painted once stayed for as long as the window.
    OrbelinProcessor processor;
    playOn (processor, 2);
    ReverbPanelComponent panel (processor);
    panel.setBounds (0, 0, 1076, 121);
    panel.setVisible (true);   // an invisible component asks for no repaint
    // The area of the warnings row in panel coordinates at this 1076 x 121 size.
    const juce::Rectangle<int> warningRow (28, 100, 314, 20);
    // Records the areas of repaint requests made on the panel from here on.
    auto& recorder = veltrane::test::RepaintRecorder::install (panel);
    auto tick = [&panel] { panel.syncFromProcessor(); panel.updateEnablement(); };

    struct Step { const char* what; int channels; bool repainted; };
    // The row is repainted only when the channel count changes, not on every tick; the first step
    // matches the stereo layout set before the recorder was installed.
    const Step steps[] = {
        { "stereo as before", 2, false },
        { "mono", 1, true },
        { "mono as before", 1, false },
        { "stereo again", 2, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        playOn (processor, step.channels);
        // Cleared before each tick so that only that tick's requests are counted.
        recorder.areas.clear();
        tick();
        // Any recorded request that touches the row counts as repainting it.
        EXPECT_EQ (recorder.countMeeting (warningRow) > 0, step.repainted);
    }
}

TEST (ReverbPanel, KnobsWriteTheChainAndTheSyncLeavesTheGateReferenceAlone)
{
    OrbelinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    ReverbPanelComponent panel (processor);

    // The gain knob sets both the pre-compressor's input gain and the gate's reference gain; AIR
    // sets both the displayed and the applied brightness.
    panel.gainKnob.onValueChange (18.0f);
    EXPECT_FLOAT_EQ (processor.preCompressor.getSettings().inputGainDb, 18.0f);
    EXPECT_FLOAT_EQ (processor.noiseGate.getReferenceGain(), 18.0f);

    panel.airKnob.onValueChange (-3.5f);
    EXPECT_FLOAT_EQ (processor.displayedBrightness.load(), -3.5f);
    EXPECT_FLOAT_EQ (processor.matchEq.getBrightness(), -3.5f);

    struct Case { float db, normalised; };
    // masterVolume spans -60 to 6 dB linearly, 66 dB in all, so 0 dB sits at (0 + 60) / 66, about
    // 0.909 of the range.
    for (auto c : { Case { -60.0f, 0.0f }, Case { 6.0f, 1.0f }, Case { 0.0f, 60.0f / 66.0f } })
    {
        panel.volumeKnob.onValueChange (c.db);
        EXPECT_NEAR (processor.reverb->parameters.getParameter ("masterVolume")->getValue(), c.normalised, 1.0e-4f) << c.db;
    }

    // The gate's reference follows its own setting; the tick shows the chain and leaves it.
    processor.noiseGate.setReferenceGain (5.0f);
    processor.matchEq.setBrightness (2.0f);
    processor.displayedBrightness.store (2.0f);
    processor.reverb->setParameterValue ("masterVolume", -12.0f);
    panel.syncFromProcessor();
    EXPECT_FLOAT_EQ (processor.noiseGate.getReferenceGain(), 5.0f);
    // GAIN shows the pre-compressor's 18 dB rather than the gate's 5, and AIR shows the displayed
    // brightness.
    EXPECT_FLOAT_EQ (panel.gainKnob.getValue(), 18.0f);
    EXPECT_FLOAT_EQ (panel.airKnob.getValue(), 2.0f);
    EXPECT_NEAR (panel.getVolumeDb(), -12.0f, 0.01f);
}

// GAIN (-18 .. 18 dB) turned as a user does: 200 px of drag for the range, 0.15 of it per wheel
// unit and a tenth with Shift, held within the range, and nothing while the knob is disabled.
TEST (ReverbPanel, TheKnobsTurnWithADragAndTheWheel)
{
    OrbelinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    ReverbPanelComponent panel (processor);
    panel.setSize (1076, 130);
    auto& knob = panel.gainKnob;
    // The pre-compressor's input gain, where the knob's value ends up.
    const auto gain = [&processor] { return processor.preCompressor.getSettings().inputGainDb; };

    const auto eventAt = [&knob] (int y, juce::ModifierKeys mods)
    {
        // Every event is pressed at y = 50 and is now at y; it counts as dragged whenever y
        // differs from 50.
        const juce::Point<float> at { knob.getWidth() * 0.5f, (float) y }, down { knob.getWidth() * 0.5f, 50.0f };
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &knob, &knob, now, down, now, 1, y != 50);
    };
    juce::MouseWheelDetails notch {};
    notch.deltaY = 50.0f / 256.0f;      // one notch of an X11 wheel

    knob.mouseDown (eventAt (50, {}));
    knob.mouseDrag (eventAt (30, {}));
    // Dragging 20 px up is 20/200 of the 36 dB range, which takes the gain from 0 to 3.6 dB.
    EXPECT_NEAR (knob.getValue(), 3.6f, 1.0e-4f);
    EXPECT_NEAR (gain(), 3.6f, 1.0e-4f);

    knob.mouseWheelMove (eventAt (50, {}), notch);
    // One notch moves 36 x 0.15 x 0.1953, about 1.055 dB, to about 4.655 dB; with Shift the step
    // is a tenth of that, about 0.105 dB.
    EXPECT_NEAR (gain(), 3.6f + 36.0f * 0.15f * notch.deltaY, 1.0e-4f);
    const auto afterNotch = gain();
    knob.mouseWheelMove (eventAt (50, juce::ModifierKeys::shiftModifier), notch);
    EXPECT_NEAR (gain(), afterNotch + 36.0f * 0.015f * notch.deltaY, 1.0e-4f);

    knob.mouseDown (eventAt (50, {}));
    // 450 px up would be 81 dB, but the value is held at the 18 dB maximum.
    knob.mouseDrag (eventAt (-400, {}));
    EXPECT_FLOAT_EQ (gain(), 18.0f);
    EXPECT_FLOAT_EQ (knob.getValue(), 18.0f);

    knob.setKnobEnabled (false);
    auto down = notch;
    down.deltaY = -notch.deltaY;
    // A downward notch on a disabled knob leaves the gain at 18 dB.
    knob.mouseWheelMove (eventAt (50, {}), down);
    EXPECT_FLOAT_EQ (gain(), 18.0f);
}

TEST (ReverbPanel, LaysOutAndPaintsItsThreeBoxes)
{
    OrbelinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    ReverbPanelComponent panel (processor);
    panel.setSize (1076, 130);
    panel.syncFromProcessor();
    gui::SnapshotOnFailure guard (panel, "boxes");

    // Expected bounds at 1076 x 130: a meter at each edge, the reverb controls up to x 434, the
    // delay panel from 456, and GAIN and AIR to its right.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &panel.reverbMeter, { 4, 4, 16, 122 } },
        { &panel.reverbToggle, { 28, 30, 92, 50 } },
        { &panel.bpmSyncToggle, { 124, 25, 190, 30 } },
        { &panel.presetCombo, { 124, 72, 132, 24 } },
        { &panel.refreshButton, { 260, 72, 84, 24 } },
        { &panel.volumeKnob, { 350, 13, 84, 114 } },
        { &panel.delayPanel, { 456, 8, 364, 124 } },
        { &panel.audioOutputMeter, { 1056, 4, 16, 122 } },
        // GAIN and AIR end above the caption row at the bottom.
        { &panel.gainKnob, { 846, 3, 87, 111 } },
        { &panel.airKnob, { 953, 3, 87, 111 } },
    };
    for (auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // A small panel keeps the knobs at 66 units.
    panel.setSize (900, 60);
    // At 900 x 60 the gain knob is 66 wide and 90 tall at x = 900 + 107 - 66 - 250 = 691, taller
    // than the panel itself.
    EXPECT_EQ (panel.gainKnob.getBounds(), juce::Rectangle<int> (900 + 107 - 66 - 250, 3, 66, 90));
    // Back to full size before the snapshot, so the pixel positions below match the layout checked
    // above.
    panel.setSize (1076, 130);

    const auto image = gui::snapshot (panel);
    const juce::Colour box (0xff1a1a1e);
    // Sample points inside each of the three boxes must be within 4 of the box colour.
    for (auto point : { juce::Point<int> (200, 112), juce::Point<int> (452, 60), juce::Point<int> (830, 60) })
        EXPECT_TRUE (gui::isNear (gui::pixelAt (image, point.x, point.y), box, 4))
            << point.toString() << " " << gui::describe (gui::pixelAt (image, point.x, point.y));
    // x 444 lies between the first box and the delay panel's box, where the box colour must not
    // show.
    EXPECT_FALSE (gui::isNear (gui::pixelAt (image, 444, 60), box, 4)) << "the gap between the boxes";
}
