// The vocal processor's audio chain, run once per host block on the audio thread: the frame that
// decides whether a block is processed, the blocks in their fixed order with their switches, the
// tempo choice, the stereo-only stage and the publishing to the link. Nothing here allocates,
// waits or touches a file.
#include "OrbelinProcessor.h"

#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr float sampleBound = 2.0f;
constexpr double fallbackTempo = 70.0;
constexpr float djFxOutputGainWhilePlaying = 0.7943f;
constexpr float delayLevelWhileDjFxPlays = 0.5f;
constexpr int linkRetryBlocks = 1000;

bool isUsableTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0 && bpm < 300.0;
}

// NaN and infinity become 0, everything is held within ±2. Returns true when a sample was not finite.
// Written without branches or library calls so that the loop vectorises: |x| <= FLT_MAX is false
// exactly for NaN and infinity.
bool sanitise (juce::AudioBuffer<float>& buffer) noexcept
{
    int nonFinite = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        const auto numSamples = buffer.getNumSamples();
        int i = 0;
       #if defined (__SSE2__)
        // GCC's version of the loop below blends more than it needs: the same steps in four lanes.
        // maxps (-2, y) is "y < -2 ? -2 : y" and minps (2, y) is "2 < y ? 2 : y" for the finite y.
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto largestFinite = _mm_set1_ps (std::numeric_limits<float>::max());
        const auto lower = _mm_set1_ps (-sampleBound), upper = _mm_set1_ps (sampleBound);
        auto notFinite = _mm_setzero_ps();
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto x = _mm_loadu_ps (samples + i);
            const auto finite = _mm_cmple_ps (_mm_and_ps (x, absMask), largestFinite);
            notFinite = _mm_or_ps (notFinite, _mm_cmpnle_ps (_mm_and_ps (x, absMask), largestFinite));
            const auto y = _mm_and_ps (finite, x);
            _mm_storeu_ps (samples + i, _mm_min_ps (upper, _mm_max_ps (lower, y)));
        }
        nonFinite |= _mm_movemask_ps (notFinite) != 0 ? 1 : 0;
       #endif
        for (; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto finite = std::abs (x) <= std::numeric_limits<float>::max();
            nonFinite |= finite ? 0 : 1;
            const auto y = finite ? x : 0.0f;
            samples[i] = y < -sampleBound ? -sampleBound : (sampleBound < y ? sampleBound : y);
        }
    }
    return nonFinite != 0;
}

// The largest |a - b| over the samples, as a running jmax would find it (a NaN difference is
// passed over): kept per lane of four, so that the loop vectorises, then combined.
float largestDifference (const float* a, const float* b, int numSamples) noexcept
{
    constexpr int lanes = 4;
    float largest[lanes] = {};
    int i = 0;
   #if defined (__SSE2__)
    // GCC leaves the lanes scalar; maxps (d, largest) is "largest < d ? d : largest" per lane.
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto largestLanes = _mm_setzero_ps();
    for (; i + lanes <= numSamples; i += lanes)
    {
        const auto d = _mm_and_ps (_mm_sub_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)), absMask);
        largestLanes = _mm_max_ps (d, largestLanes);
    }
    _mm_storeu_ps (largest, largestLanes);
   #else
    for (; i + lanes <= numSamples; i += lanes)
        for (int k = 0; k < lanes; ++k)
        {
            const auto d = std::abs (a[i + k] - b[i + k]);
            largest[k] = largest[k] < d ? d : largest[k];
        }
   #endif

    for (; i < numSamples; ++i)
        largest[0] = juce::jmax (largest[0], std::abs (a[i] - b[i]));

    return juce::jmax (juce::jmax (largest[0], largest[1]), juce::jmax (largest[2], largest[3]));
}

float peakDbOf (float peak) noexcept
{
    const auto db = 20.0f * std::log10 (peak + 1.0e-10f);
    return std::isfinite (db) && db > -100.0f ? db : -100.0f;
}
} // namespace

void OrbelinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (shuttingDown.load())
    {
        buffer.clear();
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    const auto blockNumber = blockCounter.fetch_add (1);
    const auto numSamples = buffer.getNumSamples();
    blockActivity.blockArrived (numSamples, getSampleRate());

    if (! ready.load() || buffer.getNumChannels() == 0 || numSamples == 0)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    const auto position = getPlayHead() != nullptr ? getPlayHead()->getPosition()
                                                   : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    // A pending mute (after a state load or a match) silences blocks while the transport runs or
    // its state is unknown; a stopped transport cancels it.
    if (const auto muteLeft = pendingMuteSamples.load(); muteLeft >= 1)
    {
        if (! position.hasValue() || position->getIsPlaying())
        {
            pendingMuteSamples.store (juce::jmax (0, muteLeft - numSamples));
            buffer.clear();
            outputLevelDb.store (-100.0f);
            return;
        }
        pendingMuteSamples.store (0);
    }

    // A host that switches the plug-in off sets its bypass and keeps sending blocks (Ardour's
    // "deactivate" does): the input meter then rests, unless a take is armed or recorded (the
    // take still hears the input and reads this level).
    const auto switchedOff = bypassed.load();
    const auto inputMetered = ! switchedOff || recordArmed.load() || recording.load();
    const auto peak = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (0, numSamples);
    inputPeakDb.store (inputMetered ? peakDbOf (peak) : -100.0f);

    if (! shuttingDown.load())
        telemetry.addProcessingSeconds ((double) numSamples / (getSampleRate() > 0.0 ? getSampleRate() : currentSampleRate));

    const bool beatAlive = link.isOpen() && link.isBeatPluginAlive();

    // Live recording takes the input as it arrives, before any block has touched it.
    if (recordArmed.load() || recording.load())
        captureRecording (buffer);

    if (switchedOff || chainSuspended.load())
    {
        // Nothing of the chain runs and no block's meter may show what it did before; switched
        // off, nothing is shown leaving either.
        outputLevelDb.store (switchedOff ? -100.0f : inputPeakDb.load());
        reverbLevelDb.store (-100.0f);
        noiseGate.restMeter();
        deEsser.restMeter();
        compressor.restMeter();
        return;
    }

    // The beat plug-in's clock, moved on to this block: read once, so the gate and the effects
    // share one position.
    const auto beatClock = beatAlive ? link.getBeatClock() : veltrane::LinkClient::BeatClock {};
    const auto tempo = chooseTempo (beatAlive, position);
    synchroniseBeatGate (beatAlive, beatClock, tempo, position);

    // Hosts may send more than they announced: the blocks' scratch is sized for the prepared
    // block, so larger buffers run in pieces of that size.
    // (A block that fits runs on the host's buffer itself; a cleared one still goes through a
    // piece, which the blocks see as not cleared.)
    const auto chunk = juce::jmax (1, preparedBlockSize);
    if (numSamples <= chunk && ! buffer.hasBeenCleared())
    {
        processChain (buffer, beatAlive, beatClock, tempo, blockNumber);
    }
    else
    {
        for (int start = 0; start < numSamples; start += chunk)
        {
            const auto length = juce::jmin (chunk, numSamples - start);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            processChain (piece, beatAlive, beatClock, tempo, blockNumber);
        }
    }

    // Whatever is switched on, and on mono tracks too, nothing unbounded or non-finite leaves.
    if (sanitise (buffer))
    {
        air.reset();
        tempoDelay.reset();
        modulator.reset();
    }

    outputLevelDb.store (peakDbOf (buffer.getMagnitude (0, numSamples)));
    bandAnalyser.process (buffer);
    publishToLink (blockNumber);
}

