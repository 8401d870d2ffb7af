// Every text of the vocal editor fits its box in all 24 languages, in the normal, expanded and
// mini layouts (measured with the face each text is drawn with, which has all its glyphs), no two
// drawn things of a layout meet, and the texts that come from the language table change at once
// when the language does.
#include "tests/support/DrawnItems.h"
#include "tests/support/TextFitChecks.h"
#include "tests/vocal_editor/EditorTestHelpers.h"
#include "vocal/processor/language/LanguageComboBox.h"
#include "vocal/processor/language/LanguageListeners.h"
#include "vocal/processor/language/LanguageTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
using namespace veltrane::test;

void switchLanguage (const juce::String& englishName)
{
    // As the selector does it, without storing the choice.
    ASSERT_TRUE (setLanguage (englishName));
    ASSERT_EQ (currentLanguage(), englishName);
    notifyLanguageListeners();
}

/** Paints the component and returns what it drew; keeps the picture when VELTRANE_KEEP_SNAPSHOTS
    is set and a name is given, to look at a language by eye. */
std::vector<FittedText::Drawn> paintAndRecord (juce::Component& component, const juce::String& keepAs = {})
{
    FittedText::Recorder recorder;
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    if (keepAs.isNotEmpty() && std::getenv ("VELTRANE_KEEP_SNAPSHOTS") != nullptr)
        gui::savePng (image, gui::artifactFolder().getChildFile ("text-fit-" + keepAs + ".png"));
    return recorder.getDrawn();
}

std::string firstFaults (const std::vector<std::string>& faults, size_t limit = 8)
{
    std::string text;
    for (size_t i = 0; i < faults.size() && i < limit; ++i)
        text += "\n  " + faults[i];
    if (faults.size() > limit)
        text += "\n  ... and " + std::to_string (faults.size() - limit) + " more";
    return text;
}

class EditorTextFit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initLanguageTable();
        original = currentLanguage();
    }

    void TearDown() override
    {
        setLanguage (original);
        notifyLanguageListeners();
    }

    juce::String original;
};

enum class Layout { normal, expanded, mini };

const char* nameOf (Layout layout)
{
    return layout == Layout::normal ? "normal" : layout == Layout::expanded ? "expanded" : "mini";
}

void showLayout (ScalableContent& content, Layout layout)
{
    content.setMiniMode (false);
    content.setExpandedMode (layout == Layout::expanded);
    content.setMiniMode (layout == Layout::mini);
}

/** Calls `check` with each language switched on and each layout shown. */
void forEachLanguageAndLayout (ScalableContent& content, const std::function<void (const juce::String&, Layout)>& check)
{
    for (const auto& language : getLanguageEntries())
    {
        switchLanguage (language.englishName);
        for (auto layout : { Layout::normal, Layout::expanded, Layout::mini })
        {
            showLayout (content, layout);
            content.refreshFromProcessor();
            check (language.englishName, layout);
        }
    }
}
} // namespace

