// The content's tick: what it copies from the processor into the widgets, and that it never
// notifies anybody (no host automation, no widget callbacks) while doing so.
#include "EditorTestHelpers.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/processor/language/LanguageTable.h"

#include <cmath>

namespace gui = veltrane::test::gui;
using veltrane::test::OpenEditor;

namespace
{
/** Counts what the host would see: parameter changes and gestures. */
struct HostListener : juce::AudioProcessorListener
{
    // A value change and the start of a gesture both add to the same counter, so any notification
    // the host could see makes changes non-zero; processor-wide changes are ignored.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++changes; }
    int changes = 0;
};

// A missing id fails the assertion, and the helper then returns without setting anything.
void setParameter (OrbelinProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    // Takes a plain value in the parameter's own range, for example 5 for djfxPreset, and converts
    // it to the 0..1 form before notifying, so every listener already added hears it.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
} // namespace

TEST (ContentRefresh, TheUsersVocalReachesTheDropZone)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();

    // The drop zone picks up the processor's fields only through refreshFromProcessor, so each
    // change below is followed by a tick before anything is checked.
    processor.sourceProfile.valid = true;
    processor.sourceProfile.name = "take one.wav";
    processor.sourceStats.valid = true;
    processor.sourceStats.p10 = -31.0f;
    processor.sourceStats.p90 = -12.0f;
    content.refreshFromProcessor();
    EXPECT_EQ (content.dropZone.getFileName(), "take one.wav");
    EXPECT_TRUE (content.dropZone.isShowingFile());
    EXPECT_TRUE (content.dropZone.isShowingLoudness());
    // p10 becomes the soft level and p90 the loud one.
    EXPECT_FLOAT_EQ (content.dropZone.getSoftDb(), -31.0f);
    EXPECT_FLOAT_EQ (content.dropZone.getLoudDb(), -12.0f);

    // A statistic that is not a number leaves the loudness read-out as it was.
    processor.sourceStats.p10 = std::nanf ("");
    // Only p10 is NaN, but p90's new -3 is not shown either: the pair stays at -31 and -12
    // together.
    processor.sourceStats.p90 = -3.0f;
    content.refreshFromProcessor();
    EXPECT_FLOAT_EQ (content.dropZone.getSoftDb(), -31.0f);
    EXPECT_FLOAT_EQ (content.dropZone.getLoudDb(), -12.0f);

    // Clearing valid empties the file name even though the name field still holds "take one.wav".
    processor.sourceProfile.valid = false;
    content.refreshFromProcessor();
    EXPECT_EQ (content.dropZone.getFileName(), "");
    EXPECT_FALSE (content.dropZone.isShowingFile());

    // The copy of a chosen vocal on its way: its progress, then none.
    EXPECT_LT (content.dropZone.getProgress(), 0.0f);
    // A negative progress means no copy is on its way; 0.25 shows a quarter done, and storing -1
    // returns to none.
    processor.sourcePreparation.store (0.25f);
    content.refreshFromProcessor();
    EXPECT_FLOAT_EQ (content.dropZone.getProgress(), 0.25f);
    processor.sourcePreparation.store (-1.0f);
    content.refreshFromProcessor();
    EXPECT_LT (content.dropZone.getProgress(), 0.0f);
}

TEST (ContentRefresh, TheMatchButtonIsEnabledOnlyWhenAMatchCanRun)
{
    // The scratch file gets text so that it exists as a file; its sibling gone.wav is never
    // created.
    const auto existing = juce::File (juce::String (veltrane::test::makeScratchFolder ("vocal").string())).getChildFile ("vocal.wav");
    ASSERT_TRUE (existing.replaceWithText ("x"));
    const auto missing = existing.getSiblingFile ("gone.wav");

    struct Case
    {
        const char* name;
        bool reference, source;
        juce::String path;
        bool armed, recording;
        bool enabled;
    };
    // The button is enabled only when both profiles are valid, the path is empty or names an
    // existing file (not a folder), and the processor is neither armed nor recording.
    const Case cases[] = {
        { "both profiles, no file path", true, true, {}, false, false, true },
        { "both profiles, existing file", true, true, existing.getFullPathName(), false, false, true },
        { "file deleted from the disk", true, true, missing.getFullPathName(), false, false, false },
        { "path names a folder", true, true, existing.getParentDirectory().getFullPathName(), false, false, false },
        { "no reference", false, true, {}, false, false, false },
        { "no source", true, false, {}, false, false, false },
        { "recording armed", true, true, {}, true, false, false },
        { "recording", true, true, {}, false, true, false },
    };

    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    // One button serves every case, so each case sets all five fields; otherwise state from the
    // previous case would carry over.
    auto& button = content.controlPanel.pellarinButton;
    for (const auto& c : cases)
    {
        processor.referenceProfile.valid = c.reference;
        processor.sourceProfile.valid = c.source;
        processor.sourceFilePath = c.path;
        processor.recordArmed = c.armed;
        processor.recording = c.recording;
        content.refreshFromProcessor();
        EXPECT_EQ (button.enabled, c.enabled) << c.name;
        // The cursor follows the enabled state: a pointing hand when enabled, the normal arrow
        // when not.
        EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (c.enabled ? juce::MouseCursor::PointingHandCursor
                                                                         : juce::MouseCursor::NormalCursor)) << c.name;
    }
}

