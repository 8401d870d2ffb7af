// The state through the vocal processor: what a fresh processor saves, what a load sets in the
// live blocks (and what it leaves alone), the settings a load always sets, and the mute it arms.
#include "StateTestStreams.h"

#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/VocalStateApply.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace statetest;

namespace
{
Bytes saved (OrbelinProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return toBytes (block);
}

void load (OrbelinProcessor& processor, const Bytes& bytes)
{
    processor.setStateInformation (bytes.data(), (int) bytes.size());
}

float plain (OrbelinProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void setPlain (OrbelinProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A reverb state that differs from a fresh reverb's, with "dryWet" away from 35.
juce::MemoryBlock changedReverbState()
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue ("masterVolume", -12.0f);
    reverb.setParameterValue ("dryWet", 80.0f);
    juce::MemoryBlock block;
    reverb.getStateInformation (block);
    return block;
}

// Moves every setting the stream holds away from what distinctSnapshot() stores.
void disturb (OrbelinProcessor& p)
{
    p.tempoDelay.setEnabled (true);
    p.tempoDelay.setNoteIndex (1);
    p.tempoDelay.setTargetLevel (0.9f);
    p.air.setEnabled (false);
    p.air.setTargetLevel (-5.0f);
    p.savedEditorWidth.store (42);
    p.savedMiniMode.store (7);
    p.modulator.setRate (8.0f);
    p.beatGate.setDivision (0);
    p.beatGate.setStep (1, 0.125f);
}
} // namespace

TEST (VocalStateProcessor, FreshProcessorSavesVersion11Of455PlusReverbBytesThenTheTrailer)
{
    OrbelinProcessor processor;
    const auto bytes = saved (processor);

    juce::MemoryBlock reverbState;
    processor.reverb->getStateInformation (reverbState);
    const auto length = reverbState.getSize();

    ASSERT_GT (length, 0u);
    ASSERT_GT (bytes.size(), 455u + length + 12u);
    EXPECT_EQ (std::string ((const char*) bytes.data() + 455 + length, 4), "VPRM");
    EXPECT_EQ (bytes[0], 0x0B);
    EXPECT_EQ (bytes[1], 0x00);
    EXPECT_EQ (bytes[2], 0x00);
    EXPECT_EQ (bytes[3], 0x00);
    EXPECT_EQ (i32At (bytes, 227), (int) length);

    // Never having processed audio, the delay saves its initial current level, not "delayGain".
    EXPECT_EQ (f32At (bytes, 231 + length + 6), 0.25f);
}

TEST (VocalStateProcessor, LoadSetsEveryStoredSettingInTheBlocks)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto expected = distinctSnapshot (changedReverbState());

    load (processor, buildStream (expected, 11));
    auto captured = VocalStateApply::capture (processor);

    // Two fields are not read back as they were stored: the delay saves its smoothed level (the
    // load sets the target), and the reverb saves its own state.
    EXPECT_EQ (processor.tempoDelay.getTargetLevel(), expected.delayLevel);
    captured.delayLevel = expected.delayLevel;
    expectSameFields (expected, captured, 0.0f, "captured ");

    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("masterVolume"), -12.0f);
    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("dryWet"), 35.0f);
    EXPECT_EQ (processor.noiseGate.getReferenceGain(), expected.eqInputGainDb);
    EXPECT_EQ (processor.getDisplayedBrightness(), expected.eqBrightnessDb);
    EXPECT_EQ (processor.noiseGate.getParameters().enabled, expected.gateEnabled);
    EXPECT_EQ (processor.preCompressor.getSettings().enabled, expected.preCompEnabled);
    EXPECT_EQ (processor.deEsser.getParameters().enabled, expected.deEsserEnabled);
}

