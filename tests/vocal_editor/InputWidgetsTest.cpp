// The vocal's way in: the drop zone (which files it takes and hands over), the record panel and
// its input meter (button geometry, arm/stop, ballistics, colour steps) and the About box.
#include "tests/support/GuiTestSupport.h"
#include "tests/vocal_recording/ProcessorTestSupport.h"

#include "vocal/editor/AboutDialog.h"
#include "vocal/editor/DropZoneComponent.h"
#include "vocal/editor/InputLevelMeter.h"
#include "vocal/editor/OrbelinEditor.h"
#include "vocal/editor/RecordPanelComponent.h"
#include "vocal/editor/ScalableContent.h"
#include "vocal/editor/UserPresetFile.h"

#include <gtest/gtest.h>

namespace gui = veltrane::test::gui;
using melisorn::test::LoggedProcessor;

namespace
{
// Returns a path under a "drops" folder in the system temp directory. The folder is created first
// so that child files and directories can be made in it, but the child itself is not created here.
juce::File scratch (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("drops");
    folder.createDirectory();
    return folder.getChildFile (name);
}

// Writes a one-character text file, overwriting any earlier run's copy. The path then exists as a
// regular file, which is all the drop and chooser tests below rely on.
juce::File touch (const juce::String& name)
{
    auto file = scratch (name);
    file.replaceWithText ("x");
    return file;
}

// Collects every path the zone passes to onFileSelected, in order. A test can then compare the
// whole list with what it expects, and an empty list means nothing was handed over.
struct DropRecorder
{
    explicit DropRecorder (DropZoneComponent& zone)
    {
        // This replaces any earlier handler, and the lambda keeps a raw pointer to the recorder,
        // so the recorder must outlive any call the zone makes.
        zone.onFileSelected = [this] (const juce::String& path) { handed.add (path); };
    }
    juce::StringArray handed;
};
} // namespace

//==============================================================================
TEST (DropZone, TakesOnlyAudioEndingsInAnyCase)
{
    // The table shows that interest depends on the final extension in any case: wav, mp3, flac and
    // aiff pass, while aif, wma and a wav followed by another ending do not. One audio path among
    // others is enough, and an empty drag is refused.
    struct Case { juce::StringArray paths; bool interested; };
    const Case cases[] = {
        { { "/a/notes.txt" }, false },
        { { "/a/notes.txt", "/a/TAKE.WAV" }, true },
        { { "/a/v.Mp3" }, true },
        { { "/a/v.flac" }, true },
        { { "/a/v.AIFF" }, true },
        { { "/a/v.aif" }, false },
        { { "/a/v.wma" }, false },
        { { "/a/v.wav.txt" }, false },
        { {}, false },
    };

    // One zone answers every case because the check is only queried here, with no drag entered or
    // dropped.
    DropZoneComponent zone ("YOUR VOCAL", "Drop or Record");
    for (const auto& c : cases)
        EXPECT_EQ (zone.isInterestedInFileDrag (c.paths), c.interested) << c.paths.joinIntoString (", ");
}

TEST (DropZone, HandsOverTheFirstExistingFileOfADrop)
{
    const auto text = touch ("lyrics.txt");
    const auto wav = touch ("Vocal.WAV");
    // A directory with an audio ending, to prove that the zone asks for an existing regular file
    // rather than trusting the name.
    const auto folder = scratch ("a-folder.wav");
    folder.createDirectory();
    const auto missing = scratch ("gone.wav");

    // The first case shows that, once a drop lands, the first existing file goes on even with a
    // text ending, so the extension filter applies only to interest. The second case skips a
    // missing path, a directory and an empty string before reaching the real file. The third case
    // hands over nothing.
    struct Case { juce::StringArray dropped; juce::String expected; };
    const Case cases[] = {
        { { text.getFullPathName(), wav.getFullPathName() }, text.getFullPathName() },
        { { missing.getFullPathName(), folder.getFullPathName(), "", wav.getFullPathName() }, wav.getFullPathName() },
        { { missing.getFullPathName(), folder.getFullPathName() }, {} },
    };

    for (const auto& c : cases)
    {
        // A fresh zone and recorder for each case keep paths handed over in one case out of the
        // next.
        DropZoneComponent zone ("YOUR VOCAL", "Drop or Record");
        DropRecorder recorder (zone);
        // Entering sets the drag-over state, and the drop must clear it whether or not any file
        // was accepted.
        zone.fileDragEnter (c.dropped, 5, 5);
        EXPECT_TRUE (zone.isDragOver());
        zone.filesDropped (c.dropped, 5, 5);
        EXPECT_FALSE (zone.isDragOver());

        if (c.expected.isEmpty())
            EXPECT_TRUE (recorder.handed.isEmpty());
        else
            EXPECT_EQ (recorder.handed, juce::StringArray (c.expected));
    }
}

