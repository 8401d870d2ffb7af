// The interactive tour: its step table, page parsing and column split, pages fetched per language
// (a failed page shows the failure texts and is not fetched again in that language), navigation
// to Finish or Skip storing the completion mark, the tour over the real editor content, and pages
// as large as the service may send shown cut to what the box shows, at once.
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LongTexts.h"
#include "tests/vocal_editor/EditorTestHelpers.h"
#include "tests/vocal_services/ServiceTestSupport.h"
#include "vocal/processor/language/LanguageSettings.h"
#include "vocal/editor/OutsideText.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/services/ui/InteractiveTutorial.h"

namespace gui = veltrane::test::gui;
using melisorn::InteractiveTutorial;
using melisorn::TutorialStep;
using melisorn::test::answer;
using melisorn::test::LocalService;

namespace
{
// Every manual page is routed under this prefix, followed by a language prefix ("vi-" or "en-")
// and the step's ini name, as the routes below build it.
const std::string manual = "/dadazivo/usermanual/PellarinVocal/";

// Reports the completion mark: false when the settings cannot be opened or the key is absent,
// since the default passed is false.
bool completionStored()
{
    auto settings = LanguageSettings::open();
    return settings != nullptr && settings->getBoolValue (InteractiveTutorial::completionKey, false);
}

/** Waits until the current step's page of the tour language has been delivered. */
bool waitForCurrentPage (InteractiveTutorial& tutorial)
{
    // Keeps pumping until the current step's page has arrived; a missing step (index below zero)
    // counts as not yet, so it is never used to index the table.
    return gui::pumpUntil ([&]
    {
        const auto index = tutorial.currentStepIndex();
        // The loaded flags are indexed by the language value, so a page delivered for the other
        // language does not satisfy the wait.
        return index >= 0 && tutorial.steps[(size_t) index].loaded[(size_t) tutorial.getLanguage()];
    });
}
} // namespace

// Pins the tour order, each step's target ids and popup side; steps with no target use side 0, and
// the editor test below shows side 1 placing the popup below its targets and side 2 above them.
TEST (Tutorial, StepTableInTourOrder)
{
    struct Row
    {
        const char* ini;
        juce::StringArray targets;
        int side;
    };
    // Fifteen rows, matching the fifteen steps the later tests expect from start() and the Finish
    // button.
    const Row table[] = {
        { "welcome.ini", {}, 0 },
        { "pro_step_1.ini", { "referencePanel" }, 1 },
        { "pro_step_2.ini", { "sourceDropZone", "recordPanel" }, 1 },
        { "pro_step_3.ini", { "reverbPanel" }, 2 },
        { "pro_step_4.ini", { "reverbPanel" }, 2 },
        { "pro_step_5.ini", {}, 0 },
        { "advanced_intro.ini", {}, 0 },
        { "advanced_expand.ini", { "expandButton" }, 1 },
        { "advanced_control.ini", { "controlPanel" }, 1 },
        { "advanced_noisegate.ini", { "noiseGatePanel" }, 1 },
        { "advanced_eq.ini", { "eqPanel" }, 2 },
        { "advanced_deesser.ini", { "deEsserPanel" }, 2 },
        { "advanced_compressor.ini", { "compressorPanel" }, 2 },
        { "advanced_reverb.ini", { "reverbPanel" }, 2 },
        { "advanced_complete.ini", {}, 0 },
    };

    const auto steps = InteractiveTutorial::buildSteps();
    ASSERT_EQ (steps.size(), std::size (table));
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (steps[i].iniName, table[i].ini);
        EXPECT_EQ (steps[i].targetIds, table[i].targets);
        EXPECT_EQ (steps[i].popupSide, table[i].side);
        // A fresh table has no page loaded in either language slot.
        EXPECT_FALSE (steps[i].loaded[0] || steps[i].loaded[1]);
    }
}