// The de-esser's timing and strength and the compressors' knee and automatic make-up are not
// among the stream's fields. A stream without the trailer (every stream saved before it existed)
// loads the house settings as it always did; a saved stream brings back what was in use, even
// where a match set it apart from the parameters, into a fresh processor.
TEST (VocalStateProcessor, SettingsOutsideTheFieldsComeFromTheTrailerOrTheHouse)
{
    for (const bool withTrailer : { false, true })
    {
        OrbelinProcessor source;
        source.prepareToPlay (44100.0, 256);
        auto deEsser = source.deEsser.getParameters();
        deEsser.ratio = 3.0f;
        deEsser.attackMs = 20.0f;
        deEsser.releaseMs = 150.0f;
        deEsser.maxReductionDb = 3.0f;
        deEsser.wideband = true;
        deEsser.listen = true;
        deEsser.stereoLink = false;
        source.deEsser.setParameters (deEsser);
        source.preCompressor.setAutoMakeup (false);
        source.compressor.setAutoMakeup (false);
        source.compressor.setKnee (6.0f);

        auto bytes = saved (source);
        if (! withTrailer)
            bytes.resize (455 + (size_t) i32At (bytes, 227));

        OrbelinProcessor processor;
        processor.prepareToPlay (44100.0, 256);
        load (processor, bytes);

        const auto after = processor.deEsser.getParameters();
        EXPECT_EQ (after.ratio, withTrailer ? 3.0f : 9.0f);
        EXPECT_EQ (after.attackMs, withTrailer ? 20.0f : 2.0f);
        EXPECT_EQ (after.releaseMs, withTrailer ? 150.0f : 39.0f);
        EXPECT_EQ (after.maxReductionDb, withTrailer ? 3.0f : 12.0f);
        EXPECT_EQ (after.wideband, withTrailer);
        EXPECT_EQ (after.listen, withTrailer);
        EXPECT_EQ (after.stereoLink, ! withTrailer);
        EXPECT_EQ (processor.preCompressor.getSettings().autoMakeup, ! withTrailer);
        EXPECT_EQ (processor.compressor.getSettings().autoMakeup, ! withTrailer);
        EXPECT_EQ (processor.compressor.getSettings().kneeDb, withTrailer ? 6.0f : 0.0f);
    }
}

// The trailer's parameter values go in before the stream's fields: where both speak for one
// setting (a match moves the compressor away from its parameter), the field wins; every
// parameter shows the value it had.
TEST (VocalStateProcessor, TrailerParametersGoInBeforeTheFields)
{
    OrbelinProcessor source;
    setPlain (source, "compThreshold", -30.0f);
    setPlain (source, "deEsserRatio", 4.0f);
    setPlain (source, "bypass", 1.0f);
    source.compressor.setThreshold (-7.0f);   // as a match sets it, behind the parameter's back

    OrbelinProcessor processor;
    load (processor, saved (source));

    EXPECT_NEAR (plain (processor, "compThreshold"), -30.0f, 1.0e-4f);
    EXPECT_NEAR (plain (processor, "deEsserRatio"), 4.0f, 1.0e-4f);
    EXPECT_EQ (plain (processor, "bypass"), 1.0f);
    EXPECT_TRUE (processor.isBypassed());
    EXPECT_EQ (processor.compressor.getSettings().thresholdDb, -7.0f);
    EXPECT_EQ (processor.deEsser.getParameters().ratio, 4.0f);

    for (auto* id : VocalParameterIds::all)
        EXPECT_EQ (processor.parameters.getParameter (id)->getValue(), source.parameters.getParameter (id)->getValue()) << id;
}

