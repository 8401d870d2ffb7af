// Every text of Quorvane's window fits its box: header, switches, knobs, meters, the three
// read-out cards at their widest values, the status bar and the About box. Its texts are fixed
// and drawn with the framework's default face, whatever language the vocal plug-in speaks.
#include "limiter/PellarinLimiterProcessor.h"
#include "limiter/editor/PellarinLimiterEditor.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/TextFitChecks.h"

#include <gtest/gtest.h>

using veltrane::test::listed;
using veltrane::test::paintRecorded;

TEST (LimiterTextFit, EveryTextFitsItsBoxInEveryState)
{
    PellarinLimiterProcessor processor;
    PellarinLimiterEditor editor (processor);
    auto& content = editor.getContent();

    struct State
    {
        float input, output, reduction, threshold, ceiling;
        bool switchesOn;
    };
    // One display state per row: the three panel read-outs, the knob positions, and both switches
    // set together.
    const State states[] = {
        { -100.0f, -100.0f, 0.0f, 0.0f, 0.0f, false },
        { -59.9f, -48.3f, 23.9f, -24.0f, -12.0f, true },
        { 6.0f, -0.1f, 99.9f, -12.5f, -0.1f, false },
    };

    // Each row is applied to the same editor and checked on its own fresh paint, so no row relies
    // on an earlier row's drawing.
    for (const auto& s : states)
    {
        content.inputPanel->value = s.input;
        content.outputPanel->value = s.output;
        content.grPanel->value = s.reduction;
        content.thresholdKnob.setValue (s.threshold);
        content.ceilingKnob.setValue (s.ceiling);
        content.hotModeToggle.setState (s.switchesOn);
        content.autoGainToggle.setState (s.switchesOn);

        // One recording feeds the fit, overlap and shortening checks, so all three judge the same
        // paint.
        const auto drawing = veltrane::test::paintItems (content);
        const auto& drawn = drawing.texts;
        const auto faults = veltrane::test::textFitFaults (drawn);
        const auto overlaps = veltrane::test::overlapFaults (drawing);
        // Failure messages name the row by its input level, which differs in every row.
        EXPECT_TRUE (overlaps.empty()) << s.input << " dB in" << ":" << listed (overlaps);
        const auto shortened = veltrane::test::shortenedTexts (drawn);
        EXPECT_TRUE (shortened.empty()) << s.input << " dB in" << ":" << listed (shortened);
        EXPECT_TRUE (faults.empty()) << s.input << " dB in:" << listed (faults);
        // A label that is dropped instead of squeezed passes the fit checks, so each fixed label
        // must also appear in every state.
        for (auto* text : { "IN", "OUT", "HOT MODE", "AUTO GAIN", "INPUT", "OUTPUT", "v1.3" })
            EXPECT_TRUE (veltrane::test::wasDrawn (drawn, text)) << text;
    }

    // The About box opens over the last row's state.
    content.openAboutDialog();
    // Text fit is judged on the whole content's paint, but overlaps only on the dialog's own
    // paint.
    const auto faults = veltrane::test::textFitFaults (paintRecorded (content));
    EXPECT_TRUE (faults.empty()) << "About box:" << listed (faults);
    // Stops the test before the dialog is dereferenced if opening left none.
    ASSERT_NE (content.getAboutDialog(), nullptr);
    const auto overlaps = veltrane::test::overlapFaults (veltrane::test::paintItems (*content.getAboutDialog()));
    EXPECT_TRUE (overlaps.empty()) << "About box:" << listed (overlaps);
}
