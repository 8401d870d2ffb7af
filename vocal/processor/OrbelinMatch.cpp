// The automatic mix on the processor: the match sets the pre-compressor, the equaliser and the
// gate from the analysed vocal and the reference, renders the vocal on the pool to place the
// de-esser, and applies the result; the reset undoes it. Decoding and rendering run on the pool
// so the message thread never waits for a long vocal; every setting reaches the audio thread
// through its block's own hand-over.
#include "OrbelinProcessor.h"

#include "vocal/analysis/ProfileAnalyser.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/processor/reverb/ReverbParameterIds.h"

namespace
{
constexpr int matchMuteSamples = 2048;
constexpr float matchLowCutHz = 70.0f;
constexpr float matchBrightnessDb = 6.0f;
constexpr float matchGateRangeDb = -30.0f;

juce::File absoluteFileOrNone (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

using Ids = VocalParameterIds::Index;

float flag (bool on) noexcept { return on ? 1.0f : 0.0f; }

// What the match and its reset write into the blocks reaches the host through the parameters
// that show it (the blocks then hold the values on the parameters' steps). Settings without a
// parameter (band frequencies and widths, the de-esser's crossover, the compressors' knees) live
// in the blocks and the saved state alone.
// Both compressors' parameters run threshold, ratio, attack, release, input, make-up, automatic
// make-up, from the threshold on.
static_assert (Ids::preCompAutoMakeup - Ids::preCompThreshold == 6 && Ids::compAutoMakeup - Ids::compThreshold == 6
               && Ids::preCompMakeupGain - Ids::preCompThreshold == Ids::compMakeupGain - Ids::compThreshold);

void publishCompressor (OrbelinProcessor& p, const Compressor& compressor, Ids threshold)
{
    const auto s = compressor.getSettings();
    const auto id = [threshold] (int offset) { return (Ids) (threshold + offset); };
    p.publishSettings ({ { id (0), s.thresholdDb }, { id (1), s.ratio }, { id (2), s.attackMs }, { id (3), s.releaseMs },
                         { id (4), s.inputGainDb }, { id (5), s.makeupGainDb }, { id (6), flag (s.autoMakeup) } });
}

void publishPreCompressor (OrbelinProcessor& p) { publishCompressor (p, p.preCompressor, Ids::preCompThreshold); }
void publishCompressor (OrbelinProcessor& p)    { publishCompressor (p, p.compressor, Ids::compThreshold); }

void publishDeEsser (OrbelinProcessor& p)
{
    const auto s = p.deEsser.getParameters();
    p.publishSettings ({ { Ids::deEsserThreshold, s.thresholdDb }, { Ids::deEsserRatio, s.ratio },
                         { Ids::deEsserAttack, s.attackMs }, { Ids::deEsserRelease, s.releaseMs },
                         { Ids::deEsserMaxReduction, s.maxReductionDb }, { Ids::deEsserWideband, flag (s.wideband) },
                         { Ids::deEsserListen, flag (s.listen) }, { Ids::deEsserStereoLink, flag (s.stereoLink) } });
}

void publishEqualiserBands (OrbelinProcessor& p)
{
    p.publishSettings ({ { Ids::eqBand0, p.matchEq.getBand (0).gain }, { Ids::eqBand1, p.matchEq.getBand (1).gain },
                         { Ids::eqBand2, p.matchEq.getBand (2).gain }, { Ids::eqBand3, p.matchEq.getBand (3).gain },
                         { Ids::eqBand4, p.matchEq.getBand (4).gain }, { Ids::eqBand5, p.matchEq.getBand (5).gain } });
}
} // namespace

/** What one match carries from the message thread to its jobs and back. */
struct OrbelinProcessor::MatchRequest
{
    juce::String sourcePath;
    std::shared_ptr<const melisorn::SharedTempFile> sourceCopy; // keeps a copy being read in place
    CompressorSettings preCompressor;
    melisorn::BandProfile reference, source, storedCompressed;
    float intensity = 1.0f;
    bool reportTakeWhenApplied = false;
    int sourceGeneration = 0;   // the source the match was started for
    int matchGeneration = 0;    // which match this is; a reset or a newer match supersedes it
};

bool OrbelinProcessor::isCurrentMatch (const MatchRequest& request) const noexcept
{
    return request.sourceGeneration == sourceGeneration && request.matchGeneration == matchGeneration;
}

void OrbelinProcessor::computeMatch()
{
    startMatch (false);
}

bool OrbelinProcessor::startMatch (bool reportTakeWhenApplied)
{
    if (! referenceProfile.valid || ! sourceStats.valid)
        return false;

    pendingMuteSamples.store (matchMuteSamples);
    clearChainStateForMatch();

    MatchRequest request;
    request.sourcePath = sourceFilePath;
    if (sourceCopy != nullptr && sourceCopy->getFile().getFullPathName() == sourceFilePath)
        request.sourceCopy = sourceCopy;
    request.preCompressor = melisorn::matchPreCompressorSettings (referenceStats, sourceStats);
    request.reference = referenceProfile;
    request.source = sourceProfile;
    request.storedCompressed = compressedSourceProfile;
    request.intensity = std::isfinite (intensity) ? juce::jlimit (0.0f, 1.0f, intensity) : 1.0f;
    request.reportTakeWhenApplied = reportTakeWhenApplied;
    request.sourceGeneration = sourceGeneration;
    request.matchGeneration = ++matchGeneration;

    // The processor's own enable flag decides whether the pre-compressor runs; only its record
    // changes here.
    preCompressor.setSettings (request.preCompressor);
    publishPreCompressor (*this);

    setStatusMessage (7, 9);

    // The vocal is decoded and compressed on the pool; the curve comes back to the message thread.
    pool.addJob ([this, alive = aliveFlag, request]
    {
        if (! alive->load())
            return;

        melisorn::BandProfile compressed;   // stays invalid unless the file gave one
        melisorn::BandProfile level;

        if (const auto file = absoluteFileOrNone (request.sourcePath); file.existsAsFile())
        {
            melisorn::ProfileAnalyser analyser;
            compressed = analyser.analyseFileCompressed (file, request.preCompressor);
            level = compressed.valid ? compressed : request.source;
        }
        else
        {
            level = request.storedCompressed.valid ? request.storedCompressed : request.source;
        }

        const auto curve = melisorn::computeMatchCurve (request.reference, level, request.intensity);

        if (! alive->load())
            return;

        juce::MessageManager::callAsync ([this, alive, request, compressed, curve]
        {
            if (alive->load())
                installMatchCurve (request, compressed, curve);
        });
    });

    return true;
}

void OrbelinProcessor::clearChainStateForMatch()
{
    // Each reset is picked up by its block at the start of the next block.
    matchEq.reset();
    noiseGate.reset();
    preCompressor.reset();
    compressor.reset();
    deEsser.reset();
}

void OrbelinProcessor::installMatchCurve (const MatchRequest& request, const melisorn::BandProfile& compressedProfile,
                                          const melisorn::MatchCurve& curve)
{
    // The first half ran on the pool: a take armed, a reset or a newer match since then owns the
    // chain, and this match must not undo it.
    if (! isCurrentMatch (request))
        return;

    if (compressedProfile.valid)
        compressedSourceProfile = compressedProfile;

    // The equaliser jumps here: hide it as the first half of the match did.
    pendingMuteSamples.store (matchMuteSamples);

    matchEq.applyMatchedBands (curve);
    matchEq.setLowCutFrequency (matchLowCutHz);
    matchEq.setLowCutEnabled (true);

    for (int band = 0; band < MatchEq::numBands; ++band)
        matchEq.setBandGain (band, melisorn::correctedMatchBandGain (band, matchEq.getBand (band).gain));

    matchEq.setBrightness (matchBrightnessDb);
    displayedBrightness.store (matchBrightnessDb);

    auto gate = noiseGate.getParameters();
    gate.rangeDb = matchGateRangeDb;
    gate.enabled = true;
    gate.autoThreshold = true;
    noiseGate.setParameters (gate);
    noiseGate.updateTiming();
    noiseGate.setChainEnabled (true);

    publishEqualiserBands (*this);
    publishSettings ({ { Ids::eqLowcutFreq, matchLowCutHz }, { Ids::eqLowcutEnabled, 1.0f },
                       { Ids::eqBrightness, matchBrightnessDb },
                       { Ids::gateRange, matchGateRangeDb }, { Ids::gateEnabled, 1.0f }, { Ids::gateAutoThreshold, 1.0f } });

    pool.addJob ([this, alive = aliveFlag, request, curve]
    {
        if (! alive->load())
            return;

        const auto file = absoluteFileOrNone (request.sourcePath);
        auto outcome = melisorn::renderMatch (file, request.preCompressor, curve, [alive] { return alive->load(); });

        if (outcome.kind == melisorn::MatchRenderOutcome::Kind::stopped || ! alive->load())
            return;

        juce::MessageManager::callAsync ([this, alive, outcome, request]
        {
            if (alive->load())
                applyMatchOutcome (outcome, request);
        });
    });
}

void OrbelinProcessor::applyMatchOutcome (const melisorn::MatchRenderOutcome& outcome, const MatchRequest& request)
{
    // As for the curve: a late outcome must not switch effects on, replace the status of what
    // came since, or report a take that is no longer the current one.
    if (! isCurrentMatch (request))
        return;

    const bool rendered = outcome.kind == melisorn::MatchRenderOutcome::Kind::result;

    deEsser.setParameters (rendered ? melisorn::matchDeEsserSettings (outcome.result)
                                    : melisorn::defaultDeEsserSettings());
    deEsserEnabled.store (true);
    publishDeEsser (*this);
    publishSettings ({ { Ids::deEsserEnabled, 1.0f } });

    if (sourceStats.valid)
    {
        compressor.setSettings (melisorn::matchCompressorSettings (sourceStats));
        publishCompressor (*this);
    }

    // The rendered file is always a temporary copy made for this match. Only that file goes: a
    // vocal dropped since then keeps its own copy.
    if (rendered)
    {
        if (const auto file = absoluteFileOrNone (request.sourcePath); file.existsAsFile())
            file.deleteFile();
    }

    if (playsStereo.load())
    {
        reverbEnabled.store (true);
        loadReverbPreset ("Default");
        if (reverb != nullptr)
            reverb->setParameterValue (ReverbParameterIds::bpmSync, 1.0f);
        tempoDelay.setEnabled (true);
        tempoDelay.setAutoMode (true);
        publishSettings ({ { Ids::reverbEnabled, 1.0f }, { Ids::delayEnabled, 1.0f }, { Ids::delayAutoMode, 1.0f } });
    }

    setStatusMessage (4, 10);

    if (sourceFilePath == request.sourcePath)
        setSourceFile ({});
    takeRecorder.releaseBuffer();

    // The editor keeps a take's result 500 ms after this report: it must come after the apply.
    if (request.reportTakeWhenApplied && takeReportedCallback)
        takeReportedCallback();
}

void OrbelinProcessor::resetMatch()
{
    // A match still running must not put back what this reset takes away.
    ++matchGeneration;

    noiseGate.setParameters (melisorn::resetNoiseGateSettings (noiseGate.getParameters()));
    noiseGate.updateTiming();

    preCompressor.setSettings (melisorn::resetPreCompressorSettings());

    for (int band = 0; band < MatchEq::numBands; ++band)
        matchEq.setBandGain (band, 0.0f);
    matchEq.recalculate();

    deEsser.setParameters (melisorn::defaultDeEsserSettings());
    compressor.setSettings (melisorn::resetCompressorSettings());
    compressedSourceProfile = {};

    // The gate's own switch is not the one the chain tests: "gateEnabled" stays as it is.
    const auto gate = noiseGate.getParameters();
    publishSettings ({ { Ids::gateThreshold, gate.thresholdDb }, { Ids::gateRange, gate.rangeDb },
                       { Ids::gateRatio, gate.ratio }, { Ids::gateAttack, gate.attackMs },
                       { Ids::gateHold, gate.holdMs }, { Ids::gateRelease, gate.releaseMs },
                       { Ids::gateHPF, gate.sidechainHighPassHz }, { Ids::gateLPF, gate.sidechainLowPassHz },
                       { Ids::gateFilterEnabled, flag (gate.sidechainFilterEnabled) },
                       { Ids::gateAutoThreshold, flag (gate.autoThreshold) } });
    publishPreCompressor (*this);
    publishEqualiserBands (*this);
    publishDeEsser (*this);
    publishCompressor (*this);

    if (referenceProfile.valid && sourceProfile.valid)
        setStatusMessage (3, 11);
    else
        setStatusMessage (0, 12);
}

void OrbelinProcessor::releaseAnalysisBuffers()
{
    // The take buffer stays while a take is open; the analysers belong to their jobs.
    takeRecorder.releaseBuffer();
    setSourceFile ({});
}

void OrbelinProcessor::loadReverbPreset (const juce::String& presetName)
{
    if (reverb == nullptr || shuttingDown.load())
        return;

    if (reverbPresets == nullptr)
    {
        reverbPresets = std::make_unique<ReverbPresetDownloader> (*reverb, pool);
        reverbPresets->setFinishedCallback ([this] (const juce::String& name, ReverbPresetDownloader::Outcome outcome)
                                            {
                                                if (reverbPresetFinishedCallback)
                                                    reverbPresetFinishedCallback (name, outcome);
                                            });
    }

    reverbPresets->loadPreset (presetName);
}