TEST_F (EditorTextFit, EveryTextFitsItsBoxInEveryLanguageAndLayout)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    gui::SnapshotOnFailure keep (content, "text-fit");

    for (const auto& language : getLanguageEntries())
    {
        switchLanguage (language.englishName);
        for (auto layout : { Layout::normal, Layout::expanded, Layout::mini })
        {
            showLayout (content, layout);
            content.refreshFromProcessor();
            const auto drawn = paintAndRecord (content, language.englishName + "-" + nameOf (layout));
            const auto faults = textFitFaults (drawn);
            if (std::getenv ("VELTRANE_LIST_SHORTENED") != nullptr)
                for (auto& d : drawn)
                    if (d.fitted.text != d.requested)
                        std::cout << language.englishName << " " << nameOf (layout) << ": " << describeDrawn (d) << "\n";
            EXPECT_TRUE (faults.empty()) << language.englishName << ", " << nameOf (layout) << " layout:" << firstFaults (faults);

            // The texts named in the complaint, so that the check cannot pass by drawing nothing.
            if (layout != Layout::mini)
            {
                for (auto message : { 192, 118, 119, 165, 166, 112, 113, 117, 124, 24 })
                    EXPECT_TRUE (wasDrawn (drawn, getLanguageText (message)))
                        << language.englishName << ", " << nameOf (layout) << ": message " << message << " not drawn";
                EXPECT_TRUE (wasDrawn (drawn, processor.getStatusText())) << language.englishName;
            }
            if (layout == Layout::expanded)
            {
                EXPECT_TRUE (wasDrawn (drawn, "20k")) << language.englishName;
                EXPECT_TRUE (wasDrawn (drawn, getLanguageText (115))) << language.englishName;
                EXPECT_TRUE (wasDrawn (drawn, getLanguageText (109))) << language.englishName;
                EXPECT_TRUE (wasDrawn (drawn, "NOISE GATE")) << language.englishName;
            }
            if (layout == Layout::mini)
            {
                EXPECT_TRUE (wasDrawn (drawn, "SAVE")) << language.englishName;
                EXPECT_TRUE (wasDrawn (drawn, "-- Melisorn Preset --")) << language.englishName;
                // The two DJ triggers carry their captions: the tape stop and the chosen effect.
                EXPECT_TRUE (wasDrawn (drawn, "TAPE STOP")) << language.englishName;
                EXPECT_TRUE (wasDrawn (drawn, content.djFxEffectButton.getCaption())) << language.englishName;
            }
        }

        // The About box over the window. It is opaque, so the window's own texts under it are
        // cut by it as they should be: only the box's texts are looked at here (the window's are
        // looked at in every layout above).
        editor->openAboutDialog();
        ASSERT_NE (editor->getAboutDialog(), nullptr);
        const auto drawn = paintAndRecord (*editor->getAboutDialog());
        const auto faults = textFitFaults (drawn);
        EXPECT_TRUE (faults.empty()) << language.englishName << ", About box:" << firstFaults (faults);
        EXPECT_TRUE (wasDrawn (drawn, getLanguageText (177))) << language.englishName;
        const auto overlaps = overlapFaults (paintItems (*editor->getAboutDialog()));
        EXPECT_TRUE (overlaps.empty()) << language.englishName << ", About box:" << firstFaults (overlaps);
        editor->closeAboutDialog();
    }
}

TEST_F (EditorTextFit, NoTwoDrawnThingsMeetInEveryLanguageAndLayout)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    gui::SnapshotOnFailure keep (content, "text-overlap");

    const auto check = [&] (const juce::String& language, Layout layout, const juce::String& mustShow)
    {
        const auto drawing = paintItems (content);
        EXPECT_TRUE (wasDrawn (drawing.texts, mustShow)) << language << ", " << nameOf (layout) << ": " << mustShow;
        const auto faults = overlapFaults (drawing);
        EXPECT_TRUE (faults.empty()) << language << ", " << nameOf (layout) << " layout:" << firstFaults (faults);
    };

    forEachLanguageAndLayout (content, [&] (const juce::String& language, Layout layout)
    {
        check (language, layout, layout == Layout::mini ? juce::String ("TAPE STOP") : getLanguageText (124));
    });

    // On a mono track the reverb panel shows its warning along its bottom edge.
    processor.setPlayConfigDetails (1, 1, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);   // as a host activates the instance on its new layout
    forEachLanguageAndLayout (content, [&] (const juce::String& language, Layout layout)
    {
        if (layout != Layout::mini)
            check (language, layout, getLanguageText (65));
    });
}

TEST_F (EditorTextFit, NoTextIsShortenedInTheNormalAndExpandedLayouts)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();

    forEachLanguageAndLayout (content, [&] (const juce::String& language, Layout layout)
    {
        if (layout == Layout::mini)
            return; // the small window may shorten where it must
        const auto shortened = shortenedTexts (paintRecorded (content));
        EXPECT_TRUE (shortened.empty()) << language << ", " << nameOf (layout) << " layout:" << firstFaults (shortened);
    });
}

