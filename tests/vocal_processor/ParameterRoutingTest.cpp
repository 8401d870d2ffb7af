// Parameter routing: each (ID, plain value) reaches its DSP setting converted and clamped, the
// tree's listeners cover all 101 IDs, and construction pushes the covered parameters.
#include "vocal/processor/OrbelinProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The value is the plain value passed straight to parameterChanged. The expected value is what the
// read function returns afterwards, and it differs from the value wherever routing clamps or
// converts.
struct RouteCase
{
    const char* id;
    float value;
    float expected;
    float (*read) (OrbelinProcessor&);
};

// Atomic bools are turned into 1 or 0 here so every case can share one float comparison.
float readBypassed (OrbelinProcessor& p)         { return p.bypassed.load() ? 1.0f : 0.0f; }
float readIntensity (OrbelinProcessor& p)        { return p.intensity; }
float readPreCompEnabled (OrbelinProcessor& p)   { return p.preCompEnabled.load() ? 1.0f : 0.0f; }
float readEqEnabled (OrbelinProcessor& p)        { return p.eqEnabled.load() ? 1.0f : 0.0f; }
// This reads the processor's displayed brightness, while readEqBrightness reads the EQ's own
// stored value. The table checks both.
float readBrightness (OrbelinProcessor& p)       { return p.getDisplayedBrightness(); }
float readDeEsserEnabled (OrbelinProcessor& p)   { return p.deEsserEnabled.load() ? 1.0f : 0.0f; }
float readCompEnabled (OrbelinProcessor& p)      { return p.compEnabled.load() ? 1.0f : 0.0f; }
float readReverbEnabled (OrbelinProcessor& p)    { return p.reverbEnabled.load() ? 1.0f : 0.0f; }
float readModulatorEnabled (OrbelinProcessor& p) { return p.modulatorEnabled.load() ? 1.0f : 0.0f; }
// The three DJ FX readers show the one preset ID split three ways: the engine preset that is
// selected, the pattern preset, and the chop mode.
float readDjFxPreset (OrbelinProcessor& p)       { return (float) p.djFx.getSelectedPreset(); }
float readDjFxPattern (OrbelinProcessor& p)      { return (float) p.djFx.getPatternPreset(); }
float readDjFxChop (OrbelinProcessor& p)         { return (float) p.djFx.getChopMode(); }
// Shared bool-to-float conversion for the block readers below.
float on (bool b) { return b ? 1.0f : 0.0f; }

float readGateChain (OrbelinProcessor& p)        { return on (p.noiseGate.isChainEnabled()); }
float readGateEnabled (OrbelinProcessor& p)      { return on (p.noiseGate.getParameters().enabled); }
float readGateThreshold (OrbelinProcessor& p)    { return p.noiseGate.getParameters().thresholdDb; }
float readGateRatio (OrbelinProcessor& p)        { return p.noiseGate.getParameters().ratio; }
float readGateRange (OrbelinProcessor& p)        { return p.noiseGate.getParameters().rangeDb; }
float readGateAttack (OrbelinProcessor& p)       { return p.noiseGate.getParameters().attackMs; }
float readGateHold (OrbelinProcessor& p)         { return p.noiseGate.getParameters().holdMs; }
float readGateRelease (OrbelinProcessor& p)      { return p.noiseGate.getParameters().releaseMs; }
float readGateHighPass (OrbelinProcessor& p)     { return p.noiseGate.getParameters().sidechainHighPassHz; }
float readGateLowPass (OrbelinProcessor& p)      { return p.noiseGate.getParameters().sidechainLowPassHz; }
float readGateFilter (OrbelinProcessor& p)       { return on (p.noiseGate.getParameters().sidechainFilterEnabled); }
float readGateAuto (OrbelinProcessor& p)         { return on (p.noiseGate.getParameters().autoThreshold); }
// Reads the gate's reference gain, which a table case ties to eqInputGain so the automatic
// threshold follows the EQ input.
float readGateReference (OrbelinProcessor& p)    { return p.noiseGate.getReferenceGain(); }

