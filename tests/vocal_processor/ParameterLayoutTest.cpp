// The parameter layout as the processor builds it: ranges, steps, skews, version hints and the
// value-text formats (including the truncation cases a host cannot reach through snapping).
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/VocalParameterLayout.h"

#include <gtest/gtest.h>

namespace
{
// Fields mirror a NormalisableRange: start, end, interval (the step), skew, plus the plain default
// value.
struct RangeCase
{
    const char* id;
    float minimum, maximum, step, skew, defaultValue;
};

// A skew of 0.5 appears on the time, frequency and ratio ranges, and 1.0 (linear) on the dB,
// percent and phase ranges.
const RangeCase rangeCases[] = {
    { "intensity", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f },
    { "gateThreshold", -60.0f, 0.0f, 0.1f, 1.0f, -33.0f },
    { "gateRatio", 1.0f, 50.0f, 0.1f, 0.5f, 15.0f },
    { "gateAttack", 0.1f, 100.0f, 0.1f, 0.5f, 5.0f },      // the gate's own first setting
    { "gateLPF", 2000.0f, 20000.0f, 1.0f, 0.5f, 7999.0f },
    { "preCompAttack", 0.1f, 200.0f, 0.1f, 0.5f, 39.0f },
    { "preCompMakeupGain", -12.0f, 24.0f, 0.1f, 1.0f, 0.0f },
    { "eqLowcutFreq", 20.0f, 500.0f, 1.0f, 0.5f, 60.0f },
    { "eqBand0", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f },
    { "eqBand28", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f },
    { "deEsserAttack", 0.1f, 50.0f, 0.1f, 0.5f, 2.0f },
    { "airTargetLevel", -40.0f, 0.0f, 0.1f, 1.0f, -18.0f },   // the compensator's own
    { "delayFeedback", 0.0f, 0.9f, 0.01f, 1.0f, 0.6f },
    { "delayLPF", 1000.0f, 20000.0f, 1.0f, 0.5f, 1000.0f },
    { "delayGain", 0.0f, 1.0f, 0.01f, 1.0f, 0.39f },
    { "modulatorRate", 0.01f, 10.0f, 0.01f, 0.5f, 0.4f },
    { "modulatorOutput", -24.0f, 0.0f, 0.1f, 1.0f, -3.0f },
    { "modulatorPhase", 0.0f, 360.0f, 1.0f, 1.0f, 180.0f },
};
} // namespace

// The processor's parameter list must match VocalParameterIds::all in both count and order. Every
// version hint must be 1 except delayTime, which must be 2.
TEST (ParameterLayout, EveryParameterInOrderWithVersionHints)
{
    OrbelinProcessor processor;
    const auto& list = processor.getParameters();
    ASSERT_EQ (list.size(), VocalParameterIds::count);

    for (int i = 0; i < list.size(); ++i)
    {
        // A null here means a parameter is not a RangedAudioParameter, which the ASSERT turns into
        // a stop before getParameterID is called.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (parameter, nullptr);
        const juce::String id (VocalParameterIds::all[(size_t) i]);
        EXPECT_EQ (parameter->getParameterID(), id);
        EXPECT_EQ (parameter->getVersionHint(), id == "delayTime" ? 2 : 1) << id;
    }
}

TEST (ParameterLayout, RangesStepsSkewsAndDefaults)
{
    OrbelinProcessor processor;
    for (const auto& c : rangeCases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = processor.parameters.getParameter (c.id);
        ASSERT_NE (parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.minimum);
        EXPECT_FLOAT_EQ (range.end, c.maximum);
        EXPECT_FLOAT_EQ (range.interval, c.step);
        EXPECT_FLOAT_EQ (range.skew, c.skew);
        // The default is stored normalised and converted back to plain. The 1e-5 tolerance absorbs
        // round-trip error through the skewed ranges, e.g. 7999 Hz on gateLPF.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getDefaultValue()), c.defaultValue, 1.0e-5f);
    }
}

TEST (ParameterLayout, ChoiceListsAndDefaults)
{
    OrbelinProcessor processor;
    auto* delayTime = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("delayTime"));
    auto* djfx = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("djfxPreset"));
    auto* lfo = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("modulatorLfoType"));
    ASSERT_TRUE (delayTime != nullptr && djfx != nullptr && lfo != nullptr);

    // Seven note values; the default index 3 is "1/4", which matches the host default text.
    EXPECT_EQ (delayTime->choices, juce::StringArray ({ "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2" }));
    EXPECT_EQ (delayTime->getIndex(), 3);
    // Index 17 must be both the default and "Accel 2 Measure". Index 19 is checked by name because
    // routing treats every index from 19 on specially.
    EXPECT_EQ (djfx->choices.size(), 36);
    EXPECT_EQ (djfx->choices[19], "Ramp Up Smooth");
    // The engine's own first preset, which a fresh instance plays.
    EXPECT_EQ (djfx->getIndex(), 17);
    EXPECT_EQ (djfx->getCurrentChoiceName(), "Accel 2 Measure");
    EXPECT_EQ (lfo->choices, juce::StringArray ({ "Sine", "Triangle" }));
    // Default index 1 is "Triangle".
    EXPECT_EQ (lfo->getIndex(), 1);
}

// Pairs a layout formatting function with a plain input and the exact text it must return.
struct TextCase
{
    juce::String (*format) (float);
    float value;
    const char* text;
};

// The percent cases require 0.999 to give "99%" while 0.79999995 gives "80%". Truncation must
// therefore still land on 80 for a value a float-step below it. The Hz and ms cases truncate
// (7999.9 gives 7999, 39.7 gives 39). 4.25 gives "4.2 dB", so one-decimal dB text does not round
// half up.
TEST (ParameterLayout, ValueTextFormats)
{
    using namespace VocalParameterLayout;
    const TextCase cases[] = {
        { percentText, 0.6f, "60%" },
        { percentText, 0.999f, "99%" },   // the fraction is cut off, not rounded
        { percentText, 0.39f, "39%" },
        { percentText, 0.79999995f, "80%" }, // a default after the framework's step snapping
        { percentText, 0.8f, "80%" },
        { percentText, 0.0f, "0%" },
        { wholeHertzText, 7999.0f, "7999 Hz" },
        { wholeHertzText, 7999.9f, "7999 Hz" },
        { decibelText, -33.0f, "-33.0 dB" },
        { decibelText, 4.25f, "4.2 dB" },
        { wholeMillisecondText, 139.0f, "139 ms" },
        { wholeMillisecondText, 39.7f, "39 ms" },
        { millisecondText, 2.0f, "2.0 ms" },
        { millisecondText, 0.1f, "0.1 ms" },
        { ratioText, 15.0f, "15.0:1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value), juce::String (c.text)) << c.value;
}

// Bands below 1 kHz are named in whole Hz. From band 15 on they are named in kHz with one decimal,
// e.g. band 16 is "1.2 kHz" and band 28 is "20.0 kHz".
TEST (ParameterLayout, BandNamesFromTheGraphicBandFrequencies)
{
    using VocalParameterLayout::bandName;
    const std::pair<int, const char*> cases[] = {
        { 0, "68 Hz" }, { 14, "800 Hz" }, { 15, "1.0 kHz" }, { 16, "1.2 kHz" }, { 20, "3.2 kHz" },
        { 23, "6.8 kHz" }, { 26, "12.5 kHz" }, { 28, "20.0 kHz" },
    };
    for (const auto& [band, name] : cases)
        EXPECT_EQ (bandName (band), juce::String (name)) << band;
}