// Keys match in any letter case, ':' or '=' separates, a repeated key keeps its last value, and
// lines that are comments, have an empty key or have no separator are ignored.
TEST (Tutorial, PagesParseWithEitherSeparator)
{
    struct Case
    {
        const char* page;
        const char* title;
        const char* description;
        const char* action;
    };
    // In the fifth case the quoted title is replaced by the later "title = Later" line, so the
    // quotes are never seen in the result.
    const Case cases[] = {
        { "Title: Welcome\ndescription = Hello\naction=Click", "Welcome", "Hello", "Click" },
        { "TITLE = a: b\nDescription: x = y", "a: b", "x = y", "" },              // the first separator splits
        { "description = one\\ntwo", "", "one\ntwo", "" },
        { "description = one\\n\\ntwo", "", "one\nntwo", "" },                    // a doubled pair leaves an n
        { "title = \"Quoted\"\n; note = x\n: empty key\nnoise\ntitle = Later", "Later", "", "" },
        { "\r\n  action :  Go  \r\n", "", "", "Go" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.page);
        TutorialStep step;
        step.title[TutorialStep::english] = "untouched";
        // Parsing into the Vietnamese slot writes index 0 and leaves the English slot, index 1, as
        // it was.
        melisorn::parseTutorialStep (step, c.page, TutorialStep::vietnamese);
        EXPECT_EQ (step.title[0], juce::String::fromUTF8 (c.title));
        EXPECT_EQ (step.description[0], juce::String::fromUTF8 (c.description));
        EXPECT_EQ (step.action[0], juce::String::fromUTF8 (c.action));
        EXPECT_EQ (step.title[1], "untouched");
    }
}

// Pins where a description is cut into left and right columns, and that the break character or the
// space after a sentence end belongs to neither side.
TEST (Tutorial, LongDescriptionsSplitIntoTwoColumns)
{
    const juce::String a (juce::String::repeatedString ("a", 60));
    struct Case
    {
        juce::String text;
        juce::String left, right;
    };
    // The third text is 200 characters with its break at 80, which is 40 %; the fourth is 203 with
    // its break at 20, about 10 %, so its sentence end at 101 is used instead.
    const Case cases[] = {
        { juce::String::repeatedString ("x", 119), juce::String::repeatedString ("x", 119), {} },
        { juce::String::repeatedString ("x", 200), juce::String::repeatedString ("x", 200), {} },   // nowhere to split
        // A line break at 40 % splits there.
        { juce::String::repeatedString ("b", 80) + "\n" + juce::String::repeatedString ("c", 119),
          juce::String::repeatedString ("b", 80), juce::String::repeatedString ("c", 119) },
        // One at 10 % does not: the sentence end near the middle does.
        { juce::String::repeatedString ("d", 20) + "\n" + juce::String::repeatedString ("e", 80) + ". " + juce::String::repeatedString ("f", 100),
          juce::String::repeatedString ("d", 20) + "\n" + juce::String::repeatedString ("e", 80) + ".", juce::String::repeatedString ("f", 100) },
        // Without a sentence end: the first space from the middle on.
        { a + a + " " + a, a + a, a },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.length());
        const auto [left, right] = melisorn::splitDescription (c.text);
        EXPECT_EQ (left, c.left);
        EXPECT_EQ (right, c.right);
    }
}