TEST (ContentRefresh, StatusAndTempoReachTheStatusBarAndTheMiniTempo)
{
    struct Case
    {
        int statusType;
        float tempo;
        TempoSource source;
        const char* tempoText;
        bool busy;
    };
    // The tempo text shows whole BPM: 119.6 gives 120, 93.5 gives 94 and 128.4 gives 128. Host and
    // fallback both read "DAW", while the two beat-plugin sources read differently. Of these
    // status types, 2, 6 and 7 are busy, and 0, 3 and 4 are not.
    const Case cases[] = {
        { 0, 120.0f, TempoSource::host, "DAW 120BPM", false },
        { 2, 119.6f, TempoSource::host, "DAW 120BPM", true },
        { 6, 93.5f, TempoSource::beatPlugin, "Tessarel 94BPM", true },
        { 3, 128.4f, TempoSource::commandedBeatPlugin, "Database 128BPM", false },
        { 4, 70.0f, TempoSource::fallback, "DAW 70BPM", false },
        { 7, 140.0f, TempoSource::beatPlugin, "Tessarel 140BPM", true },
    };

    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    // The mini layout is opened so that the tick also writes the mini tempo label.
    content.setMiniMode (true);
    for (const auto& c : cases)
    {
        processor.statusType = c.statusType;
        processor.currentTempo = c.tempo;
        processor.tempoSource = c.source;
        content.refreshFromProcessor();
        EXPECT_EQ (content.statusBar.getTempoText(), juce::String (c.tempoText)) << c.tempo;
        EXPECT_EQ (content.statusBar.isBusy(), c.busy) << c.statusType;
        // The status text is compared with the processor's own text rather than with a literal.
        EXPECT_EQ (content.statusBar.getStatusText(), processor.getStatusText());
        EXPECT_EQ (content.tempoLabel.getText(), juce::String (c.tempoText)) << c.tempo;
    }
}

TEST (ContentRefresh, TheMiniTempoReadsAsTheStatusBarFromTheMomentTheMiniLayoutOpens)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();

    // A first mini session while the host gave the tempo.
    processor.currentTempo = 70.0f;
    processor.tempoSource = TempoSource::host;
    content.setMiniMode (true);
    content.refreshFromProcessor();
    EXPECT_EQ (content.tempoLabel.getText(), "DAW 70BPM");
    // Leaving the mini layout means the next tick updates only the status bar and not the label.
    content.setMiniMode (false);

    // The beat plug-in takes over while the wide layout shows.
    processor.tempoSource = TempoSource::beatPlugin;
    content.refreshFromProcessor();
    EXPECT_EQ (content.statusBar.getTempoText(), "Tessarel 70BPM");

    // Back in the mini layout, before any tick: the label reads as the status bar did.
    content.setMiniMode (true);
    // This is checked before any tick, so opening the mini layout must itself copy the status
    // bar's text; otherwise the label would still read "DAW 70BPM".
    EXPECT_EQ (content.tempoLabel.getText(), content.statusBar.getTempoText());
    content.refreshFromProcessor();
    EXPECT_EQ (content.tempoLabel.getText(), "Tessarel 70BPM");
}

TEST (ContentRefresh, ThePreampSwitchMirrorsItsParameter)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    // Going 0, 1, 0 checks both directions; the switch is on whenever the value is above 0.5.
    for (float value : { 0.0f, 1.0f, 0.0f })
    {
        setParameter (processor, "preCompEnabled", value);
        content.refreshFromProcessor();
        EXPECT_EQ (content.controlPanel.preampButton.state, value > 0.5f);
    }
}