TEST_F (EditorTextFit, StatusAndRecordTextsFitInEveryLanguage)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    showLayout (content, Layout::normal);
    content.dropZone.setFileInfo ("Lead vocal, second verse, take 12 (final mix for the chorus).wav", true);
    content.dropZone.setLoudness (-31.27f, -12.04f);

    for (const auto& language : getLanguageEntries())
    {
        switchLanguage (language.englishName);

        // Every status the processor shows, on the status bar of the normal layout.
        for (int message = 1; message <= 18; ++message)
        {
            processor.setStatusMessage (3, message);
            content.refreshFromProcessor();
            const auto faults = textFitFaults (paintAndRecord (content.statusBar));
            EXPECT_TRUE (faults.empty()) << language.englishName << ", status " << message << ":" << firstFaults (faults);
        }

        // The armed instruction line and a dropped vocal's name and levels.
        processor.recordArmed.store (true);
        auto faults = textFitFaults (paintAndRecord (content.recordPanel));
        processor.recordArmed.store (false);
        for (auto& fault : textFitFaults (paintAndRecord (content.dropZone)))
            faults.push_back (fault);
        EXPECT_TRUE (faults.empty()) << language.englishName << ":" << firstFaults (faults);
    }
}

TEST_F (EditorTextFit, SwitchingTheLanguageChangesStatusAndPlaceholdersAtOnce)
{
    switchLanguage ("English");
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    content.refreshFromProcessor();

    processor.setStatusMessage (3, 3);   // "Pellarin Vocal is ready!"
    content.refreshFromProcessor();
    ASSERT_EQ (content.statusBar.getStatusText(), getLanguageText (3));
    ASSERT_EQ (content.reverbPanel.presetCombo.getTextWhenNothingSelected(), getLanguageText (62));

    for (const auto* language : { "German", "Vietnamese", "Japanese" })
    {
        // Through the selector, as a user switches; no tick runs in between.
        content.languageSelector.setSelectedId (languageSelectorIdFor (language), juce::sendNotificationSync);
        ASSERT_EQ (currentLanguage(), juce::String (language));

        EXPECT_EQ (content.statusBar.getStatusText(), getLanguageText (3)) << language;
        EXPECT_EQ (processor.getStatusText(), getLanguageText (3)) << language;
        EXPECT_EQ (content.reverbPanel.presetCombo.getTextWhenNothingSelected(), getLanguageText (62)) << language;
        EXPECT_EQ (content.dropZone.getTitle(), getLanguageText (118)) << language;

        // Texts read while painting show the new language in the next paint.
        const auto drawn = paintAndRecord (content);
        EXPECT_TRUE (wasDrawn (drawn, getLanguageText (3))) << language;
        EXPECT_TRUE (wasDrawn (drawn, getLanguageText (192))) << language;
    }

    // A status with a number behind the message keeps it in the new language.
    processor.setStatusMessage (5, 16, " 20s");
    content.refreshFromProcessor();
    switchLanguage ("English");
    EXPECT_EQ (content.statusBar.getStatusText(), "Recording... 20s");

    // A status of its own (a file name) stays as it is.
    processor.setStatus (0, "Reference: take.wav");
    switchLanguage ("German");
    EXPECT_EQ (content.statusBar.getStatusText(), "Reference: take.wav");
}