float readPreEnabled (OrbelinProcessor& p)       { return on (p.preCompressor.getSettings().enabled); }
float readPreThreshold (OrbelinProcessor& p)     { return p.preCompressor.getSettings().thresholdDb; }
float readPreRatio (OrbelinProcessor& p)         { return p.preCompressor.getSettings().ratio; }
float readPreAttack (OrbelinProcessor& p)        { return p.preCompressor.getSettings().attackMs; }
float readPreRelease (OrbelinProcessor& p)       { return p.preCompressor.getSettings().releaseMs; }
float readPreInput (OrbelinProcessor& p)         { return p.preCompressor.getSettings().inputGainDb; }
float readPreMakeup (OrbelinProcessor& p)        { return p.preCompressor.getSettings().makeupGainDb; }
float readPreAutoMakeup (OrbelinProcessor& p)    { return on (p.preCompressor.getSettings().autoMakeup); }
float readCompThreshold (OrbelinProcessor& p)    { return p.compressor.getSettings().thresholdDb; }
float readCompRatio (OrbelinProcessor& p)        { return p.compressor.getSettings().ratio; }
float readCompAttack (OrbelinProcessor& p)       { return p.compressor.getSettings().attackMs; }
float readCompRelease (OrbelinProcessor& p)      { return p.compressor.getSettings().releaseMs; }
float readCompInput (OrbelinProcessor& p)        { return p.compressor.getSettings().inputGainDb; }
float readCompMakeup (OrbelinProcessor& p)       { return p.compressor.getSettings().makeupGainDb; }
// This reads the compressor's own enabled flag, separate from readCompEnabled, which reads the
// processor's atomic. The table checks both for compEnabled.
float readCompEnabledOwn (OrbelinProcessor& p)   { return on (p.compressor.getSettings().enabled); }

float readEqInput (OrbelinProcessor& p)          { return p.matchEq.getInputGain(); }
float readEqBrightness (OrbelinProcessor& p)     { return p.matchEq.getBrightness(); }
float readEqLowCut (OrbelinProcessor& p)         { return on (p.matchEq.isLowCutEnabled()); }
float readEqLowCutFreq (OrbelinProcessor& p)     { return p.matchEq.getLowCutFrequency(); }
float readEqBand0 (OrbelinProcessor& p)          { return p.matchEq.getBand (0).gain; }
float readEqBand3 (OrbelinProcessor& p)          { return p.matchEq.getBand (3).gain; }
float readEqBand5 (OrbelinProcessor& p)          { return p.matchEq.getBand (5).gain; }
// Sums absolute gains over whatever getBands returns, so 0 means every band the EQ holds is flat.
// The eqBand10 case uses it to show that no band changed.
float readEqBandSum (OrbelinProcessor& p)
{
    float sum = 0.0f;
    for (const auto& band : p.matchEq.getBands())
        sum += std::abs (band.gain);
    return sum;
}

float readDeEsserOwn (OrbelinProcessor& p)       { return on (p.deEsser.getParameters().enabled); }
float readDeEsserThreshold (OrbelinProcessor& p) { return p.deEsser.getParameters().thresholdDb; }
float readDeEsserRatio (OrbelinProcessor& p)     { return p.deEsser.getParameters().ratio; }
float readDeEsserMax (OrbelinProcessor& p)       { return p.deEsser.getParameters().maxReductionDb; }
float readDeEsserAttack (OrbelinProcessor& p)    { return p.deEsser.getParameters().attackMs; }
float readDeEsserRelease (OrbelinProcessor& p)   { return p.deEsser.getParameters().releaseMs; }
float readDeEsserWide (OrbelinProcessor& p)      { return on (p.deEsser.getParameters().wideband); }
float readDeEsserListen (OrbelinProcessor& p)    { return on (p.deEsser.getParameters().listen); }
float readDeEsserLink (OrbelinProcessor& p)      { return on (p.deEsser.getParameters().stereoLink); }

float readAirEnabled (OrbelinProcessor& p)       { return on (p.air.isEnabled()); }
float readAirTarget (OrbelinProcessor& p)        { return p.air.getTargetLevel(); }
float readAirSensitivity (OrbelinProcessor& p)   { return p.air.getSensitivity(); }
float readAirMax (OrbelinProcessor& p)           { return p.air.getMaxCompensation(); }