// Earlier builds showed other defaults for seven parameters while their blocks ran their own first
// settings, which are today's defaults; such a state says so by the earlier default in its trailer
// and the lack of the mark today's states carry. It loads what its blocks ran, with the host
// showing it, also into an instance that has moved since; a state of today's build that holds
// one of those earlier defaults as a chosen value keeps it.
TEST (VocalStateProcessor, EarlierDefaultsInAnEarlierBuildsTrailerLoadAsWhatTheBlocksRan)
{
    struct Earlier
    {
        const char* id;
        float earlierDefault;
        float blockRan;
        std::function<float (const OrbelinProcessor&)> block;
    };
    const Earlier earlier[] = {
        { "gateAttack", 1.0f, 5.0f, [] (const OrbelinProcessor& p) { return p.noiseGate.getParameters().attackMs; } },
        { "gateHold", 39.0f, 80.0f, [] (const OrbelinProcessor& p) { return p.noiseGate.getParameters().holdMs; } },
        { "gateRelease", 50.0f, 120.0f, [] (const OrbelinProcessor& p) { return p.noiseGate.getParameters().releaseMs; } },
        { "compRelease", 139.0f, 179.0f, [] (const OrbelinProcessor& p) { return p.compressor.getSettings().releaseMs; } },
        { "airTargetLevel", -15.0f, -18.0f, [] (const OrbelinProcessor& p) { return p.air.getTargetLevel(); } },
        { "airMaxCompensation", 20.0f, 16.0f, [] (const OrbelinProcessor& p) { return p.air.getMaxCompensation(); } },
        { "djfxPreset", 28.0f, 17.0f, [] (const OrbelinProcessor& p) { return (float) p.djFx.getSelectedPreset(); } },
    };

    // An earlier build's state of an instance nobody touched: the blocks' first settings in the
    // fields, the host's values (with the earlier defaults) in the trailer.
    OrbelinProcessor untouched;
    auto stream = buildStream (VocalStateSnapshot(), 11);
    std::vector<std::pair<std::string, float>> trailer;
    for (auto* id : VocalParameterIds::all)
        trailer.emplace_back (id, plain (untouched, id));
    for (auto& [id, value] : trailer)
        for (const auto& e : earlier)
            if (id == e.id)
                value = e.earlierDefault;
    appendTrailer (stream, trailer);

    for (const bool movedBeforeLoading : { false, true })
    {
        OrbelinProcessor processor;
        if (movedBeforeLoading)
            for (const auto& e : earlier)
                setPlain (processor, e.id, juce::String (e.id) == "djfxPreset" ? 3.0f : e.earlierDefault + 2.0f);

        load (processor, stream);
        for (const auto& e : earlier)
        {
            EXPECT_NEAR (plain (processor, e.id), e.blockRan, 1.0e-4f) << e.id << (movedBeforeLoading ? " (moved)" : "");
            EXPECT_NEAR (e.block (processor), e.blockRan, 1.0e-4f) << e.id << (movedBeforeLoading ? " (moved)" : "");
        }
    }

    // Today's build: the same values chosen on purpose come back as chosen.
    OrbelinProcessor chosen;
    for (const auto& e : earlier)
        setPlain (chosen, e.id, e.earlierDefault);
    OrbelinProcessor processor;
    load (processor, saved (chosen));
    for (const auto& e : earlier)
    {
        // Choices past the engine's last preset play that one.
        const auto blockRuns = juce::String (e.id) == "djfxPreset" ? 19.0f : e.earlierDefault;
        EXPECT_NEAR (plain (processor, e.id), e.earlierDefault, 1.0e-4f) << e.id;
        EXPECT_NEAR (e.block (processor), blockRuns, 1.0e-4f) << e.id;
    }
}

TEST (VocalStateProcessor, OnlyTheModulatorParametersFollowALoad)
{
    OrbelinProcessor processor;
    setPlain (processor, "gateThreshold", -20.0f);
    setPlain (processor, "delayGain", 0.8f);
    auto expected = distinctSnapshot();

    load (processor, buildStream (expected, 11));

    EXPECT_NEAR (plain (processor, "gateThreshold"), -20.0f, 1.0e-4f);
    EXPECT_NEAR (plain (processor, "delayGain"), 0.8f, 1.0e-4f);
    EXPECT_EQ (processor.noiseGate.getParameters().thresholdDb, expected.gateThresholdDb);

    struct Shown { const char* id; float value; };
    for (const auto s : { Shown { "modulatorEnabled", 1.0f }, Shown { "modulatorRate", expected.modulatorRate },
                          Shown { "modulatorDepth", expected.modulatorDepth }, Shown { "modulatorDelay", expected.modulatorDelay },
                          Shown { "modulatorFeedback", expected.modulatorFeedback }, Shown { "modulatorCrossMix", expected.modulatorCrossMix },
                          Shown { "modulatorMix", expected.modulatorMix }, Shown { "modulatorOutput", expected.modulatorOutputDb },
                          Shown { "modulatorPhase", expected.modulatorPhase }, Shown { "modulatorLfoType", 0.0f },
                          Shown { "modulatorTape", 1.0f }, Shown { "modulatorFbInvert", 0.0f }, Shown { "modulatorMixInvert", 1.0f } })
        EXPECT_NEAR (plain (processor, s.id), s.value, 1.0e-3f) << s.id;
}