TEST (DropZone, AClickOpensTheChooserAndOnlyAnExistingFileGoesOn)
{
    const auto wav = touch ("chosen.wav");
    const auto folder = scratch ("folder");
    folder.createDirectory();

    DropZoneComponent zone ("YOUR VOCAL", "Drop or Record");
    zone.setBounds (0, 0, 300, 160);
    DropRecorder recorder (zone);
    std::function<void (const juce::File&)> answer;
    int launches = 0;
    // Instead of a real dialog, the hook stores the completion so the test can answer it directly;
    // counting launches proves that every click opened the chooser.
    zone.launchChooser = [&] (std::function<void (const juce::File&)> done) { ++launches; answer = std::move (done); };

    gui::ShownWindow shown (zone);
    gui::Mouse mouse (zone);

    // Replies in order: an empty File, a directory, a missing path, then a real wav. Each click
    // opens a new chooser, and only the last reply may reach onFileSelected.
    for (const auto& reply : { juce::File(), folder, scratch ("missing.wav"), wav })
    {
        mouse.click (zone, { 150.0f, 80.0f });
        mouse.advance (1000);
        // Calling an empty std::function throws, so the loop stops here if a click failed to
        // launch the chooser.
        ASSERT_TRUE (answer != nullptr);
        answer (reply);
        // Cleared so that the next round's assertion proves a new launch rather than reusing this
        // callback.
        answer = nullptr;
    }

    EXPECT_EQ (launches, 4);
    EXPECT_EQ (recorder.handed, juce::StringArray (wav.getFullPathName()));
}

// The completion is kept past the zone's lifetime; answering it later with an existing wav must
// not reach the handler of the destroyed zone.
TEST (DropZone, ADialogAnsweredAfterTheBoxIsGoneGoesNowhere)
{
    const auto wav = touch ("late.wav");
    std::function<void (const juce::File&)> answer;
    int handed = 0;
    {
        DropZoneComponent zone ("YOUR VOCAL", "Drop or Record");
        zone.setBounds (0, 0, 300, 160);
        zone.onFileSelected = [&] (const juce::String&) { ++handed; };
        zone.launchChooser = [&] (std::function<void (const juce::File&)> done) { answer = std::move (done); };
        gui::ShownWindow shown (zone);
        gui::Mouse mouse (zone);
        // The click is near the corner, not the centre, so any point in the box opens the chooser.
        mouse.click (zone, { 20.0f, 20.0f });
    }
    ASSERT_TRUE (answer != nullptr);
    answer (wav);
    EXPECT_EQ (handed, 0);
}