float readDelayEnabled (OrbelinProcessor& p)     { return on (p.tempoDelay.isEnabled()); }
float readDelayNote (OrbelinProcessor& p)        { return (float) p.tempoDelay.getNoteIndex(); }
float readDelayFeedback (OrbelinProcessor& p)    { return p.tempoDelay.getFeedback(); }
float readDelayMix (OrbelinProcessor& p)         { return p.tempoDelay.getMix(); }
float readDelayHighPass (OrbelinProcessor& p)    { return p.tempoDelay.getHighPassCutoff(); }
float readDelayLowPass (OrbelinProcessor& p)     { return p.tempoDelay.getLowPassCutoff(); }
float readDelayPingPong (OrbelinProcessor& p)    { return on (p.tempoDelay.isPingPong()); }
float readDelayAuto (OrbelinProcessor& p)        { return on (p.tempoDelay.isAutoMode()); }
float readDelaySensitivity (OrbelinProcessor& p) { return p.tempoDelay.getAutoSensitivity(); }
float readDelayTarget (OrbelinProcessor& p)      { return p.tempoDelay.getTargetLevel(); }

float readModRate (OrbelinProcessor& p)          { return p.modulator.getRate(); }
float readModDepth (OrbelinProcessor& p)         { return p.modulator.getDepth(); }
float readModDelay (OrbelinProcessor& p)         { return p.modulator.getDelay(); }
float readModFeedback (OrbelinProcessor& p)      { return p.modulator.getFeedback(); }
float readModCross (OrbelinProcessor& p)         { return p.modulator.getCrossMix(); }
float readModMix (OrbelinProcessor& p)           { return p.modulator.getMix(); }
float readModOutput (OrbelinProcessor& p)        { return p.modulator.getOutput(); }
float readModPhase (OrbelinProcessor& p)         { return p.modulator.getPhase(); }
float readModLfo (OrbelinProcessor& p)           { return (float) p.modulator.getLfoType(); }
float readModTape (OrbelinProcessor& p)          { return on (p.modulator.getTape()); }
float readModFbInvert (OrbelinProcessor& p)      { return on (p.modulator.getFeedbackInvert()); }
float readModMixInvert (OrbelinProcessor& p)     { return on (p.modulator.getMixInvert()); }