TEST (VocalStateProcessor, EmptyStreamSolvesFlatBandsMutesAndStopsRecording)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "eqBand1", 9.0f);
    processor.recording.store (true);
    processor.recordArmed.store (true);
    processor.chainSuspended.store (true);
    processor.recordBelowThreshold.store (true);

    processor.setStateInformation (nullptr, 0);

    EXPECT_EQ (processor.pendingMuteSamples.load(), 4096);
    EXPECT_FALSE (processor.recording.load());
    EXPECT_FALSE (processor.recordArmed.load());
    EXPECT_FALSE (processor.chainSuspended.load());
    EXPECT_FALSE (processor.recordBelowThreshold.load());

    const auto bands = processor.matchEq.getBands();
    for (const auto& band : bands)
        EXPECT_EQ (band.gain, 0.0f);
    EXPECT_FLOAT_EQ (bands[1].frequency, 183.75f);
    EXPECT_FLOAT_EQ (bands[1].q, 0.7f);
    EXPECT_FLOAT_EQ (bands[0].q, 0.5f);

    // Without a play head the host counts as playing: 4096 samples of silence, then sound.
    juce::MidiBuffer midi;
    for (int block = 0; block < 10; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.3f * std::sin (0.05f * (float) (i + 512 * block)));
        processor.processBlock (buffer, midi);
        if (block < 8)
            EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << "block " << block;
        else
            EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f) << "block " << block;
    }
}

TEST (VocalStateProcessor, StreamCutAfterTheReverbLeavesLaterSettingsAlone)
{
    OrbelinProcessor processor;
    disturb (processor);
    const auto before = VocalStateApply::capture (processor);
    const auto stored = distinctSnapshot (changedReverbState());
    const auto full = buildStream (stored, 11);
    const Bytes cut (full.begin(), full.begin() + (long) (231 + stored.reverbState.getSize()));

    processor.bypassed.store (true);
    processor.pendingMuteSamples.store (0);
    load (processor, cut);

    const auto after = VocalStateApply::capture (processor);
    EXPECT_EQ (after.gateRatio, stored.gateRatio);
    EXPECT_TRUE (processor.reverbEnabled.load());
    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("masterVolume"), -12.0f);

    EXPECT_EQ (after.delayEnabled, before.delayEnabled);
    EXPECT_EQ (after.delayNoteIndex, before.delayNoteIndex);
    EXPECT_EQ (processor.tempoDelay.getTargetLevel(), 0.9f);
    EXPECT_EQ (after.airEnabled, before.airEnabled);
    EXPECT_EQ (after.airTargetDb, before.airTargetDb);
    EXPECT_EQ (after.editorWidth, 42);
    EXPECT_EQ (after.miniMode, 7);
    EXPECT_EQ (after.modulatorRate, 8.0f);
    EXPECT_EQ (after.beatGateDivision, 0);
    EXPECT_EQ (after.beatGateSteps[1], 0.125f);

    // The closing steps still ran.
    EXPECT_EQ (processor.pendingMuteSamples.load(), 4096);
    EXPECT_FALSE (processor.isBypassed());
    EXPECT_EQ (processor.preCompressor.getSettings().enabled, stored.preCompEnabled);
}

