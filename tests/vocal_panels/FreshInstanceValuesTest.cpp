// A fresh vocal processor: for every parameter the host's value, the value the editor's control
// shows and the setting its block runs with are one value, before anything has moved.
#include "EffectPanelSet.h"
#include "PanelTestSupport.h"

#include "vocal/processor/VocalParameterIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using paneltest::Panels;

using BlockValue = std::function<float (const OrbelinProcessor&)>;
using EditorValue = std::function<float (const Panels&)>;

// One parameter under test: its id in the processor's parameter tree, how to read the setting its
// block runs with, and how to read what the effect panels show for it.
struct Row
{
    const char* id;
    BlockValue block;      // nullptr: no block uses the parameter (bands above 5)
    EditorValue editor;    // nullptr: no control of the effect panels shows it
};

// Boolean settings become 0 or 1, so they compare with a switch parameter's host value in the same
// units.
float flag (bool on) { return on ? 1.0f : 0.0f; }

// The whole table is built fresh on each call. Every row needs a block reader, because the test
// asserts one for each.
std::vector<Row> rows()
{
    using P = const OrbelinProcessor&;
    using E = const Panels&;
    // Some enable rows combine the processor's own flag with the block's enabled setting. They
    // match a host value of 1 only when both are on, and a host value of 0 when either is off. The
    // choice rows, delayTime and djfxPreset, compare as an index cast to float.
    std::vector<Row> r = {
        { "bypass", [] (P p) { return flag (p.bypassed.load()); }, nullptr },
        { "intensity", [] (P p) { return p.intensity; }, nullptr },

        { "gateEnabled", [] (P p) { return flag (p.noiseGate.isChainEnabled()); }, [] (E e) { return flag (e.gate.gateToggle.getState()); } },
        { "gateThreshold", [] (P p) { return p.noiseGate.getParameters().thresholdDb; }, nullptr },
        { "gateRange", [] (P p) { return p.noiseGate.getParameters().rangeDb; }, [] (E e) { return e.gate.rangeKnob.getValue(); } },
        { "gateRatio", [] (P p) { return p.noiseGate.getParameters().ratio; }, [] (E e) { return e.gate.ratioKnob.getValue(); } },
        { "gateAttack", [] (P p) { return p.noiseGate.getParameters().attackMs; }, [] (E e) { return e.gate.attackKnob.getValue(); } },
        { "gateHold", [] (P p) { return p.noiseGate.getParameters().holdMs; }, [] (E e) { return e.gate.holdKnob.getValue(); } },
        { "gateRelease", [] (P p) { return p.noiseGate.getParameters().releaseMs; }, [] (E e) { return e.gate.releaseKnob.getValue(); } },
        { "gateHPF", [] (P p) { return p.noiseGate.getParameters().sidechainHighPassHz; }, nullptr },
        { "gateLPF", [] (P p) { return p.noiseGate.getParameters().sidechainLowPassHz; }, nullptr },
        { "gateFilterEnabled", [] (P p) { return flag (p.noiseGate.getParameters().sidechainFilterEnabled); }, nullptr },
        { "gateAutoThreshold", [] (P p) { return flag (p.noiseGate.getParameters().autoThreshold); }, [] (E e) { return flag (e.gate.autoToggle.getState()); } },

        { "preCompEnabled", [] (P p) { return flag (p.preCompEnabled.load() && p.preCompressor.getSettings().enabled); }, nullptr },
        { "preCompThreshold", [] (P p) { return p.preCompressor.getSettings().thresholdDb; }, nullptr },
        { "preCompRatio", [] (P p) { return p.preCompressor.getSettings().ratio; }, nullptr },
        { "preCompAttack", [] (P p) { return p.preCompressor.getSettings().attackMs; }, nullptr },
        { "preCompRelease", [] (P p) { return p.preCompressor.getSettings().releaseMs; }, nullptr },
        { "preCompInputGain", [] (P p) { return p.preCompressor.getSettings().inputGainDb; }, nullptr },
        { "preCompMakeupGain", [] (P p) { return p.preCompressor.getSettings().makeupGainDb; }, nullptr },
        { "preCompAutoMakeup", [] (P p) { return flag (p.preCompressor.getSettings().autoMakeup); }, nullptr },

        { "eqEnabled", [] (P p) { return flag (p.eqEnabled.load()); }, [] (E e) { return flag (e.eq.eqToggle.getState()); } },
        { "eqInputGain", [] (P p) { return p.matchEq.getInputGain(); }, nullptr },
        { "eqBrightness", [] (P p) { return p.matchEq.getBrightness(); }, nullptr },
        { "eqLowcutEnabled", [] (P p) { return flag (p.matchEq.isLowCutEnabled()); }, nullptr },
        { "eqLowcutFreq", [] (P p) { return p.matchEq.getLowCutFrequency(); }, nullptr },

        { "deEsserEnabled", [] (P p) { return flag (p.deEsserEnabled.load() && p.deEsser.getParameters().enabled); },
          [] (E e) { return flag (e.deEsser.enableToggle.getState()); } },
        { "deEsserThreshold", [] (P p) { return p.deEsser.getParameters().thresholdDb; }, [] (E e) { return e.deEsser.thresholdKnob.getValue(); } },
        { "deEsserRatio", [] (P p) { return p.deEsser.getParameters().ratio; }, nullptr },
        { "deEsserAttack", [] (P p) { return p.deEsser.getParameters().attackMs; }, nullptr },
        { "deEsserRelease", [] (P p) { return p.deEsser.getParameters().releaseMs; }, nullptr },
        { "deEsserMaxReduction", [] (P p) { return p.deEsser.getParameters().maxReductionDb; }, nullptr },
        { "deEsserWideband", [] (P p) { return flag (p.deEsser.getParameters().wideband); }, [] (E e) { return flag (e.deEsser.wideToggle.getState()); } },
        { "deEsserListen", [] (P p) { return flag (p.deEsser.getParameters().listen); }, [] (E e) { return flag (e.deEsser.listenToggle.getState()); } },
        { "deEsserStereoLink", [] (P p) { return flag (p.deEsser.getParameters().stereoLink); }, nullptr },

        { "compEnabled", [] (P p) { return flag (p.compEnabled.load() && p.compressor.getSettings().enabled); },
          [] (E e) { return flag (e.compressor.enableToggle.getState()); } },
        { "compThreshold", [] (P p) { return p.compressor.getSettings().thresholdDb; }, [] (E e) { return e.compressor.thresholdKnob.getValue(); } },
        { "compRatio", [] (P p) { return p.compressor.getSettings().ratio; }, [] (E e) { return e.compressor.ratioKnob.getValue(); } },
        { "compAttack", [] (P p) { return p.compressor.getSettings().attackMs; }, [] (E e) { return e.compressor.attackKnob.getValue(); } },
        { "compRelease", [] (P p) { return p.compressor.getSettings().releaseMs; }, [] (E e) { return e.compressor.releaseKnob.getValue(); } },
        { "compInputGain", [] (P p) { return p.compressor.getSettings().inputGainDb; }, [] (E e) { return e.compressor.inputKnob.getValue(); } },
        { "compMakeupGain", [] (P p) { return p.compressor.getSettings().makeupGainDb; }, [] (E e) { return e.compressor.makeupKnob.getValue(); } },
        { "compAutoMakeup", [] (P p) { return flag (p.compressor.getSettings().autoMakeup); }, nullptr },

        { "airEnabled", [] (P p) { return flag (p.air.isEnabled()); }, nullptr },
        { "airTargetLevel", [] (P p) { return p.air.getTargetLevel(); }, nullptr },
        { "airSensitivity", [] (P p) { return p.air.getSensitivity(); }, nullptr },
        { "airMaxCompensation", [] (P p) { return p.air.getMaxCompensation(); }, nullptr },

        { "delayEnabled", [] (P p) { return flag (p.tempoDelay.isEnabled()); }, [] (E e) { return flag (e.delay.delayToggle.getState()); } },
        { "delayTime", [] (P p) { return (float) p.tempoDelay.getNoteIndex(); }, [] (E e) { return (float) e.delay.noteSelector.getNoteIndex(); } },
        { "delayFeedback", [] (P p) { return p.tempoDelay.getFeedback(); }, nullptr },
        { "delayMix", [] (P p) { return p.tempoDelay.getMix(); }, nullptr },
        { "delayHPF", [] (P p) { return p.tempoDelay.getHighPassCutoff(); }, nullptr },
        { "delayLPF", [] (P p) { return p.tempoDelay.getLowPassCutoff(); }, nullptr },
        { "delayPingPong", [] (P p) { return flag (p.tempoDelay.isPingPong()); }, nullptr },
        { "delayAutoMode", [] (P p) { return flag (p.tempoDelay.isAutoMode()); }, [] (E e) { return flag (e.delay.autoToggle.getState()); } },
        { "delayAutoSensitivity", [] (P p) { return p.tempoDelay.getAutoSensitivity(); }, [] (E e) { return e.delay.levelKnob.getSensitivity(); } },
        { "delayGain", [] (P p) { return p.tempoDelay.getTargetLevel(); }, nullptr },
        { "djfxPreset", [] (P p) { return (float) p.djFx.getSelectedPreset(); }, [] (E e) { return (float) e.delay.djPresetSelector.getSelectedItemIndex(); } },
        { "reverbEnabled", [] (P p) { return flag (p.reverbEnabled.load()); }, nullptr },

        { "modulatorEnabled", [] (P p) { return flag (p.modulatorEnabled.load()); }, [] (E e) { return flag (e.eq.modToggle.getState()); } },
        { "modulatorRate", [] (P p) { return p.modulator.getRate(); }, nullptr },
        { "modulatorDepth", [] (P p) { return p.modulator.getDepth(); }, nullptr },
        { "modulatorDelay", [] (P p) { return p.modulator.getDelay(); }, nullptr },
        { "modulatorFeedback", [] (P p) { return p.modulator.getFeedback(); }, nullptr },
        { "modulatorCrossMix", [] (P p) { return p.modulator.getCrossMix(); }, nullptr },
        { "modulatorMix", [] (P p) { return p.modulator.getMix(); }, nullptr },
        { "modulatorOutput", [] (P p) { return p.modulator.getOutput(); }, nullptr },
        { "modulatorPhase", [] (P p) { return p.modulator.getPhase(); }, nullptr },
        { "modulatorLfoType", [] (P p) { return (float) p.modulator.getLfoType(); }, nullptr },
        { "modulatorTape", [] (P p) { return flag (p.modulator.getTape()); }, nullptr },
        { "modulatorFbInvert", [] (P p) { return flag (p.modulator.getFeedbackInvert()); }, nullptr },
        { "modulatorMixInvert", [] (P p) { return flag (p.modulator.getMixInvert()); }, nullptr },
    };

    // The six bands the equaliser has; the others reach no block.
    static const char* const bandIds[] = { "eqBand0", "eqBand1", "eqBand2", "eqBand3", "eqBand4", "eqBand5" };
    // band is captured by value, so each lambda keeps its own index after the loop moves on.
    for (int band = 0; band < 6; ++band)
        r.push_back ({ bandIds[band], [band] (P p) { return p.matchEq.getBands()[(size_t) band].gain; }, nullptr });

    return r;
}
} // namespace