// Clamping cases: gateThreshold −80 reads −60, gateAttack 0.01 reads 0.1, preCompRatio 0.5 reads
// 1.0, delayFeedback 0.9 reads 0.7, delayLPF 500 reads 1000, modulatorLfoType 7 reads 1, and
// airMaxCompensation −12 must read 12. Switch thresholds: bypass 0.5 is off while modulatorEnabled
// 0.51 is on, so "on" means strictly above 0.5. djfxPreset: 28 selects preset 19 in chop mode 1,
// 18 stays 18 with chop 0, 17.9 truncates to 17, and −3 gives 0.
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

    { "gateEnabled", 0.0f, 0.0f, readGateChain },
    { "gateEnabled", 0.0f, 0.0f, readGateEnabled },
    { "gateThreshold", -20.0f, -20.0f, readGateThreshold },
    { "gateThreshold", -80.0f, -60.0f, readGateThreshold },
    { "gateRatio", 7.5f, 7.5f, readGateRatio },
    { "gateRange", -45.0f, -45.0f, readGateRange },
    { "gateRange", -90.0f, -60.0f, readGateRange },
    { "gateAttack", 0.01f, 0.1f, readGateAttack },
    { "gateHold", 700.0f, 500.0f, readGateHold },
    { "gateRelease", 5.0f, 10.0f, readGateRelease },
    { "gateHPF", 150.0f, 150.0f, readGateHighPass },
    { "gateHPF", 900.0f, 500.0f, readGateHighPass },
    { "gateLPF", 1000.0f, 2000.0f, readGateLowPass },
    { "gateFilterEnabled", 0.0f, 0.0f, readGateFilter },
    { "gateAutoThreshold", 0.0f, 0.0f, readGateAuto },

    { "preCompEnabled", 0.0f, 0.0f, readPreEnabled },
    { "preCompThreshold", -30.0f, -30.0f, readPreThreshold },
    { "preCompRatio", 25.0f, 20.0f, readPreRatio },
    { "preCompRatio", 0.5f, 1.0f, readPreRatio },
    { "preCompAttack", 600.0f, 500.0f, readPreAttack },
    { "preCompRelease", 5.0f, 10.0f, readPreRelease },
    { "preCompInputGain", 30.0f, 24.0f, readPreInput },
    { "preCompMakeupGain", -20.0f, -12.0f, readPreMakeup },
    { "preCompAutoMakeup", 0.0f, 0.0f, readPreAutoMakeup },

    { "compEnabled", 0.0f, 0.0f, readCompEnabledOwn },
    { "compThreshold", -25.0f, -25.0f, readCompThreshold },
    { "compRatio", 4.0f, 4.0f, readCompRatio },
    { "compAttack", 0.0f, 0.1f, readCompAttack },
    { "compRelease", 3000.0f, 2000.0f, readCompRelease },
    { "compInputGain", -30.0f, -24.0f, readCompInput },
    { "compMakeupGain", 6.0f, 6.0f, readCompMakeup },

    { "eqInputGain", 6.0f, 6.0f, readEqInput },
    { "eqInputGain", 6.0f, 6.0f, readGateReference },   // the gate's automatic threshold follows it
    { "eqBrightness", 20.0f, 18.0f, readEqBrightness },
    { "eqLowcutEnabled", 0.0f, 0.0f, readEqLowCut },
    { "eqLowcutFreq", 120.0f, 120.0f, readEqLowCutFreq },
    { "eqBand0", -5.0f, -5.0f, readEqBand0 },
    { "eqBand3", 4.0f, 4.0f, readEqBand3 },
    { "eqBand5", 18.0f, 18.0f, readEqBand5 },
    { "eqBand10", 9.0f, 0.0f, readEqBandSum },          // only six bands exist

    { "deEsserEnabled", 0.0f, 0.0f, readDeEsserOwn },
    { "deEsserThreshold", -20.0f, -20.0f, readDeEsserThreshold },
    { "deEsserRatio", 4.0f, 4.0f, readDeEsserRatio },
    { "deEsserMaxReduction", 6.0f, 6.0f, readDeEsserMax },
    { "deEsserAttack", 5.0f, 5.0f, readDeEsserAttack },
    { "deEsserRelease", 80.0f, 80.0f, readDeEsserRelease },
    { "deEsserWideband", 1.0f, 1.0f, readDeEsserWide },
    { "deEsserListen", 1.0f, 1.0f, readDeEsserListen },
    { "deEsserStereoLink", 0.0f, 0.0f, readDeEsserLink },

    { "airEnabled", 1.0f, 1.0f, readAirEnabled },
    { "airTargetLevel", -25.0f, -25.0f, readAirTarget },
    { "airSensitivity", 1.5f, 1.0f, readAirSensitivity },
    { "airMaxCompensation", -12.0f, 12.0f, readAirMax },

    { "delayEnabled", 0.0f, 0.0f, readDelayEnabled },
    { "delayTime", 5.0f, 5.0f, readDelayNote },
    { "delayFeedback", 0.9f, 0.7f, readDelayFeedback },
    { "delayMix", 0.3f, 0.3f, readDelayMix },
    { "delayHPF", 2000.0f, 1000.0f, readDelayHighPass },
    { "delayHPF", 300.0f, 300.0f, readDelayHighPass },
    { "delayLPF", 500.0f, 1000.0f, readDelayLowPass },
    { "delayLPF", 8000.0f, 8000.0f, readDelayLowPass },
    { "delayPingPong", 0.0f, 0.0f, readDelayPingPong },
    { "delayAutoMode", 0.0f, 0.0f, readDelayAuto },
    { "delayAutoSensitivity", 0.6f, 0.6f, readDelaySensitivity },
    { "delayGain", 1.4f, 1.0f, readDelayTarget },

    { "modulatorRate", 20.0f, 10.0f, readModRate },
    { "modulatorDepth", 12.0f, 12.0f, readModDepth },
    { "modulatorDelay", 25.0f, 20.0f, readModDelay },
    { "modulatorFeedback", 50.0f, 50.0f, readModFeedback },
    { "modulatorCrossMix", 120.0f, 100.0f, readModCross },
    { "modulatorMix", 40.0f, 40.0f, readModMix },
    { "modulatorOutput", 3.0f, 0.0f, readModOutput },
    { "modulatorPhase", 90.0f, 90.0f, readModPhase },
    { "modulatorLfoType", 0.0f, 0.0f, readModLfo },
    { "modulatorLfoType", 7.0f, 1.0f, readModLfo },
    { "modulatorTape", 1.0f, 1.0f, readModTape },
    { "modulatorFbInvert", 0.0f, 0.0f, readModFbInvert },
    { "modulatorMixInvert", 1.0f, 1.0f, readModMixInvert },
};
} // namespace