TEST_F (EditorTextFit, TheSavePresetWindowSpeaksOneLanguageInEveryInterfaceLanguage)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    gui::ShownWindow shown (*editor);   // the window is a desktop window of its own
    auto& panel = editor->getContent().controlPanel;

    // The language tables hold none of its texts but "OK": the whole window stays English, never
    // a translated button beside English ones.
    for (const auto& language : getLanguageEntries())
    {
        switchLanguage (language.englishName);
        panel.showSavePresetDialog();
        auto* dialog = panel.getSaveDialog();
        ASSERT_NE (dialog, nullptr);
        juce::StringArray buttonTexts;
        for (auto* child : dialog->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttonTexts.add (button->getButtonText());
        EXPECT_EQ (buttonTexts, juce::StringArray ({ "Save", "Cancel" })) << language.englishName;
        // The title and the prompt, as the window describes itself.
        EXPECT_EQ (dialog->getDescription(), "Save Preset. Enter preset name:") << language.englishName;
        // Drawn with the editor's look (the window's own keeps its icon in place), whose fonts are
        // the language's face: a name typed in the language's script shows.
        EXPECT_NE (dynamic_cast<MelisornLook*> (&dialog->getLookAndFeel()), nullptr) << language.englishName;
        EXPECT_EQ (dialog->getLookAndFeel().getAlertWindowMessageFont().getTypefaceName(),
                   MelisornLook::font (15.0f, false).getTypefaceName()) << language.englishName;
        dialog->exitModalState (0);
        veltrane::test::gui::pumpUntil ([&] { return panel.getSaveDialog() == nullptr; });
    }
}

TEST (FittedText, ShrinksToTheFloorBeforeItShortens)
{
    const juce::Font font (20.0f, juce::Font::bold);
    const auto text = juce::String ("A caption that is far too long for its box");
    const auto fullWidth = FittedText::measure (text, font);

    // Fits: unchanged.
    auto fit = FittedText::fit (text, font, { 0.0f, 0.0f, fullWidth + 1.0f, 30.0f });
    EXPECT_EQ (fit.text, text);
    EXPECT_FLOAT_EQ (fit.font.getHeight(), 20.0f);

    // A little too wide: a smaller font, the whole text.
    fit = FittedText::fit (text, font, { 0.0f, 0.0f, fullWidth * 0.8f, 30.0f });
    EXPECT_EQ (fit.text, text);
    EXPECT_LT (fit.font.getHeight(), 20.0f);
    EXPECT_GE (fit.font.getHeight(), FittedText::floorFor (20.0f));
    EXPECT_LE (FittedText::measure (fit.text, fit.font), fullWidth * 0.8f);

    // Far too wide: the floor, then "..." behind the longest start that fits.
    const auto narrow = fullWidth * 0.3f;
    fit = FittedText::fit (text, font, { 0.0f, 0.0f, narrow, 30.0f });
    EXPECT_FLOAT_EQ (fit.font.getHeight(), FittedText::floorFor (20.0f));
    EXPECT_TRUE (fit.text.endsWith ("...")) << fit.text;
    EXPECT_TRUE (text.startsWith (fit.text.dropLastCharacters (3))) << fit.text;
    EXPECT_LE (FittedText::measure (fit.text, fit.font), narrow);

    // A box lower than the font: the font follows the box.
    fit = FittedText::fit ("OK", font, { 0.0f, 0.0f, 200.0f, 14.0f });
    EXPECT_FLOAT_EQ (fit.font.getHeight(), 14.0f);

    // No room: nothing.
    EXPECT_TRUE (FittedText::fit (text, font, { 0.0f, 0.0f, 0.0f, 30.0f }).text.isEmpty());

    // Never ends between a letter and its mark (Vietnamese "ế" written as e + two marks).
    const auto marked = juce::String::fromUTF8 ("Hu\xe1\xbb\xb7 be\xcc\x82\xcc\x81 be\xcc\x82\xcc\x81 be\xcc\x82\xcc\x81");
    for (float w = 10.0f; w < 120.0f; w += 1.0f)
    {
        const auto shortText = FittedText::fit (marked, juce::Font (16.0f), { 0.0f, 0.0f, w, 20.0f }).text;
        const auto start = shortText.endsWith ("...") ? shortText.dropLastCharacters (3) : shortText;
        if (start.isNotEmpty() && start.length() < marked.length())
        {
            EXPECT_NE (marked[start.length()], (juce::juce_wchar) 0x0302) << w;
            EXPECT_NE (marked[start.length()], (juce::juce_wchar) 0x0301) << w;
        }
    }
}