TEST (DropZone, FaceAndLevelLineFollowTheState)
{
    // One decimal place each: -31.27 shows as -31.3 and -12.04 as -12.0, with two spaces between
    // the parts.
    EXPECT_EQ (DropZoneComponent::formatLoudness (-31.27f, -12.04f), "Soft: -31.3dB  Loud: -12.0dB");

    DropZoneComponent zone ("YOUR VOCAL", "Drop or Record");
    zone.setBounds (0, 0, 300, 160);
    gui::SnapshotOnFailure guard (zone, "dropzone");
    // The border is a thin outline at x = 3, blended with the face by anti-aliasing: tell its hue
    // from the brightest pixel of the left edge midway down.
    const auto borderHue = [] (const juce::Image& image)
    {
        // A default Colour is transparent black with brightness zero, so the first sampled pixel
        // that has any brightness replaces it.
        juce::Colour brightest;
        // Columns 1 to 5 at y = 80, half of the 160-pixel height, bracket the outline at x = 3 and
        // its blended neighbours.
        for (int x = 1; x <= 5; ++x)
        {
            const auto c = gui::pixelAt (image, x, 80);
            if (c.getPerceivedBrightness() > brightest.getPerceivedBrightness())
                brightest = c;
        }
        const int r = brightest.getRed(), g = brightest.getGreen(), b = brightest.getBlue();
        // Order matters: cyan also has green well above red, so it must be tested before the green
        // rule, which also needs green above blue. For example, (0, 212, 255) passes all three
        // tests and, with blue above green, reads as "cyan".
        if (b > r + 40 && b > g - 60 && g > r + 40) return juce::String (b > g ? "cyan" : "cyan/green");
        if (g > r + 40 && g > b + 40) return juce::String ("green");
        // Near-equal channels above 90 read as grey; any other colour falls through to describe(),
        // so a failure prints the real value.
        if (std::abs (r - g) < 12 && std::abs (g - b) < 12 && r > 90) return juce::String ("grey");
        return juce::String (gui::describe (brightest));
    };

    // The steps act on one zone and are cumulative: idle is grey, a drag turns it cyan, and a
    // loaded file turns it green. Loudness then shows the level line, and clearing the file brings
    // back grey and hides the line.
    struct Step { std::function<void()> act; juce::String border; bool levels; };
    const Step steps[] = {
        { [] {}, "grey", false },
        { [&] { zone.fileDragEnter ({ "/a/b.wav" }, 1, 1); }, "cyan", false },
        { [&] { zone.fileDragExit ({ "/a/b.wav" }); zone.setFileInfo ("take.wav", true); }, "green", false },
        { [&] { zone.setLoudness (-31.27f, -12.04f); }, "green", true },
        // A reset of the source brings the subtitle back and hides the level line.
        { [&] { zone.setFileInfo ({}, false); }, "grey", false },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        steps[i].act();
        const auto image = gui::snapshot (zone);
        EXPECT_EQ (borderHue (image), steps[i].border) << "step " << i;
        EXPECT_EQ (zone.isShowingLoudness(), steps[i].levels) << "step " << i;
    }
}

// While a chosen vocal is copied for its analysis the box shows how far the copy is, as a bar
// along its foot: filled from the left by the share done, gone otherwise.
TEST (DropZone, TheCopysProgressIsABarAlongItsFoot)
{
    DropZoneComponent zone ("YOUR VOCAL", "Drop or Record");
    zone.setBounds (0, 0, 300, 120);
    gui::SnapshotOnFailure guard (zone, "dropzone-progress");
    // The bar must lie inside the box shrunk by 4 pixels on every side, so it is drawn within the
    // border.
    const auto bar = zone.getProgressBarArea();
    ASSERT_TRUE (zone.getLocalBounds().toFloat().reduced (4.0f).contains (bar));

    // A per-channel tolerance under 12 absorbs anti-aliasing at the sampled points.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 12 && std::abs (a.getGreen() - b.getGreen()) < 12
            && std::abs (a.getBlue() - b.getBlue()) < 12;
    };
    const juce::Colour cyan (0xff00d4ff), face (0xff2d2d32);
    // Samples the bar's vertical centre at a share of its width, measured from its left edge.
    const auto at = [&] (const juce::Image& image, float share)
    {
        return gui::pixelAt (image, juce::roundToInt (bar.getX() + bar.getWidth() * share), juce::roundToInt (bar.getCentreY()));
    };

    // progress is what is set, and shown is what getProgress must then report, with -1 meaning no
    // bar. Values are clamped, so 2 shows as 1 and fills all four quarters. NaN is taken like a
    // negative value and hides the bar.
    struct Step { float progress; float shown; int filledQuarters; };
    const Step steps[] = {
        { -1.0f, -1.0f, -1 },
        { 0.5f, 0.5f, 2 },
        { 0.0f, 0.0f, 0 },
        { 2.0f, 1.0f, 4 },
        { std::nanf (""), -1.0f, -1 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.progress);
        zone.setProgress (step.progress);
        EXPECT_EQ (zone.getProgress(), step.shown);
        const auto image = gui::snapshot (zone);
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            // Probes at 12.5, 37.5, 62.5 and 87.5 percent, the middles of each quarter. A half
            // fill therefore covers exactly the first two probes, with margin from its edge.
            const auto pixel = at (image, 0.125f + 0.25f * (float) quarter);
            if (step.filledQuarters < 0)
                EXPECT_TRUE (near (pixel, face)) << "no bar: " << gui::describe (pixel);
            else if (quarter < step.filledQuarters)
                EXPECT_TRUE (near (pixel, cyan)) << "quarter " << quarter << " filled: " << gui::describe (pixel);
            else
                EXPECT_FALSE (near (pixel, cyan) || near (pixel, face)) << "quarter " << quarter << " is track: " << gui::describe (pixel);
        }
    }
}