void OrbelinProcessor::processChain (juce::AudioBuffer<float>& buffer, bool beatAlive,
                                     const veltrane::LinkClient::BeatClock& beatClock, double tempo, int)
{
    // A block switched off passes the audio untouched, and its meter shows as much.
    if (preCompEnabled.load())
        preCompressor.process (buffer);
    else
        preCompressor.restMeter();
    if (noiseGate.isChainEnabled())
        noiseGate.process (buffer);
    else
        noiseGate.restMeter();
    if (eqEnabled.load())
        matchEq.process (buffer);
    if (deEsserEnabled.load())
        deEsser.process (buffer);
    else
        deEsser.restMeter();
    if (compEnabled.load())
        compressor.process (buffer);
    else
        compressor.restMeter();
    if (modulatorEnabled.load())
        modulator.process (buffer);

    if (sanitise (buffer))
    {
        matchEq.reset();
        noiseGate.reset();
        preCompressor.reset();
        compressor.reset();
        deEsser.reset();
    }

    if (air.isEnabled())
    {
        air.detectLevel (buffer);
        air.process (buffer);
    }

    if (beatGate.isEnabled())
        runBeatGate (buffer, tempo);

    if (buffer.getNumChannels() >= 2)
        runStereoEffects (buffer, beatAlive, beatClock, tempo);
    else
        reverbLevelDb.store (-100.0f);
}

//==============================================================================
double OrbelinProcessor::chooseTempo (bool beatAlive, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    // The link record comes from another process: its BPM is only used when it is a sane number.
    const auto beatBpm = beatAlive ? (double) link.getBeatBpm() : 0.0;
    double tempo = fallbackTempo;

    if (beatAlive && isUsableTempo (beatBpm))
    {
        tempo = beatBpm;
        tempoSource.store (tempoCommanded.load() ? TempoSource::commandedBeatPlugin : TempoSource::beatPlugin);
    }
    else if (position.hasValue() && position->getBpm().hasValue() && isUsableTempo (*position->getBpm()))
    {
        tempo = *position->getBpm();
        tempoSource.store (TempoSource::host);
        tempoCommanded.store (false);
    }
    else
    {
        tempoSource.store (TempoSource::fallback);
    }

    currentTempo.store ((float) tempo);
    return tempo;
}

void OrbelinProcessor::synchroniseBeatGate (bool beatAlive, const veltrane::LinkClient::BeatClock& beatClock, double tempo,
                                            const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (! beatGate.isEnabled())
        return;

    bool playing = true;
    double beats = 0.0;

    if (beatAlive)
    {
        const auto phase = (double) beatClock.phaseCorrected;
        beats = 4.0 * (double) beatClock.barCount + (std::isfinite (phase) ? phase : 0.0);
    }
    else if (position.hasValue())
    {
        playing = position->getIsPlaying();
        if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            beats = *ppq;
    }

    if (! playing)
    {
        beatGate.setPosition (0.0);
        beatGate.setNudge (0.0);
        return;
    }

    const auto gateRate = beatGate.getSampleRate();
    if (! (tempo > 0.0) || ! (gateRate > 0.0))
        return;

    const auto barBeats = 4.0 * BeatGate::barsForDivision (BeatGate::clampDivision (beatGate.getDivision()));
    const auto patternSamples = gateRate * 60.0 / tempo * barBeats;
    const auto stepSamples = patternSamples / BeatGate::numSteps;

    auto phase = std::fmod (beats, barBeats);
    if (phase < 0.0)
        phase += barBeats;

    const auto expected = phase / barBeats * patternSamples;
    auto error = expected - beatGate.getPosition();
    if (error > patternSamples * 0.5)
        error -= patternSamples;
    else if (error < -patternSamples * 0.5)
        error += patternSamples;

    if (std::abs (error) > 0.05 * patternSamples)
    {
        beatGate.setPosition ((double) ((int) (expected / stepSamples) % BeatGate::numSteps) * stepSamples);
        beatGate.setNudge (0.0);
    }
    else if (std::abs (error) > stepSamples * 0.5)
    {
        beatGate.setNudge (beatGate.getNudge() + 0.15 * error);
    }
}

void OrbelinProcessor::runBeatGate (juce::AudioBuffer<float>& buffer, double tempo)
{
    const auto mix = beatGate.getMix();
    if (mix >= 0.999f)
    {
        beatGate.process (buffer, tempo);
        return;
    }

    const auto numChannels = juce::jmin (buffer.getNumChannels(), scratch.getNumChannels());
    const auto numSamples = juce::jmin (buffer.getNumSamples(), scratch.getNumSamples());
    for (int ch = 0; ch < numChannels; ++ch)
        scratch.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    juce::AudioBuffer<float> gated (scratch.getArrayOfWritePointers(), numChannels, 0, numSamples);
    beatGate.process (gated, tempo);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        const auto* wet = gated.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
            out[i] = out[i] * (1.0f - mix) + wet[i] * mix;
    }
}