TEST (FreshInstanceValues, HostEditorAndBlockAgreeForEveryParameter)
{
    OrbelinProcessor processor;
    // The panels are built on the same processor and synced, so the editor readers see what the
    // processor holds at construction, before any parameter moves.
    Panels panels (processor);
    panels.sync();
    const auto table = rows();

    // Ids seen in the table, checked against the full id list at the end.
    std::set<juce::String> covered;
    for (const auto& row : table)
    {
        covered.insert (row.id);
        // This row fails at once if its id names no parameter.
        auto* parameter = processor.parameters.getParameter (row.id);
        ASSERT_NE (parameter, nullptr) << row.id;
        // getValue is normalised to 0..1, and convertFrom0to1 turns it into the parameter's real
        // units (dB, ms, Hz or an index). These are the units the block and editor readers return.
        const auto hostValue = parameter->convertFrom0to1 (parameter->getValue());

        // A host's reset to default gives the same setting as a fresh instance.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getDefaultValue()), hostValue, 1.0e-4f) << row.id;

        // A row without a block reader stops the test here.
        ASSERT_TRUE (row.block != nullptr) << row.id;
        // The tolerance of 1e-4 is in the parameter's own units; for 0/1 flags it amounts to an
        // exact match.
        EXPECT_NEAR (row.block (processor), hostValue, 1.0e-4f) << row.id;

        // Rows with no editor reader are checked only between host and block.
        if (row.editor != nullptr)
            EXPECT_NEAR (row.editor (panels), hostValue, 1.0e-4f) << row.id;
    }

    // Every other parameter is a band above the equaliser's six, which nothing runs.
    for (auto* id : VocalParameterIds::all)
        if (covered.count (id) == 0)
            EXPECT_TRUE (juce::String (id).startsWith ("eqBand")
                         && juce::String (id).substring (6).getIntValue() >= 6) << id << " has no row";
}