// One language's page fails and the other succeeds; the failure is shown in place of the page and
// counts as delivered, so it is not requested again.
TEST (Tutorial, AFailedPageShowsTheFailureTextsOnceAndTheOtherLanguageIsFetched)
{
    initLanguageTable();
    LocalService service;
    // A 404 reply with a body that parses like a page: the check below expects the failure texts,
    // never "Not the page".
    veltrane::test::ScriptedResponse errorPage = answer (404, "title = Not the page\ndescription = an error page");
    service.server.route (manual + "vi-welcome.ini", errorPage);
    service.server.route (manual + "en-welcome.ini", answer (200, "Title: Welcome\ndescription = Hi: there\naction = Next"));

    InteractiveTutorial tutorial;
    tutorial.setBounds (0, 0, 1100, 360);
    gui::ShownWindow shown (tutorial);
    // start() shows the tour at its first step and requests that step's page in the tour language,
    // Vietnamese here.
    tutorial.start();

    ASSERT_TRUE (tutorial.isVisible());
    EXPECT_EQ (tutorial.visibleSteps.size(), 15u);
    EXPECT_EQ (tutorial.popup.title, getLanguageText (93));   // the placeholder while it loads

    ASSERT_TRUE (waitForCurrentPage (tutorial));
    // Once the failed page is delivered the title and description come from language texts 94 and
    // 95 and the action stays empty.
    EXPECT_EQ (tutorial.popup.title, getLanguageText (94));
    EXPECT_EQ (tutorial.popup.description, getLanguageText (95));
    EXPECT_EQ (tutorial.popup.action, "");
    EXPECT_EQ (tutorial.popup.stepIndex, 0);
    // The first step has nothing to go back to.
    EXPECT_FALSE (tutorial.popup.backButton.isEnabled());

    // Away and back: the failed page is not asked for again.
    gui::Mouse mouse (tutorial);
    mouse.click (tutorial.popup.nextButton);
    EXPECT_EQ (tutorial.currentIndex, 1);
    // Moves the mouse's clock a second on, so this click is not taken as following the previous
    // one.
    mouse.advance (1000);
    mouse.click (tutorial.popup.backButton);
    EXPECT_EQ (tutorial.currentIndex, 0);
    // Leaving and returning to the welcome step made no second request for the failed page.
    EXPECT_EQ (service.server.requestCount (manual + "vi-welcome.ini"), 1);

    // A press on the switch released outside it changes nothing; a click switches to English.
    mouse.advance (1000);
    mouse.press (tutorial.popup.languageToggle, { 5.0f, 5.0f });
    // Released at x = -40, outside the toggle, so the press is not a click and Vietnamese stays
    // selected.
    mouse.release (tutorial.popup.languageToggle, { -40.0f, 5.0f });
    EXPECT_TRUE (tutorial.popup.languageToggle.viSelected);

    mouse.advance (1000);
    mouse.click (tutorial.popup.languageToggle);
    EXPECT_EQ (tutorial.getLanguage(), TutorialStep::english);
    ASSERT_TRUE (waitForCurrentPage (tutorial));
    EXPECT_EQ (tutorial.popup.title, "Welcome");
    EXPECT_EQ (tutorial.popup.description, "Hi: there");
    EXPECT_EQ (tutorial.popup.action, "Next");
    // The English page arrives with both separators and a colon inside the description kept whole.
    EXPECT_EQ (service.server.requestCount (manual + "en-welcome.ini"), 1);

    mouse.advance (1000);
    mouse.click (tutorial.popup.languageToggle);
    // Switching back shows the kept failure texts at once, with no further request.
    EXPECT_EQ (tutorial.popup.title, getLanguageText (94));
    EXPECT_EQ (service.server.requestCount (manual + "vi-welcome.ini"), 1);
}