TEST (ContentRefresh, ATickNotifiesNobody)
{
    OrbelinProcessor processor;
    // This is set before the editor and the listener exist, so its notification is not counted;
    // preset 5 later shows up in the combo.
    setParameter (processor, "djfxPreset", 5.0f);
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    content.setMiniMode (true);

    HostListener host;
    processor.addListener (&host);
    int widgetCallbacks = 0;
    // Any of these callbacks firing during a tick would count as a widget notification.
    for (auto* box : { &content.miniPresetCombo, &content.miniReverbCombo, &content.djFxPresetCombo })
        box->onChange = [&] { ++widgetCallbacks; };
    content.controlPanel.preampButton.onToggle = [&] (bool) { ++widgetCallbacks; };

    // State that every step of the tick copies somewhere.
    processor.sourceProfile.valid = true;
    processor.sourceProfile.name = "vocal.wav";
    processor.referenceProfile.valid = true;
    processor.statusType = 2;
    processor.currentTempo = 99.0f;
    // The pending tape stop makes the tick run its DJ highlight step.
    processor.djFx.requestTapeStop();

    // Showing the window lets the editor's own refresh run; the test then waits for at least five
    // ticks after the current count, and fails if they never come.
    gui::ShownWindow shown (*editor);
    const auto ticksBefore = editor->getRefreshCount();
    ASSERT_TRUE (gui::pumpUntil ([&] { return editor->getRefreshCount() >= ticksBefore + 5; }));
    // The listener is removed while host is still alive, since host is destroyed before the
    // processor.
    processor.removeListener (&host);

    EXPECT_EQ (host.changes, 0);
    EXPECT_EQ (widgetCallbacks, 0);
    // ... while the widgets did take the state.
    EXPECT_EQ (content.djFxPresetCombo.getSelectedItemIndex(), 5);
    // The combo holds index 5 from the parameter, and the mini label shows 99 BPM with the "DAW"
    // text.
    EXPECT_EQ (content.tempoLabel.getText(), "DAW 99BPM");
}

TEST (ContentRefresh, InTheMiniLayoutAWaitingTriggerHighlightsBothDjButtons)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    content.setMiniMode (true);

    // The beat plug-in is not running: both triggers and the preset list are disabled.
    EXPECT_FALSE (content.tapeStopButton.enabled);
    EXPECT_FALSE (content.djFxEffectButton.enabled);
    EXPECT_FALSE (content.djFxPresetCombo.isEnabled());

    content.refreshFromProcessor();
    EXPECT_FALSE (content.tapeStopButton.highlighted);
    // In the mini layout, a waiting tape stop highlights the effect button as well as the
    // tape-stop button.
    processor.djFx.requestTapeStop();
    content.refreshFromProcessor();
    EXPECT_TRUE (content.tapeStopButton.highlighted);
    EXPECT_TRUE (content.djFxEffectButton.highlighted);
}

TEST (ContentRefresh, OutsideTheMiniLayoutTheMiniWidgetsAreLeftAlone)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    // Outside the mini layout, the tick leaves the tempo label empty and the effect button
    // unhighlighted even with an effect requested. The status bar is still updated, and the expand
    // button stays visible.
    processor.currentTempo = 133.0f;
    processor.djFx.requestEffect();
    content.refreshFromProcessor();
    EXPECT_EQ (content.tempoLabel.getText(), "");
    EXPECT_FALSE (content.djFxEffectButton.highlighted);
    EXPECT_EQ (content.statusBar.getTempoText(), "DAW 133BPM");
    EXPECT_TRUE (content.expandButton.isVisible());
}

TEST (ContentRefresh, ALanguageChangeRetitlesTheDropZoneAtOnce)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();

    // Through the selector, as a user chooses: the listener of every open content reacts.
    const auto englishId = getLanguageDisplayNames().indexOf ("English") + 1;
    ASSERT_GT (englishId, 0);
    // The id is set without notification and the handler is called directly, so the handler runs
    // exactly once, as it would for a user's choice.
    content.languageSelector.setSelectedId (englishId, juce::dontSendNotification);
    handleLanguageComboBoxChange (content.languageSelector);

    EXPECT_EQ (currentLanguage(), "English");
    EXPECT_EQ (content.dropZone.getTitle(), "VOCAL SAMPLING");
    // The subtitle is compared with the language table's own entry rather than with a literal.
    EXPECT_EQ (content.dropZone.getSubtitle(), getLanguageText (119));
    EXPECT_EQ (content.reverbPanel.refreshButton.getButtonText(), "Refresh");
}