TEST (VocalStateProcessor, NoteIndexOfOlderVersions)
{
    struct Case { int version, stored, expected; };
    for (const auto c : { Case { 6, 5, 3 }, Case { 6, 9, 3 }, Case { 6, 0, 0 }, Case { 6, 1, 0 }, Case { 6, 8, 6 },
                          Case { 7, 5, 3 }, Case { 8, 5, 3 }, Case { 8, 9, 3 }, Case { 8, 1, 0 },
                          Case { 9, 5, 5 }, Case { 9, 0, 0 }, Case { 9, 9, 6 }, Case { 11, -3, 0 } })
    {
        OrbelinProcessor processor;
        auto snapshot = distinctSnapshot();
        snapshot.delayNoteIndex = c.stored;
        load (processor, buildStream (snapshot, c.version));
        EXPECT_EQ (processor.tempoDelay.getNoteIndex(), c.expected) << "version " << c.version << " stored " << c.stored;
    }
}

TEST (VocalStateProcessor, Version6KeepsTheGateReferenceAndTheNewerSettings)
{
    OrbelinProcessor processor;
    disturb (processor);
    processor.noiseGate.setReferenceGain (-2.0f);
    processor.tempoDelay.setAutoSensitivity (0.1f);
    const auto stored = distinctSnapshot();

    load (processor, buildStream (stored, 6));

    EXPECT_EQ (processor.matchEq.getInputGain(), stored.eqInputGainDb);
    EXPECT_EQ (processor.noiseGate.getReferenceGain(), -2.0f);
    EXPECT_EQ (processor.tempoDelay.getAutoSensitivity(), 0.1f);
    EXPECT_EQ (processor.savedEditorWidth.load(), 42);
    EXPECT_EQ (processor.modulator.getRate(), 8.0f);
    EXPECT_EQ (processor.air.getTargetLevel(), stored.airTargetDb);
    EXPECT_EQ (processor.tempoDelay.getMix(), stored.delayMix);
}

TEST (VocalStateProcessor, NonPositiveReverbLengthLeavesTheReverbAlone)
{
    OrbelinProcessor processor;
    processor.reverb->setParameterValue ("dryWet", 60.0f);
    auto bytes = buildStream (distinctSnapshot(), 11);
    putI32 (bytes, 227, -1);

    load (processor, bytes);
    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("dryWet"), 60.0f);

    // A state the reverb cannot read is ignored by it, and "dryWet" is still set to 35.
    auto garbage = distinctSnapshot (juce::MemoryBlock ("not a reverb", 12));
    load (processor, buildStream (garbage, 11));
    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("dryWet"), 35.0f);
}

TEST (VocalStateProcessor, HostileValuesLeaveAPlayableChain)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f })
    {
        auto bytes = toBytes (VocalStateStream::write (distinctSnapshot()));
        for (const auto& f : floatFields())
            putF32 (bytes, f.offset, poison);
        load (processor, bytes);

        EXPECT_TRUE (allFieldsInRange (VocalStateApply::capture (processor))) << poison;

        processor.pendingMuteSamples.store (0);
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int i = 0; i < 512; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.031f * (float) (i + 512 * block) + (float) ch));
            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << poison << " block " << block;
        }
    }
}