// A fresh processor is made for every case, so no case depends on an earlier one. Calling
// parameterChanged directly skips the tree's range snapping, which lets out-of-range plain values
// reach the routing and test its own clamps.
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

// Preset 7 sets the pattern. Index 25 then selects engine preset 19, as every index from 19 on
// does, but must leave the pattern at 7. So a chop index changes the selection without replacing
// the pattern.
TEST (ParameterRouting, ChopPresetKeepsThePreviousPattern)
{
    OrbelinProcessor processor;
    processor.parameterChanged ("djfxPreset", 7.0f);
    processor.parameterChanged ("djfxPreset", 25.0f);
    EXPECT_EQ (processor.djFx.getSelectedPreset(), 19);
    EXPECT_EQ (processor.djFx.getPatternPreset(), 7);
}

// NaN, +∞ and −∞ each get a fresh processor. Each must leave the earlier value (intensity 0.4) or
// the construction value in place: compressor threshold −15 dB, EQ on, and DJ FX preset 17.
TEST (ParameterRouting, NonFiniteValuesChangeNothing)
{
    for (const float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        OrbelinProcessor processor;
        processor.parameterChanged ("intensity", 0.4f);
        processor.parameterChanged ("intensity", bad);
        EXPECT_FLOAT_EQ (processor.intensity, 0.4f);

        processor.parameterChanged ("compThreshold", bad);
        EXPECT_FLOAT_EQ (processor.compressor.getSettings().thresholdDb, -15.0f);
        processor.parameterChanged ("eqEnabled", bad);
        EXPECT_TRUE (processor.eqEnabled.load());
        processor.parameterChanged ("djfxPreset", bad);
        EXPECT_EQ (processor.djFx.getSelectedPreset(), 17);
    }
}

// The band number comes from the digits after "eqBand": "eqBand03" is band 3, and no digits means
// band 0. Numbers from 29 up, including one too large for an int, must set no band. The loop skips
// bands 0 and 3, which were set on purpose, and checks that bands 1, 2, 4 and 5 stayed flat.
TEST (ParameterRouting, EqBandIdsAreParsedByTheirLeadingDigits)
{
    OrbelinProcessor processor;
    processor.parameterChanged ("eqBand03", 7.0f);      // not a tree ID, still band 3
    EXPECT_FLOAT_EQ (processor.matchEq.getBand (3).gain, 7.0f);
    processor.parameterChanged ("eqBand", 2.0f);        // no digits: band 0
    EXPECT_FLOAT_EQ (processor.matchEq.getBand (0).gain, 2.0f);
    processor.parameterChanged ("eqBand29", 5.0f);      // beyond the 29 bands: nothing
    processor.parameterChanged ("eqBand99999999999", 5.0f);
    for (int band = 1; band < 6; ++band)
        if (band != 3)
            EXPECT_FLOAT_EQ (processor.matchEq.getBand (band).gain, 0.0f) << band;
}

// "bypas" must not match "bypass", so ID matching is exact rather than by prefix. Unknown IDs must
// leave no knob count behind.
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