void OrbelinProcessor::runStereoEffects (juce::AudioBuffer<float>& buffer, bool beatAlive,
                                         const veltrane::LinkClient::BeatClock& beatClock, double tempo)
{
    const auto numSamples = buffer.getNumSamples();

    djFx.setTempo (tempo);
    if (beatAlive)
        djFx.setBeatClock (beatClock.phaseCorrected, beatClock.downbeat, beatClock.barCount, true);
    else
        djFx.setBeatClock (0.0f, false, 0, false);
    djFx.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);

    // The live voice steps back while an effect plays, ramped over one block either way.
    const bool effectActive = djFx.isAnyEffectActive();
    const auto target = effectActive ? djFxOutputGainWhilePlaying : 1.0f;
    if (std::abs (target - djFxOutputGain) > 0.0001f)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGainRamp (ch, 0, numSamples, djFxOutputGain, target);
        djFxOutputGain = target;
    }
    else if (target < 0.999f)
    {
        buffer.applyGain (target);
        djFxOutputGain = target;
    }
    else
    {
        djFxOutputGain = 1.0f;
    }

    // The delay is parked at a fixed level during an effect and restored 3 s after the last one.
    if (effectActive && ! djFxDelaySaved)
    {
        djFxSavedDelayAuto = tempoDelay.isAutoMode();
        djFxSavedDelayLevel = djFxSavedDelayAuto ? tempoDelay.getAutoModeLevel() : tempoDelay.getCurrentLevel();
        tempoDelay.setAutoMode (false);
        tempoDelay.setTargetLevel (delayLevelWhileDjFxPlays);
        djFxDelaySaved = true;
        djFxRestoreCountdown = -1;
    }
    else if (! effectActive && djFxDelaySaved && djFxRestoreCountdown < 0)
    {
        djFxRestoreCountdown = (int) (currentSampleRate * 3.0);
    }

    if (djFxRestoreCountdown > 0)
    {
        djFxRestoreCountdown -= numSamples;
        if (djFxRestoreCountdown <= 0)
        {
            tempoDelay.setAutoMode (djFxSavedDelayAuto);
            tempoDelay.setTargetLevel (juce::jlimit (0.0f, 1.0f, djFxSavedDelayLevel));
            djFxDelaySaved = false;
            djFxRestoreCountdown = -1;
        }
    }

    if (tempoDelay.isEnabled())
    {
        if (tempo != tempoDelay.getTempo() && isUsableTempo (tempo))
        {
            tempoDelay.setTempo (tempo);
            tempoDelay.updateTiming();
        }
        tempoDelay.process (buffer);
    }

    if (reverbEnabled.load() && reverb != nullptr)
    {
        // The dry signal is kept aside so that the reverb's meter shows what the reverb changes.
        const auto kept = juce::jmin (numSamples, scratch.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            scratch.copyFrom (ch, 0, buffer, ch, 0, kept);

        reverb->setExternalTempo (tempo);
        reverbMidi.clear();
        reverb->processBlock (buffer, reverbMidi);
        sanitise (buffer);

        const auto changed = juce::jmax (largestDifference (buffer.getReadPointer (0), scratch.getReadPointer (0), kept),
                                         largestDifference (buffer.getReadPointer (1), scratch.getReadPointer (1), kept));
        reverbLevelDb.store (peakDbOf (changed));
    }
    else
    {
        reverbLevelDb.store (-100.0f);
    }
}

void OrbelinProcessor::publishToLink (int blockNumber)
{
    if (link.isOpen())
    {
        for (int band = 0; band < 5; ++band)
            link.setVocalBandLevel (band, bandAnalyser.getBandLevel (band));
        link.setVocalLevelDb (bandAnalyser.getOverallLevel());
        link.setVocalActive (bandAnalyser.isVoicePresent());
        link.stampHeartbeat();
    }
    else if (blockNumber % linkRetryBlocks == 0)
    {
        // Starting the link touches files and may create a thread: never on this thread.
        handOff.post (linkRestartAction);
    }
}
