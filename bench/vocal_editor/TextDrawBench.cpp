// Cost of the editors' text drawing: a fitted text painted again (what every repaint pays: the
// shaped line and its fit come from their caches), against the framework's own unshaped drawText;
// and shaping a text never seen (a read-out's new number).
#include "vocal/editor/FittedText.h"

#include <benchmark/benchmark.h>

namespace
{
struct Canvas
{
    juce::Image image { juce::Image::ARGB, 400, 40, true, juce::SoftwareImageType() };
    juce::Graphics g { image };
};

const juce::Rectangle<float> box (10.0f, 5.0f, 380.0f, 30.0f);

void fittedRepaint (benchmark::State& state, const char* family, const char* text)
{
    Canvas canvas;
    const FittedText::Face face (juce::Font (family, 15.0f, juce::Font::plain));
    const auto string = juce::String::fromUTF8 (text);
    FittedText::draw (canvas.g, string, box, face); // shaped and fitted once
    for (auto _ : state)
        FittedText::draw (canvas.g, string, box, face);
}
BENCHMARK_CAPTURE (fittedRepaint, latin, "DejaVu Sans", "Select or drag-and-drop your favorite vocal file");
BENCHMARK_CAPTURE (fittedRepaint, hindi, "Lohit Devanagari", "टेम्पो सिंक रीफ़्रेश प्रीसेट चुनें");
BENCHMARK_CAPTURE (fittedRepaint, arabic, "DejaVu Sans", "اختر إعدادًا مسبقًا... (20 ثانية)");

void frameworkDrawText (benchmark::State& state)
{
    Canvas canvas;
    canvas.g.setFont (juce::Font ("DejaVu Sans", 15.0f, juce::Font::plain));
    const juce::String text ("Select or drag-and-drop your favorite vocal file");
    for (auto _ : state)
        canvas.g.drawText (text, box, juce::Justification::centred, false);
}
BENCHMARK (frameworkDrawText);

void shapeNewReadOut (benchmark::State& state)
{
    // Each text is new: nothing comes from the caches but the face.
    const juce::Font font ("DejaVu Sans", 10.0f, juce::Font::bold);
    int value = 0;
    for (auto _ : state)
    {
        auto line = ShapedText::shape (juce::String (-60.0 + (value++ % 100000) * 0.001, 3) + "dB", font);
        benchmark::DoNotOptimize (line);
    }
}
BENCHMARK (shapeNewReadOut);
} // namespace