TEST (FittedText, TakesASecondLineWhereTheBoxIsTallEnoughAndItHelps)
{
    // Large enough that two lines in a 30-pixel box stay above the legible size.
    const juce::Font font (16.0f);
    const auto text = juce::String ("Press the record button and sing for up to twenty seconds");
    const auto fullWidth = FittedText::measure (text, font);
    const auto floor = FittedText::floorFor (16.0f);

    // Far too wide for one line: two lines in a box tall enough for them, each within the width,
    // together the whole text.
    const juce::Rectangle<float> tall (0.0f, 0.0f, fullWidth * 0.45f, 30.0f);
    auto lines = FittedText::fitLines (text, font, tall, floor, 2);
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_EQ (lines[0].shown + " " + lines[1].shown, text);
    // Broken near the middle, not with a word or two left for the second line.
    const auto first = FittedText::measure (lines[0].text, lines[0].font), second = FittedText::measure (lines[1].text, lines[1].font);
    EXPECT_GT (juce::jmin (first, second), 0.35f * (first + second)) << lines[0].shown << " / " << lines[1].shown;
    for (auto& line : lines)
    {
        EXPECT_LE (FittedText::measure (line.text, line.font), tall.getWidth());
        EXPECT_GE (line.designHeight, floor);
        EXPECT_FLOAT_EQ (line.designHeight, lines[0].designHeight);
    }

    // A box too low for two lines: one shortened line.
    lines = FittedText::fitLines (text, font, tall.withHeight (14.0f), floor, 2);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_TRUE (lines[0].shown.endsWith ("..."));

    // A text that fits at its size, or one without spaces, stays on one line.
    EXPECT_EQ (FittedText::fitLines ("Sing", font, tall, floor, 2).size(), 1u);
    EXPECT_EQ (FittedText::fitLines (text.removeCharacters (" "), font, tall, floor, 2).size(), 1u);

    // Two lines only where they buy a pixel: slightly too wide shrinks a little instead.
    lines = FittedText::fitLines (text, font, { 0.0f, 0.0f, fullWidth * 0.95f, 30.0f }, floor, 2);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].shown, text);
}

TEST (FittedText, NeverShrinksBelowTheLegibleSize)
{
    const FittedText::Face face (juce::Font ("DejaVu Sans", 15.0f, juce::Font::bold));
    const auto legible = FittedText::legibleHeight (face);
    // The letters at that height are the legible letter height: a capital H of the face.
    EXPECT_NEAR (legible * GlyphCoverage::capitalHeight (face.font), FittedText::legibleLetterHeight, 0.01f);
    ASSERT_GT (legible, FittedText::floorFor (15.0f));

    // One long word in a box that would have it shrink to about 10 px: it stops at the legible
    // size and is shortened there, on one line as on two (a word without a break stays whole).
    const auto word = juce::String ("Gebruikershandleiding");
    const juce::Rectangle<float> box (0.0f, 0.0f, FittedText::measure (word, face.drawnAt (10.0f)), 28.0f);
    const auto single = FittedText::fit (word, face, box);
    EXPECT_NEAR (single.designHeight, legible, 0.01f);
    EXPECT_TRUE (single.shown.endsWith ("...")) << single.shown;
    const auto lines = FittedText::fitLines (word, face, box, FittedText::floorFor (15.0f), 2);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_GE (lines[0].designHeight, legible - 0.01f);

    // With a soft hyphen where the word may break, it takes two lines, the first ending in "-".
    const auto hyphenated = juce::String ("Gebruikers") + juce::String::charToString (0x00ad) + "handleiding";
    const auto broken = FittedText::fitLines (hyphenated, face, box, FittedText::floorFor (15.0f), 2);
    ASSERT_EQ (broken.size(), 2u);
    EXPECT_EQ (broken[0].text, "Gebruikers-");
    EXPECT_EQ (broken[1].text, "handleiding");
    EXPECT_TRUE (hyphenated.startsWith (broken[0].shown)) << "the shown part is the text's own";
    for (auto& line : broken)
    {
        EXPECT_GE (line.designHeight, legible - 0.01f);
        EXPECT_LE (FittedText::measure (line.text, line.font), box.getWidth());
    }
    // Unbroken, the soft hyphen shows nothing: as wide as the word without it.
    EXPECT_NEAR (FittedText::measure (hyphenated, face.font), FittedText::measure (word, face.font), 0.01f);

    // A text asked for below the legible size keeps its size and is shortened rather than shrunk;
    // a box lower than that sets the size without shrinking for the width.
    const FittedText::Face small (juce::Font ("DejaVu Sans", 9.0f, juce::Font::plain));
    const auto label = juce::String ("Threshold and ratio");
    const auto narrow = FittedText::fit (label, small, { 0.0f, 0.0f, FittedText::measure (label, small.font) * 0.7f, 20.0f });
    EXPECT_FLOAT_EQ (narrow.designHeight, 9.0f);
    EXPECT_TRUE (narrow.shown.endsWith ("..."));
    const FittedText::Face eleven (juce::Font ("DejaVu Sans", 11.0f, juce::Font::bold));
    EXPECT_FLOAT_EQ (FittedText::fit ("VOLUME", eleven, { 0.0f, 0.0f, 200.0f, 10.0f }).designHeight, 10.0f);
}