// Telemetry starts disabled, is switched on, and is drained, so every later count comes only from
// the tree changes below. Each parameter is pushed to the opposite end from its default: 0 if the
// default is above 0.5, otherwise 1.
TEST (ParameterRouting, TreeChangesReachTheListenerForEveryParameterAndAreCounted)
{
    OrbelinProcessor processor;
    // Counting follows the user's telemetry consent, which is off until given.
    EXPECT_FALSE (processor.telemetry.isEnabled());
    processor.telemetry.setEnabled (true);
    std::map<juce::String, int> counts;
    processor.telemetry.takeKnobCounts (counts);
    // Draining before the loop guarantees that any count from construction cannot be mistaken for
    // one from the tree.
    ASSERT_TRUE (counts.empty());

    for (auto* id : VocalParameterIds::all)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // Move every parameter away from its default so the tree reports a change.
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    }

    processor.telemetry.takeKnobCounts (counts);
    // The map size must equal the ID count, so no extra key may appear, and each ID must be
    // counted exactly once.
    EXPECT_EQ (counts.size(), (size_t) VocalParameterIds::count);
    for (auto* id : VocalParameterIds::all)
        EXPECT_EQ (counts[id], 1) << id;

    // Taken counts are gone.
    std::map<juce::String, int> again;
    // takeKnobCounts empties what it hands out, so a second take in a row returns nothing.
    processor.telemetry.takeKnobCounts (again);
    EXPECT_TRUE (again.empty());

    // These show the values reached routing: bypass and reverb went from off to on, and eqEnabled
    // (default on, above 0.5) was pushed to 0.
    EXPECT_TRUE (processor.bypassed.load());
    EXPECT_FALSE (processor.eqEnabled.load());
    EXPECT_TRUE (processor.reverbEnabled.load());
}

// With telemetry off, a routed change must still take effect (bypass ends on) while leaving no
// count.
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

// The first block checks the processor's own switches and intensity after construction. The DJ FX
// engine must still be on preset 17 because djfxPreset is not pushed.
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

    // Pushed: the layout's defaults, where they differ from the blocks' own initial settings.
    EXPECT_FLOAT_EQ (processor.noiseGate.getParameters().thresholdDb, -33.0f);
    // These pushed values are the layout defaults where they differ from a block's own initial
    // setting, e.g. a pre-compressor ratio of 3:1 and a delay mix of 1.0.
    EXPECT_FLOAT_EQ (processor.preCompressor.getSettings().ratio, 3.0f);
    EXPECT_FLOAT_EQ (processor.preCompressor.getSettings().releaseMs, 139.0f);
    EXPECT_FLOAT_EQ (processor.compressor.getSettings().ratio, 2.0f);
    EXPECT_FLOAT_EQ (processor.tempoDelay.getFeedback(), 0.6f);
    EXPECT_FLOAT_EQ (processor.tempoDelay.getMix(), 1.0f);
    EXPECT_FLOAT_EQ (processor.tempoDelay.getTargetLevel(), 0.39f);
    EXPECT_FLOAT_EQ (processor.modulator.getOutput(), -3.0f);

    // Not pushed: the blocks keep their own initial settings.
    EXPECT_FLOAT_EQ (processor.noiseGate.getParameters().attackMs, 5.0f);
    // These are left to the blocks, so they match the layout defaults only because the blocks
    // start with the same values: gate hold 80 ms, compressor release 179 ms, air target −18 dB
    // and air maximum 16 dB.
    EXPECT_FLOAT_EQ (processor.noiseGate.getParameters().holdMs, 80.0f);
    EXPECT_FLOAT_EQ (processor.compressor.getSettings().releaseMs, 179.0f);
    EXPECT_FLOAT_EQ (processor.air.getTargetLevel(), -18.0f);
    EXPECT_FLOAT_EQ (processor.air.getMaxCompensation(), 16.0f);
}

// The reverb has its own parameter tree, reached through the reverb pointer. −80 dB must give
// normalised 0, 10 dB must give 1, and −27 dB must give 0.5. 6 dB must already give 1.0 as well,
// all within 1e-4.
TEST (ParameterRouting, ReverbMasterVolumeFromDecibels)
{
    OrbelinProcessor processor;
    auto* volume = processor.reverb->parameters.getParameter ("masterVolume");
    ASSERT_NE (volume, nullptr);
    const std::pair<float, float> cases[] = { { -80.0f, 0.0f }, { 10.0f, 1.0f }, { -27.0f, 0.5f }, { 6.0f, 1.0f } };
    for (const auto& [decibels, normalised] : cases)
    {
        processor.setReverbMasterVolume (decibels);
        EXPECT_NEAR (volume->getValue(), normalised, 1.0e-4f) << decibels;
    }
}