TEST (VocalStateProcessor, SnapshotDefaultsAreTheBlocksInitialSettings)
{
    // The reader falls back to these for values that are not numbers: they must be what the
    // blocks start with.
    const VocalStateSnapshot s;

    const MatchEq eq;
    const auto bands = eq.getBands();
    for (size_t b = 0; b < bands.size(); ++b)
    {
        EXPECT_EQ (s.bands[b].frequency, bands[b].frequency) << b;
        EXPECT_EQ (s.bands[b].gain, bands[b].gain) << b;
        EXPECT_EQ (s.bands[b].q, bands[b].q) << b;
        EXPECT_EQ (s.bands[b].type, bands[b].type) << b;
    }
    EXPECT_EQ (s.eqInputGainDb, eq.getInputGain());
    EXPECT_EQ (s.eqBrightnessDb, eq.getBrightness());
    EXPECT_EQ (s.lowCutHz, eq.getLowCutFrequency());

    const CompressorSettings c;
    for (const auto* fields : { &s.preCompressor, &s.compressor })
    {
        EXPECT_EQ (fields->thresholdDb, c.thresholdDb);
        EXPECT_EQ (fields->ratio, c.ratio);
        EXPECT_EQ (fields->attackMs, c.attackMs);
        EXPECT_EQ (fields->releaseMs, c.releaseMs);
        EXPECT_EQ (fields->inputGainDb, c.inputGainDb);
        EXPECT_EQ (fields->makeupGainDb, c.makeupGainDb);
    }

    const DeEsserSettings d;
    EXPECT_EQ (s.deEsserBandLowerHz, d.bandLowerHz);
    EXPECT_EQ (s.deEsserBandUpperHz, d.bandUpperHz);
    EXPECT_EQ (s.deEsserFrequencyHz, d.frequencyHz);
    EXPECT_EQ (s.deEsserThresholdDb, d.thresholdDb);

    const NoiseGateSettings g;
    EXPECT_EQ (s.gateThresholdDb, g.thresholdDb);
    EXPECT_EQ (s.gateRangeDb, g.rangeDb);
    EXPECT_EQ (s.gateRatio, g.ratio);
    EXPECT_EQ (s.gateAttackMs, g.attackMs);
    EXPECT_EQ (s.gateHoldMs, g.holdMs);
    EXPECT_EQ (s.gateReleaseMs, g.releaseMs);
    EXPECT_EQ (s.gateHighPassHz, g.sidechainHighPassHz);
    EXPECT_EQ (s.gateLowPassHz, g.sidechainLowPassHz);

    const TempoDelay delay;
    EXPECT_EQ (s.delayLevel, delay.getCurrentLevel());
    EXPECT_EQ (s.delayFeedback, delay.getFeedback());
    EXPECT_EQ (s.delayMix, delay.getMix());
    EXPECT_EQ (s.delaySensitivity, delay.getAutoSensitivity());
    EXPECT_EQ (s.delayNoteIndex, delay.getNoteIndex());

    const AirCompensator air;
    EXPECT_EQ (s.airTargetDb, air.getTargetLevel());
    EXPECT_EQ (s.airSensitivity, air.getSensitivity());
    EXPECT_EQ (s.airMaxCompensationDb, air.getMaxCompensation());

    const auto modulator = std::make_unique<Modulator>();
    EXPECT_EQ (s.modulatorRate, modulator->getRate());
    EXPECT_EQ (s.modulatorDepth, modulator->getDepth());
    EXPECT_EQ (s.modulatorDelay, modulator->getDelay());
    EXPECT_EQ (s.modulatorFeedback, modulator->getFeedback());
    EXPECT_EQ (s.modulatorCrossMix, modulator->getCrossMix());
    EXPECT_EQ (s.modulatorMix, modulator->getMix());
    EXPECT_EQ (s.modulatorOutputDb, modulator->getOutput());
    EXPECT_EQ (s.modulatorPhase, modulator->getPhase());

    const BeatGate beatGate;
    EXPECT_EQ (s.beatGateMix, beatGate.getMix());
    EXPECT_EQ (s.beatGateDivision, beatGate.getDivision());
    for (int step = 0; step < 32; ++step)
        EXPECT_EQ (s.beatGateSteps[(size_t) step], beatGate.getStep (step)) << step;
}

// A value that is no finite number is refused on its own: that setting keeps the value the
// processor holds (not the block's initial one), and every other field of the stream loads.
TEST (VocalStateProcessor, AValueThatIsNoNumberKeepsTheLiveSetting)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto distinct = toBytes (VocalStateStream::write (distinctSnapshot()));
    const auto defaults = toBytes (VocalStateStream::write (VocalStateSnapshot {}));

    for (const auto& f : floatFields())
    {
        load (processor, distinct);
        auto live = VocalStateApply::capture (processor);

        auto poisoned = defaults;
        putF32 (poisoned, f.offset, std::numeric_limits<float>::quiet_NaN());
        load (processor, poisoned);

        auto after = VocalStateApply::capture (processor);
        EXPECT_EQ (f.field (after), f.field (live)) << f.name;
        ASSERT_TRUE (std::isfinite (f.field (after))) << f.name;
    }
}
