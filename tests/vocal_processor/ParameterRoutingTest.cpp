// Parameter routing: each (ID, plain value) reaches its DSP setting converted and clamped, the
// tree's listeners cover all 101 IDs, and construction pushes the covered parameters.
#include "vocal/processor/OrbelinProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct RouteCase
{
    const char* id;
    float value;
    float expected;
    float (*read) (OrbelinProcessor&);
};

float readBypassed (OrbelinProcessor& p)         { return p.bypassed.load() ? 1.0f : 0.0f; }
float readIntensity (OrbelinProcessor& p)        { return p.intensity; }
float readPreCompEnabled (OrbelinProcessor& p)   { return p.preCompEnabled.load() ? 1.0f : 0.0f; }
float readEqEnabled (OrbelinProcessor& p)        { return p.eqEnabled.load() ? 1.0f : 0.0f; }
float readBrightness (OrbelinProcessor& p)       { return p.getDisplayedBrightness(); }
float readDeEsserEnabled (OrbelinProcessor& p)   { return p.deEsserEnabled.load() ? 1.0f : 0.0f; }
float readCompEnabled (OrbelinProcessor& p)      { return p.compEnabled.load() ? 1.0f : 0.0f; }
float readReverbEnabled (OrbelinProcessor& p)    { return p.reverbEnabled.load() ? 1.0f : 0.0f; }
float readModulatorEnabled (OrbelinProcessor& p) { return p.modulatorEnabled.load() ? 1.0f : 0.0f; }
float readDjFxPreset (OrbelinProcessor& p)       { return (float) p.djFx.getSelectedPreset(); }
float readDjFxPattern (OrbelinProcessor& p)      { return (float) p.djFx.getPatternPreset(); }
float readDjFxChop (OrbelinProcessor& p)         { return (float) p.djFx.getChopMode(); }

const RouteCase routeCases[] = {
    { "bypass", 1.0f, 1.0f, readBypassed },
    { "bypass", 0.5f, 0.0f, readBypassed },        // exactly 0.5 counts as off
    { "intensity", 0.25f, 0.25f, readIntensity },
    { "preCompEnabled", 0.0f, 0.0f, readPreCompEnabled },
    { "eqEnabled", 0.0f, 0.0f, readEqEnabled },
    { "eqBrightness", -7.5f, -7.5f, readBrightness },
    { "deEsserEnabled", 0.0f, 0.0f, readDeEsserEnabled },
    { "compEnabled", 0.0f, 0.0f, readCompEnabled },
    { "reverbEnabled", 1.0f, 1.0f, readReverbEnabled },
    { "modulatorEnabled", 0.51f, 1.0f, readModulatorEnabled },
    { "djfxPreset", 28.0f, 19.0f, readDjFxPreset },  // every index from 19 on is the last engine preset
    { "djfxPreset", 28.0f, 1.0f, readDjFxChop },     // ... in reverse chop mode
    { "djfxPreset", 18.0f, 18.0f, readDjFxPreset },
    { "djfxPreset", 18.0f, 0.0f, readDjFxChop },
    { "djfxPreset", 5.0f, 5.0f, readDjFxPreset },
    { "djfxPreset", 5.0f, 5.0f, readDjFxPattern },
    { "djfxPreset", 17.9f, 17.0f, readDjFxPattern },  // truncated toward zero
    { "djfxPreset", -3.0f, 0.0f, readDjFxPreset },
    { "djfxPreset", -3.0f, 0.0f, readDjFxPattern },
};
} // namespace

TEST (ParameterRouting, EachIdAndValueReachesItsSetting)
{
    for (const auto& c : routeCases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.value));
        OrbelinProcessor processor;
        processor.parameterChanged (c.id, c.value);
        EXPECT_FLOAT_EQ (c.read (processor), c.expected);
    }
}

TEST (ParameterRouting, ChopPresetKeepsThePreviousPattern)
{
    OrbelinProcessor processor;
    processor.parameterChanged ("djfxPreset", 7.0f);
    processor.parameterChanged ("djfxPreset", 25.0f);
    EXPECT_EQ (processor.djFx.getSelectedPreset(), 19);
    EXPECT_EQ (processor.djFx.getPatternPreset(), 7);
}

TEST (ParameterRouting, NaNDoesNotReachUnclampedSettings)
{
    OrbelinProcessor processor;
    processor.parameterChanged ("intensity", 0.4f);
    processor.parameterChanged ("intensity", std::nanf (""));
    EXPECT_FLOAT_EQ (processor.intensity, 0.4f);

    processor.parameterChanged ("djfxPreset", std::nanf (""));
    EXPECT_EQ (processor.djFx.getSelectedPreset(), 0);
}

TEST (ParameterRouting, UnknownIdsChangeNothingAndCountNothing)
{
    OrbelinProcessor processor;
    processor.parameterChanged ("noSuchParameter", 1.0f);
    processor.parameterChanged ("eqBand29", 1.0f);
    processor.parameterChanged ("bypas", 1.0f);
    EXPECT_FALSE (processor.bypassed.load());

    std::map<juce::String, int> counts;
    processor.telemetry.takeKnobCounts (counts);
    EXPECT_TRUE (counts.empty());
}

TEST (ParameterRouting, TreeChangesReachTheListenerForEveryParameterAndAreCounted)
{
    OrbelinProcessor processor;
    std::map<juce::String, int> counts;
    processor.telemetry.takeKnobCounts (counts);
    ASSERT_TRUE (counts.empty());

    for (auto* id : VocalParameterIds::all)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // Move every parameter away from its default so the tree reports a change.
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    }

    processor.telemetry.takeKnobCounts (counts);
    EXPECT_EQ (counts.size(), (size_t) VocalParameterIds::count);
    for (auto* id : VocalParameterIds::all)
        EXPECT_EQ (counts[id], 1) << id;

    // Taken counts are gone.
    std::map<juce::String, int> again;
    processor.telemetry.takeKnobCounts (again);
    EXPECT_TRUE (again.empty());

    EXPECT_TRUE (processor.bypassed.load());
    EXPECT_FALSE (processor.eqEnabled.load());
    EXPECT_TRUE (processor.reverbEnabled.load());
}

TEST (ParameterRouting, DisabledTelemetryCountsNothing)
{
    OrbelinProcessor processor;
    processor.telemetry.setEnabled (false);
    processor.parameterChanged ("bypass", 1.0f);
    std::map<juce::String, int> counts;
    processor.telemetry.takeKnobCounts (counts);
    EXPECT_TRUE (counts.empty());
    EXPECT_TRUE (processor.bypassed.load());
}

TEST (ParameterRouting, ConstructionPushesTheCoveredParameters)
{
    OrbelinProcessor processor;
    EXPECT_FALSE (processor.bypassed.load());
    EXPECT_FLOAT_EQ (processor.intensity, 1.0f);
    EXPECT_TRUE (processor.preCompEnabled.load());
    EXPECT_TRUE (processor.eqEnabled.load());
    EXPECT_TRUE (processor.deEsserEnabled.load());
    EXPECT_TRUE (processor.compEnabled.load());
    EXPECT_FALSE (processor.reverbEnabled.load());
    EXPECT_FALSE (processor.modulatorEnabled.load());
    // "djfxPreset" is not pushed: the engine keeps its own initial preset.
    EXPECT_EQ (processor.djFx.getSelectedPreset(), 17);
}