// Each ending, Skip at any step or Finish after the last, must write the completion mark, and none
// may be written before.
TEST (Tutorial, FinishAndSkipStoreTheCompletionMark)
{
    initLanguageTable();
    LocalService service;
    // Each page's title is its own ini name, so the title check below tells which step is showing.
    for (const auto& step : InteractiveTutorial::buildSteps())
        service.server.route (manual + "vi-" + step.iniName.toStdString(), answer (200, "title = " + step.iniName.toStdString()));

    struct Case
    {
        const char* what;
        int nextPresses;   // then Skip, unless the tour already ended
    };
    // Fifteen Next presses walk every step, the fifteenth being the press on the last step, which
    // ends the tour without Skip.
    const Case cases[] = { { "skip on the first step", 0 }, { "skip on step 4", 3 }, { "finish after the last step", 15 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Deleting the settings file makes each case start without a mark.
        LanguageSettings::settingsFile().deleteFile();
        ASSERT_FALSE (completionStored());

        InteractiveTutorial tutorial;
        tutorial.setBounds (0, 0, 1100, 360);
        gui::ShownWindow shown (tutorial);
        gui::Mouse mouse (tutorial);
        tutorial.start();

        for (int i = 0; i < c.nextPresses; ++i)
        {
            ASSERT_TRUE (waitForCurrentPage (tutorial));
            EXPECT_EQ (tutorial.popup.title, tutorial.steps[(size_t) i].iniName);
            const auto last = i == 14;
            // The Next button carries a different language text on the last step than on the
            // others.
            EXPECT_EQ (tutorial.popup.nextButton.getButtonText(), getLanguageText (last ? 92 : 90)) << i;
            // stepIndex counts from zero, as the first press shows step 1 of 15.
            EXPECT_EQ (tutorial.popup.stepIndex + 1, i + 1);
            EXPECT_EQ (tutorial.popup.stepCount, 15);
            EXPECT_FALSE (completionStored());
            mouse.advance (1000);
            mouse.click (tutorial.popup.nextButton);
        }

        // Skip is pressed only while the tour is still open; a finished tour has no button to
        // press.
        if (c.nextPresses < 15)
        {
            ASSERT_TRUE (tutorial.isVisible());
            mouse.advance (1000);
            mouse.click (tutorial.popup.skipButton);
        }

        EXPECT_FALSE (tutorial.isVisible());
        // Ending clears the highlight as well as hiding the tour.
        EXPECT_TRUE (tutorial.highlight.targetRects.empty());
        EXPECT_TRUE (completionStored());
    }
}

// Runs the tour over the real editor content, checking highlights, popup placement, click
// pass-through and the switch to the expanded layout.
TEST (Tutorial, StepsOverTheEditorHighlightTheirPanelsAndExpandTheLayout)
{
    initLanguageTable();
    OrbelinProcessor processor;
    veltrane::test::OpenEditor editor (processor);
    auto& content = editor->getContent();
    auto& tutorial = content.tutorial;
    gui::ShownWindow shown (*editor);
    gui::SnapshotOnFailure guard (*editor, "tutorial");
    gui::Mouse mouse (*editor);

    EXPECT_EQ (content.tutorialButton.getBounds(), juce::Rectangle<int> (content.getWidth() - 130, 18, 120, 32));
    mouse.click (content.tutorialButton);
    ASSERT_TRUE (tutorial.isVisible());
    EXPECT_EQ (tutorial.getBounds(), content.getLocalBounds());
    EXPECT_FALSE (content.isExpanded());

    // Step 0: no target, the popup centred and the whole content dimmed.
    EXPECT_TRUE (tutorial.highlight.targetRects.empty());
    // The centred popup is 1000 by 340; in a 1100 by 360 content it sits at (50, 10).
    EXPECT_EQ (tutorial.popup.getBounds(), juce::Rectangle<int> ((content.getWidth() - 1000) / 2, (content.getHeight() - 340) / 2, 1000, 340));

    struct Case
    {
        int position;
        std::vector<juce::Component*> targets;
        bool expands;
    };
    // Positions are step indices: 2 is pro_step_2 with two targets, 3 a reverb step, while 8 and
    // 10 are advanced steps, which switch the content to its expanded layout.
    const Case cases[] = {
        { 2, { &content.dropZone, &content.recordPanel }, false },
        { 3, { &content.reverbPanel }, false },
        { 8, { &content.controlPanel }, true },
        { 10, { &content.eqPanel }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        tutorial.currentIndex = c.position;
        tutorial.showCurrentStep();
        EXPECT_EQ (content.isExpanded(), c.expands);
        ASSERT_EQ (tutorial.highlight.targetRects.size(), c.targets.size());
        juce::Rectangle<int> all;
        for (size_t i = 0; i < c.targets.size(); ++i)
        {
            // Highlight rectangles are each target's bounds converted to the tour's coordinates.
            const auto area = tutorial.getLocalArea (c.targets[i], c.targets[i]->getLocalBounds());
            EXPECT_EQ (tutorial.highlight.targetRects[i], area);
            all = i == 0 ? area : all.getUnion (area);

            // Clicks on a highlighted panel reach it; beside its margin the tour takes them.
            EXPECT_FALSE (tutorial.hitTest (area.getCentreX(), area.getCentreY()));
        }
        // Sixteen pixels right of the union's edge is outside any highlight, so the tour takes the
        // click.
        EXPECT_TRUE (tutorial.hitTest (all.getRight() + 16, all.getCentreY()));

        const auto side = tutorial.steps[(size_t) tutorial.currentStepIndex()].popupSide;
        const auto h = tutorial.popup.getHeight();
        // Below: 15 under the targets unless the popup would overflow, then flush with the bottom;
        // with targets ending at 200, a height of 120 and a tour 360 tall it sits at 215. Above:
        // 15 over the targets, never below 0.
        if (side == 1)
            EXPECT_EQ (tutorial.popup.getY(), all.getBottom() + 15 + h <= tutorial.getHeight() ? all.getBottom() + 15 : tutorial.getHeight() - h);
        else
            EXPECT_EQ (tutorial.popup.getY(), juce::jmax (0, all.getY() - h - 15));
    }

    // The reference panel is hidden in this layout: no highlight, the below-step at the bottom edge.
    content.setExpandedMode (false);
    ASSERT_FALSE (content.referencePanel.isVisible());
    tutorial.currentIndex = 1;
    tutorial.showCurrentStep();
    EXPECT_TRUE (tutorial.highlight.targetRects.empty());
    // With no visible target a below-step falls back to the bottom edge.
    EXPECT_EQ (tutorial.popup.getBottom(), tutorial.getHeight());

    // The tracking follows a target that appears.
    content.referencePanel.setBounds (20, 60, 300, 100);
    content.referencePanel.setVisible (true);
    // The highlight is updated by tracking rather than at once, so the test pumps until the new
    // target shows up.
    EXPECT_TRUE (gui::pumpUntil ([&] { return tutorial.highlight.targetRects.size() == 1; }));

    // A narrower tour keeps the 1000-wide popup centred.
    tutorial.setBounds (0, 0, 900, tutorial.getHeight());
    // (900 - 1000) / 2 = -50: the popup keeps its width and overhangs both sides equally.
    EXPECT_EQ (tutorial.popup.getX(), -50);
}

TEST (Tutorial, PagesOfThirtyThousandCharactersShowTheirStartAtOnce)
{
    using veltrane::test::cjkExtensionB;
    using veltrane::test::distinctCharacters;

    // Two pages (a centred step, then one attached below its panel), each of 30,000 distinct
    // characters no face has: 10,000 in each of its texts.
    struct Page
    {
        juce::String title, description, action;
    };
    // Each page uses 30,000 consecutive characters; the second starts 30,000 further on, so no
    // character repeats between the pages.
    const auto pageFrom = [] (juce::juce_wchar from)
    {
        return Page { distinctCharacters (from, 10000), distinctCharacters (from + 10000, 10000), distinctCharacters (from + 20000, 10000) };
    };
    const Page pages[] = { pageFrom (cjkExtensionB), pageFrom (cjkExtensionB + 30000) };

    initLanguageTable();
    LocalService service;
    for (int i = 0; i < 2; ++i)
    {
        const auto& page = pages[i];
        // Page 0 answers the welcome step, page 1 the first pro step, which is placed below its
        // panel.
        service.server.route (manual + (i == 0 ? "vi-welcome.ini" : "vi-pro_step_1.ini"),
                              answer (200, "title = " + page.title.toStdString() + "\ndescription = " + page.description.toStdString()
                                               + "\naction = " + page.action.toStdString() + "\n"));
    }

    OrbelinProcessor processor;
    veltrane::test::OpenEditor editor (processor);
    auto& content = editor->getContent();
    auto& tutorial = content.tutorial;
    gui::ShownWindow shown (*editor);
    content.startTutorial();

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        const auto& page = pages[i];
        // Setting the index and calling showCurrentStep jumps straight to a step without Next
        // presses.
        tutorial.currentIndex = i;
        tutorial.showCurrentStep();
        gui::snapshot (tutorial.popup); // the placeholder, while the page loads
        ASSERT_TRUE (waitForCurrentPage (tutorial));
        ASSERT_EQ (tutorial.popup.side, i == 0 ? melisorn::TutorialPopupBox::centred : melisorn::TutorialPopupBox::below);

        // The step keeps the page as it came; the box shows each text's start.
        const auto& step = tutorial.steps[(size_t) tutorial.currentStepIndex()];
        // (Compared whole, reported by length: a failure should not print 30,000 characters.)
        EXPECT_TRUE (step.description[TutorialStep::vietnamese] == page.description);
        // The box holds each text cut by OutsideText::bounded, with the title and action using the
        // title limit and the description the page limit.
        EXPECT_TRUE (tutorial.popup.title == OutsideText::bounded (page.title, OutsideText::title)) << tutorial.popup.title.length();
        EXPECT_TRUE (tutorial.popup.description == OutsideText::bounded (page.description, OutsideText::page))
            << tutorial.popup.description.length();
        EXPECT_TRUE (tutorial.popup.action == OutsideText::bounded (page.action, OutsideText::title)) << tutorial.popup.action.length();

        juce::Image image (juce::Image::ARGB, tutorial.popup.getWidth(), tutorial.popup.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Measures only this thread's CPU time, so painting the cut texts is what is held under
        // the limit.
        const auto before = veltrane::test::threadCpuMs();
        tutorial.popup.paintEntireComponent (g, false);
        EXPECT_LT (veltrane::test::threadCpuMs() - before, veltrane::test::longestTextPaintMs);
    }
}
