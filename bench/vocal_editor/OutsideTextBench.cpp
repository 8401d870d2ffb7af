// What texts from outside cost the message thread: a text of many distinct characters that the
// face lacks shaped on its own, and painted where the editor shows such texts (the status line
// after a preset save that failed, a tutorial page from the service, a news message). Every
// iteration paints texts never seen before, so no cache helps; each should stay far below the
// 50 ms a frame of the editor may take.
#include "vocal/editor/MelisornLook.h"
#include "vocal/editor/ShapedText.h"
#include "vocal/editor/StatusBarComponent.h"
#include "vocal/services/ui/NewsAnnouncementOverlay.h"
#include "vocal/services/ui/TutorialPopupBox.h"

#include <benchmark/benchmark.h>

namespace
{
/** `count` distinct characters of a block of `blockSize` from `first` on; each call takes the
    ones after those of the call before, going round the block. */
juce::String distinct (juce::juce_wchar first, int blockSize, int count)
{
    static int next = 0;
    std::vector<juce::juce_wchar> characters;
    for (int i = 0; i < count; ++i)
        characters.push_back (first + (juce::juce_wchar) (next++ % blockSize));
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

// CJK Unified Ideographs, and Extension B, which no installed face has.
juce::String cjk (int count) { return distinct (0x4e00, 20992, count); }
juce::String cjkExtensionB (int count) { return distinct (0x20000, 42720, count); }

void paint (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
}

void shapeDistinctMissing (benchmark::State& state)
{
    const juce::Font font ("DejaVu Sans", 15.0f, juce::Font::bold);
    ShapedText::shape ("Ready", font); // the face opened first, not in the first size's time
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto text = cjkExtensionB ((int) state.range (0));
        state.ResumeTiming();
        benchmark::DoNotOptimize (ShapedText::shape (text, font));
    }
    state.SetComplexityN (state.range (0));
}
BENCHMARK (shapeDistinctMissing)->RangeMultiplier (4)->Range (1024, 16384)->Unit (benchmark::kMillisecond)->Complexity();

void statusLineAfterAFailedSave (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    MelisornLook look;
    StatusBarComponent status;
    status.setLookAndFeel (&look);
    status.setSize (900, 26);
    status.setStatusText ("Ready", false); // the faces opened and the fonts found first
    paint (status);
    for (auto _ : state)
    {
        // A command-file line holds up to 4,096 characters: "PRESET_SAVE:" and a name of 4,084.
        status.setStatusText ("Could not save preset \"" + cjk (4084) + "\" (disk full or not writable)", false);
        paint (status);
    }
    status.setLookAndFeel (nullptr);
}
BENCHMARK (statusLineAfterAFailedSave)->Unit (benchmark::kMillisecond);

void tutorialPage (benchmark::State& state, int side)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    MelisornLook look;
    melisorn::TutorialPopupBox popup;
    popup.setLookAndFeel (&look);
    popup.side = side;
    popup.setContent ("Welcome", "A short page first: the faces opened and the fonts found.", "Next", 1, 15, false);
    popup.setSize (1000, 420);
    paint (popup);
    for (auto _ : state)
    {
        // 30,000 distinct characters in the page's three texts.
        popup.setContent (cjkExtensionB (10000), cjkExtensionB (10000), cjkExtensionB (10000), 1, 15, false);
        popup.setSize (1000, side == melisorn::TutorialPopupBox::centred ? 420 : 200);
        paint (popup);
    }
    popup.setLookAndFeel (nullptr);
}
BENCHMARK_CAPTURE (tutorialPage, centred, melisorn::TutorialPopupBox::centred)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tutorialPage, attached, melisorn::TutorialPopupBox::below)->Unit (benchmark::kMillisecond);

void newsMessage (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    MelisornLook look;
    melisorn::NewsAnnouncementOverlay overlay;
    overlay.setLookAndFeel (&look);
    overlay.setSize (900, 600);
    melisorn::NewsItem first;
    first.title = "News";
    first.message = "A short message first: the faces opened and the fonts found.";
    overlay.showNews (first);
    overlay.setVisible (true);
    paint (overlay);
    for (auto _ : state)
    {
        // A news file of the service's largest size: 16,000 such characters in its message.
        melisorn::NewsItem news;
        news.id = "n";
        news.title = cjkExtensionB (200);
        news.message = cjkExtensionB (16000);
        news.buttonText = cjkExtensionB (200);
        news.buttonUrl = "https://example.com/";
        overlay.showNews (news);
        overlay.setVisible (true);
        paint (overlay);
    }
    overlay.setLookAndFeel (nullptr);
}
BENCHMARK (newsMessage)->Unit (benchmark::kMillisecond);
} // namespace