TEST (FittedText, BreaksChineseAndJapaneseBetweenTheirCharacters)
{
    const FittedText::Face face (juce::Font ("AR PL SungtiL GB", 11.0f, juce::Font::plain));
    const auto text = juce::String::fromUTF8 ("按下录音按钮开始演唱（最长 20 秒）");
    const juce::Rectangle<float> box (0.0f, 0.0f, FittedText::measure (text, face.font) * 0.6f, 30.0f);
    const auto lines = FittedText::fitLines (text, face, box, 8.0f, 2);
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_FLOAT_EQ (lines[0].designHeight, 11.0f);
    EXPECT_EQ ((lines[0].shown + lines[1].shown).removeCharacters (" "), text.removeCharacters (" "));
    EXPECT_FALSE (lines[0].shown.endsWithChar (0xff08)) << "no line ends with an opening bracket";
    EXPECT_FALSE (lines[1].shown.startsWithChar (0xff09)) << "no line starts with a closing one";
    for (auto& line : lines)
        EXPECT_LE (FittedText::measure (line.text, line.font), box.getWidth());
}

TEST_F (EditorTextFit, TheDropZoneLinesKeepApartInEveryLanguage)
{
    // The title, the subtitle (or a file's name) and the levels stand one under the other with a
    // gap, whatever the script's face reaches above and below its letters.
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    showLayout (content, Layout::normal);
    auto& zone = content.dropZone;

    for (const auto& language : getLanguageEntries())
    {
        switchLanguage (language.englishName);
        for (const bool withFile : { false, true })
        {
            if (withFile)
            {
                zone.setFileInfo (juce::String::fromUTF8 ("Lead vocal (take 12) \xe5\xa3\xb0.wav"), true);
                zone.setLoudness (-31.27f, -12.04f);
            }
            else
            {
                zone.setFileInfo ({}, false);
            }

            std::vector<juce::Rectangle<float>> inks;
            for (auto& d : paintRecorded (zone))
                if (d.fitted.text.isNotEmpty())
                    inks.push_back (d.ink);
            ASSERT_EQ (inks.size(), withFile ? 3u : 2u) << language.englishName;
            for (size_t i = 1; i < inks.size(); ++i)
                EXPECT_GE (inks[i].getY() - inks[i - 1].getBottom(), 1.0f)
                    << language.englishName << (withFile ? " with a file" : "") << ": line " << i << " at " << inks[i].toString()
                    << " under " << inks[i - 1].toString();
            EXPECT_TRUE (textFitFaults (paintRecorded (zone)).empty()) << language.englishName;
        }
    }
}
