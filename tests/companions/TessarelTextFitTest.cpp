// Every text of Tessarel's window fits its box: header, switches, knobs, meters, panels and the
// status bar in its longest states, and the About box. Its texts are fixed and drawn with the
// framework's default face, whatever language the vocal plug-in speaks.
#include "beat/TessarelProcessor.h"
#include "beat/editor/TessarelEditor.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/TextFitChecks.h"

#include <gtest/gtest.h>

using veltrane::test::listed;
using veltrane::test::paintRecorded;

TEST (TessarelTextFit, EveryTextFitsItsBoxInEveryState)
{
    // The editor is built on this processor, so the detector and gain fields written below are
    // what its content shows at the next paint.
    TessarelProcessor processor;
    TessarelEditor editor (processor);
    auto& content = editor.getContent();
    // Each state is written straight into the tempo detector's fields, so the status line shows
    // that state without any audio being run.
    auto& d = processor.tempoDetector;
    processor.currentBpm = 128.6f;

    // One row per window state: the fields go to the detector, to the processor's auto gain, or to
    // the content's knobs and switches.
    struct State
    {
        int mode;
        bool locked;
        TempoState state;
        int goodBars, misses;
        float ratio, target;
        bool seeded, autoGainOn;
        float gainDb, duck, width;
        bool switchesOn;
    };
    // The rows mix both tempo modes, locked and unlocked, calibration progress, misses, a seeded
    // target and gain, duck and width values at both ends.
    const State states[] = {
        { TempoDetector::fromDaw, false, TempoState::Locked, 0, 0, 0.0f, 0.0f, false, true, -12.5f, 18.0f, 200.0f, true },
        { TempoDetector::autoDetect, false, TempoState::Calibrating, 3, 0, 0.75f, 0.0f, false, true, 0.0f, 0.0f, 0.0f, false },
        { TempoDetector::autoDetect, false, TempoState::Locked, 4, 12, 0.99f, 0.0f, false, false, 0.0f, 7.5f, 100.0f, true },
        { TempoDetector::autoDetect, false, TempoState::Accumulating, 0, 0, 0.0f, 148.0f, true, true, 24.0f, 12.3f, 155.0f, false },
        { TempoDetector::autoDetect, true, TempoState::Locked, 4, 0, 1.0f, 0.0f, false, true, 0.2f, 18.0f, 200.0f, true },
    };

    for (const auto& s : states)
    {
        d.mode = s.mode;
        d.lockIndicator = s.locked;
        d.state = s.state;
        d.calibGoodBars = s.goodBars;
        d.missCount = s.misses;
        d.barRatioHistory[0] = s.ratio;
        // A ratio above zero becomes the one entry of the history; a zero ratio leaves it empty.
        // For example, 0.75 gives a count of 1, and 0.0 gives 0.
        d.barRatioCount = s.ratio > 0.0f ? 1 : 0;
        d.targetBpm = s.target;
        d.seeded = s.seeded;
        processor.autoGainOn = s.autoGainOn;
        processor.autoGainDb = s.gainDb;
        content.duckAmountKnob.setValue (s.duck);
        content.widthKnob.setValue (s.width);
        content.duckerToggle.setState (s.switchesOn);
        content.imagerToggle.setState (s.switchesOn);
        // One flag sets all three switches, so each row has them either all on or all off.
        content.tempoModeToggle.position = s.switchesOn ? 1 : 0;

        // One paint of the content feeds all three checks: text fit, overlaps and shortened texts.
        const auto drawing = veltrane::test::paintItems (content);
        const auto& drawn = drawing.texts;
        const auto faults = veltrane::test::textFitFaults (drawn);
        const auto overlaps = veltrane::test::overlapFaults (drawing);
        // Every message starts with the status line's text, which tells which row failed.
        EXPECT_TRUE (overlaps.empty()) << content.getTempoStatusLine().text << ":" << listed (overlaps);
        const auto shortened = veltrane::test::shortenedTexts (drawn);
        EXPECT_TRUE (shortened.empty()) << content.getTempoStatusLine().text << ":" << listed (shortened);
        EXPECT_TRUE (faults.empty()) << content.getTempoStatusLine().text << ":" << listed (faults);
        // Besides fitting, these fixed labels must be drawn at all in every state.
        for (auto* text : { "IN", "OUT", "DUCKER", "IMAGER", "DUCK AMOUNT", "STEREO WIDTH", "v4.0.0" })
            EXPECT_TRUE (veltrane::test::wasDrawn (drawn, text)) << text;
    }

    // The About box opens over the last row's state.
    content.openAboutDialog();
    const auto faults = veltrane::test::textFitFaults (paintRecorded (content));
    EXPECT_TRUE (faults.empty()) << "About box:" << listed (faults);
    // This ASSERT stops the test before a null dialog would be dereferenced below.
    ASSERT_NE (content.getAboutDialog(), nullptr);
    const auto overlaps = veltrane::test::overlapFaults (veltrane::test::paintItems (*content.getAboutDialog()));
    EXPECT_TRUE (overlaps.empty()) << "About box:" << listed (overlaps);
}