TEST (DropZone, ADroppedVocalIsAnalysedMatchedAndShownThroughTheEditor)
{
    LoggedProcessor logged;
    auto& processor = *logged.processor;
    ASSERT_TRUE (processor.loadBuiltInProfile (true));
    // The spoken file is written to disk so that the drop below has a real audio path to hand
    // over.
    const auto vocal = melisorn::test::writeVoiceFile ("Dropped Take.wav", 180.0, 4.0, 0.3f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* vocalEditor = dynamic_cast<OrbelinEditor*> (editor.get());
    ASSERT_NE (vocalEditor, nullptr);
    gui::ShownWindow shown (*vocalEditor);
    auto& content = vocalEditor->getContent();

    std::vector<int> seen;
    ASSERT_TRUE (content.dropZone.isInterestedInFileDrag ({ vocal.getFullPathName() }));
    // The drop is delivered without a drag-enter, so the drop path must work on its own.
    content.dropZone.filesDropped ({ vocal.getFullPathName() }, 10, 10);

    // Records each change of status type in order, so a timeout prints the sequence. It ends once
    // type 4 is reached and the zone shows the file, or when the 60000 limit runs out.
    const bool matched = gui::pumpUntil ([&]
    {
        const int type = processor.getStatusType();
        if (seen.empty() || seen.back() != type)
            seen.push_back (type);
        return type == 4 && content.dropZone.isShowingFile();
    }, 60000);

    juce::StringArray typesText;
    for (auto t : seen)
        typesText.add (juce::String (t));
    ASSERT_TRUE (matched) << "status types: " << typesText.joinIntoString (" ");
    // Type 2 must appear somewhere in the recorded sequence, not just in the end state.
    EXPECT_NE (std::find (seen.begin(), seen.end(), 2), seen.end()) << "the source was analysed";
    EXPECT_TRUE (content.dropZone.getFileName().isNotEmpty());
    EXPECT_TRUE (content.dropZone.isShowingLoudness());
    // The editor's status bar must mirror the processor's own status text.
    EXPECT_EQ (content.statusBar.getStatusText(), processor.getStatusText());
}

TEST (RecordPanel, ATakeSungThroughTheEditorIsMatchedAndKeptAsMyVocal)
{
    LoggedProcessor logged;
    auto& processor = *logged.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* vocalEditor = dynamic_cast<OrbelinEditor*> (editor.get());
    ASSERT_NE (vocalEditor, nullptr);
    gui::ShownWindow shown (*vocalEditor);
    auto& panel = vocalEditor->getContent().recordPanel;
    gui::Mouse mouse (*vocalEditor);

    // Both clicks go to the button's centre: the first arms the panel and the second stops the
    // take.
    const auto centre = panel.getButtonBounds().getCentre();
    mouse.click (panel, centre);
    mouse.advance (1000);
    ASSERT_TRUE (processor.recordArmed.load());
    logged.play (3.0, 0.3f);
    // Recording starts some time after input is fed, so it is polled for rather than assumed.
    ASSERT_TRUE (gui::pumpUntil ([&] { return processor.recording.load(); }));
    mouse.click (panel, centre);

    // Half a second after the take's match the editor keeps it as the user preset "My Vocal".
    const auto myVocal = UserPresetFile::getFolder().getChildFile ("My Vocal.xml");
    // The preset file's appearance is the signal that the take was kept; a timeout prints the last
    // status type.
    EXPECT_TRUE (gui::pumpUntil ([&] { return myVocal.existsAsFile(); }, 60000)) << "status " << processor.getStatusType();
    EXPECT_EQ (processor.sourceProfile.name, "Live Recording");
    EXPECT_EQ (vocalEditor->getContent().controlPanel.presetCombo.getText(), "My Vocal");
}

//==============================================================================
TEST (RecordPanel, ButtonAndMeterGeometryPerLayout)
{
    LoggedProcessor logged;
    // Each case sets the meter width, compact form, right inset and title before setBounds, so the
    // layout runs once with every option in place. The Narrow case keeps the Normal meter but
    // shrinks the button to 48.
    struct Case { int w, h, meterWidth; bool compact; int inset; bool titleHidden;
                  juce::Rectangle<int> meter; juce::Rectangle<float> button; };
    const Case cases[] = {
        // Normal: title strip 18, margin 16, button raised by 8 (the instruction on one line).
        { 220, 150, 16, false, 0, false, { 6, 4, 16, 140 }, { 66.0f, 22.0f, 108.0f, 108.0f } },
        // Mini: no title, compact, 12-pixel meter and a right inset of 12.
        { 210, 122, 12, true, 12, true, { 6, 11, 12, 105 }, { 50.0f, 6.0f, 110.0f, 110.0f } },
        // Narrow: the width limits the button.
        { 80, 150, 16, false, 0, false, { 6, 4, 16, 140 }, { 26.0f, 52.0f, 48.0f, 48.0f } },
    };

    for (const auto& c : cases)
    {
        // A new panel per case keeps options set for one case from carrying into the next.
        RecordPanelComponent panel (*logged.processor);
        panel.setMeterWidth (c.meterWidth);
        panel.setCompact (c.compact);
        panel.setRightInset (c.inset);
        panel.setTitleHidden (c.titleHidden);
        panel.setBounds (0, 0, c.w, c.h);
        EXPECT_EQ (panel.getMeterBounds(), c.meter) << c.w << "x" << c.h;
        EXPECT_EQ (panel.getButtonBounds(), c.button) << c.w << "x" << c.h;
    }
}

TEST (RecordPanel, AnInstructionThatNeedsTwoLinesTakesTheirHeightFromTheButton)
{
    // At 200 wide the English instruction does not fit one line at its 11 pixels, which are below
    // the legible size: rather than shrink, it takes two, and the button gives up their height.
    LoggedProcessor logged;
    RecordPanelComponent panel (*logged.processor);
    panel.setBounds (0, 0, 200, 150);
    // The button stays square and keeps its top at 22 but ends up narrower than the 108 it gets at
    // 220 wide.
    const auto button = panel.getButtonBounds();
    EXPECT_LT (button.getWidth(), 108.0f);
    EXPECT_FLOAT_EQ (button.getY(), 22.0f) << "the top stays where the layout puts it";
    EXPECT_FLOAT_EQ (button.getWidth(), button.getHeight());

    // The recorder captures the FittedText draws made while it exists; the snapshot forces a
    // paint, and the instruction's lines are picked out by their requested text.
    FittedText::Recorder recorder;
    panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    std::vector<FittedText::Drawn> instruction;
    for (auto& d : recorder.getDrawn())
        if (d.requested == getLanguageText (24))
            instruction.push_back (d);
    // Exactly two draws of the same requested text means the instruction was split over two lines.
    ASSERT_EQ (instruction.size(), 2u);
    for (auto& line : instruction)
    {
        // Each line keeps its 11-pixel design height rather than being shrunk, and its ink lies
        // between the button's bottom and the panel's 150-pixel foot.
        EXPECT_FLOAT_EQ (line.fitted.designHeight, 11.0f) << line.fitted.shown;
        EXPECT_GE (line.ink.getY(), button.getBottom()) << line.fitted.shown;
        EXPECT_LE (line.ink.getBottom(), 150.0f) << line.fitted.shown;
    }
}

TEST (RecordPanel, TheButtonArmsAndCancelsAndTheRestOfThePanelDoesNothing)
{
    LoggedProcessor logged;
    auto& processor = *logged.processor;
    RecordPanelComponent panel (processor);
    panel.setBounds (0, 0, 200, 150);
    gui::ShownWindow shown (panel);
    gui::Mouse mouse (panel);
    gui::SnapshotOnFailure guard (panel, "record");
    const auto button = panel.getButtonBounds();
    const auto centre = button.getCentre();
    // Samples the button's centre from a new snapshot on each call, so the dot's colour reflects
    // the current state.
    const auto dotColour = [&] { return gui::pixelAt (gui::snapshot (panel), (int) centre.x, (int) centre.y); };

    EXPECT_TRUE (gui::isNear (dotColour(), juce::Colour (0xffef4444), 12)) << gui::describe (dotColour());

    // The point (3, 140) lies outside the button bounds, so arming must stay off.
    mouse.click (panel, { 3.0f, 140.0f });   // beside the button
    mouse.advance (1000);
    EXPECT_FALSE (processor.recordArmed.load());

    mouse.click (panel, centre);
    mouse.advance (1000);
    EXPECT_TRUE (processor.recordArmed.load());
    EXPECT_TRUE (gui::isNear (dotColour(), juce::Colour (0xffffd700), 12)) << gui::describe (dotColour());

    // The button square's far edges are outside it.
    mouse.click (panel, { button.getRight(), centre.y });
    mouse.advance (1000);
    // Arming is still on, which proves the edge click missed the button.
    EXPECT_TRUE (processor.recordArmed.load());

    mouse.click (panel, centre);
    mouse.advance (1000);
    // Clicking while armed but before any input cancels the arm, and no take starts.
    EXPECT_FALSE (processor.recordArmed.load());
    EXPECT_FALSE (processor.recording.load());
}

TEST (RecordPanel, ATakeShowsItsCountdownAndStopsFromTheButton)
{
    LoggedProcessor logged;
    auto& processor = *logged.processor;
    RecordPanelComponent panel (processor);
    panel.setBounds (0, 0, 200, 150);
    gui::ShownWindow shown (panel);
    gui::Mouse mouse (panel);

    mouse.click (panel, panel.getButtonBounds().getCentre());
    mouse.advance (1000);
    logged.play (7.6, 0.3f);
    ASSERT_TRUE (gui::pumpUntil ([&] { return processor.recording.load(); }));

    // While the take runs, the seconds left format as "12s", and a value under one second such as
    // 0.4 shows as "0s".
    EXPECT_EQ (RecordPanelComponent::formatSecondsLeft (processor.getRecordingSecondsLeft()), "12s");
    EXPECT_EQ (RecordPanelComponent::formatSecondsLeft (0.4f), "0s");
    EXPECT_NEAR (processor.getRecordingProgress(), 0.38f, 0.01f);

    mouse.click (panel, panel.getButtonBounds().getCentre());
    // The stop takes effect within the click itself, with no pumping; the match is reported later
    // through takeReports.
    EXPECT_FALSE (processor.recording.load());
    ASSERT_TRUE (gui::pumpUntil ([&] { return logged.takeReports > 0; }, 60000)) << logged.typesText();
    EXPECT_EQ (processor.sourceProfile.name, "Live Recording");
}

TEST (RecordPanel, TheCompactFormCarriesTheInstructionInItsTooltip)
{
    LoggedProcessor logged;
    auto& processor = *logged.processor;
    RecordPanelComponent panel (processor);
    panel.setBounds (0, 0, 200, 150);

    // In the normal form the tooltip is empty whether idle or armed. Only the compact form carries
    // text, and that text follows the arm state: language text 23 when armed, 24 after stopping.
    EXPECT_EQ (panel.tooltipForState(), juce::String());
    processor.armRecording();
    EXPECT_EQ (panel.tooltipForState(), juce::String());

    panel.setCompact (true);
    EXPECT_EQ (panel.tooltipForState(), getLanguageText (23));
    processor.stopRecording();
    EXPECT_EQ (panel.tooltipForState(), getLanguageText (24));
    // tooltipForState only computes the text; updateTooltip is what sets it, and getTooltip reads
    // it back.
    panel.updateTooltip();
    EXPECT_EQ (panel.getTooltip(), getLanguageText (24));
}

//==============================================================================
TEST (InputMeter, RisesAtOnceFallsByATenthAndThePeakHalfADecibelPerTick)
{
    std::atomic<float> input { -60.0f };
    InputLevelMeter meter (input);

    // A rise is taken at once, so level and peak both jump to -10.
    meter.advance (-10.0f);
    EXPECT_FLOAT_EQ (meter.getLevel(), -10.0f);
    EXPECT_FLOAT_EQ (meter.getPeak(), -10.0f);

    meter.advance (-60.0f);
    // A fall moves the level a tenth of the gap: -10 + 0.1 × (-60 - -10) = -15. The peak drops by
    // 0.5 dB in the same tick.
    EXPECT_FLOAT_EQ (meter.getLevel(), -15.0f);
    EXPECT_FLOAT_EQ (meter.getPeak(), -10.5f);

    // Thirty falls of 0.5 take the peak from -10 to -25. The level is by then near -57.9, since 50
    // × 0.9^30 is about 2.1, so the peak's linear fall is what sets it.
    for (int i = 0; i < 29; ++i)
        meter.advance (-60.0f);
    EXPECT_NEAR (meter.getPeak(), -25.0f, 1.0e-4f);   // about 15 dB a second at 33 ms

    // A NaN input must leave the level finite rather than spreading into later ticks.
    meter.advance (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isfinite (meter.getLevel()));
}

TEST (InputMeter, ColourStepsAtTheirEdgesAndOnScreen)
{
    struct Case { float db; juce::uint32 colour; };
    // Each edge belongs to the band below it: -2.9 is in the top band, while -3.0 already takes
    // the next colour. The same holds at -6 and at -12.
    const Case cases[] = {
        { -2.9f, 0xffef4444 }, { -3.0f, 0xffff6b35 }, { -5.9f, 0xffff6b35 }, { -6.0f, 0xffffd700 },
        { -11.9f, 0xffffd700 }, { -12.0f, 0xff10ea67 }, { -40.0f, 0xff10ea67 },
    };

    std::atomic<float> input { -60.0f };
    for (const auto& c : cases)
    {
        EXPECT_EQ (InputLevelMeter::barColourFor (c.db).getARGB(), c.colour) << c.db;

        // A fresh meter for each case lets the instant rise set its level to exactly c.db.
        InputLevelMeter meter (input);
        meter.setBounds (0, 0, 16, 120);
        meter.advance (c.db);
        const auto image = gui::snapshot (meter);
        // The pixel at (8, 117) is the bottom centre of the 16 by 120 meter. The bar is expected
        // to cover it even at -40 dB.
        EXPECT_TRUE (gui::isNear (gui::pixelAt (image, 8, 117), juce::Colour (c.colour), 10))
            << c.db << " dB drew " << gui::describe (gui::pixelAt (image, 8, 117));
    }
}

//==============================================================================
TEST (AboutBox, ShowsLogoAndVersionAndClosesOnAClick)
{
    setLanguage ("English");
    // The version line joins a fixed prefix, language text 163 and the version number; the second
    // check pins its English form.
    EXPECT_EQ (AboutDialog::versionLine(), "VST Plugin " + getLanguageText (163) + " 3.1.6");
    EXPECT_EQ (AboutDialog::versionLine(), "VST Plugin Version 3.1.6");
    // For a 360-wide box the logo gets a 15-pixel margin on each side, since 360 - 30 = 330, and a
    // height of 35.
    EXPECT_EQ (AboutDialog::logoBounds (360), juce::Rectangle<int> (15, 15, 330, 35));

    AboutDialog about;
    // The box starts 420 wide, and the test then resizes it to 360 square.
    EXPECT_EQ (about.getBounds().getWidth(), 420);
    about.setBounds (0, 0, 360, 360);
    ASSERT_TRUE (about.hasLogo());
    gui::SnapshotOnFailure guard (about, "about");

    const auto image = gui::snapshot (about);
    const juce::Colour backdrop (0xf5101820);
    // The middle of the box is the backdrop; the logo's strip differs from it.
    EXPECT_TRUE (gui::isNear (gui::averageColour (image, { 40, 200, 280, 60 }), backdrop.withAlpha (1.0f), 24));
    // Under 95 percent of the logo area may match the backdrop within 6, so something visibly
    // different is drawn there.
    EXPECT_LT (gui::fractionNear (image, AboutDialog::logoBounds (360), backdrop.withAlpha (1.0f), 6), 0.95);

    int closes = 0;
    about.onClose = [&] { ++closes; };
    gui::ShownWindow shown (about);
    gui::Mouse mouse (about);
    // A click far from the logo still closes the box, and onClose fires exactly once.
    mouse.click (about, { 300.0f, 300.0f });
    EXPECT_EQ (closes, 1);
}
