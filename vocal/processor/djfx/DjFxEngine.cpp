// Requests, beat-clock trigger timing and the per-block frame of the DJ effects engine.
#include "DjFxEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
    // The smallest scratch length per channel is twice this value, however small the host's
    // maximum block size.
    constexpr int minimumScratch = 256;

    bool usableSampleRate (double sr) noexcept
    {
        return std::isfinite (sr) && sr > 0.0 && sr <= DjFxEngine::maximumSampleRate;
    }
}

std::size_t DjFxEngine::ringMemoryBytes (double sr) noexcept
{
    if (! usableSampleRate (sr))
        return 0;

    // Two rings each for the pattern history and the chop player, and four for the tape stop, all
    // truncated to whole samples. At 48000 Hz the chop ring alone is 192000 floats per channel.
    const auto patternRing = (std::size_t) (int) (DjFxPatternPlayer::historySeconds * sr);
    const auto chopRing = (std::size_t) (int) (DjFxChopper::ringSeconds * sr);
    const auto tapeRing = (std::size_t) (int) (DjFxTapeStop::ringSeconds * sr);
    return (2 * patternRing + 2 * chopRing + 4 * tapeRing) * sizeof (float);
}

DjFxEngine::DjFxEngine()
{
    // The default samplesPerBeat of 22050 is 120 BPM at 44100 Hz.
    ramp.setBeatSamples (samplesPerBeat);
}

std::size_t DjFxEngine::getRingMemoryBytes() const noexcept
{
    const auto samples = 2 * (std::size_t) patternPlayer.getHistoryLength()
                       + 2 * (std::size_t) chopper.getRingLength()
                       + 4 * (std::size_t) tapeStop.getRingLength();
    return samples * sizeof (float);
}

void DjFxEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    // An unusable rate keeps the previous sampleRate but hands 0 to the players. It then returns
    // before the scratch is sized, and process() passes audio through unchanged while prepared is
    // false.
    prepared = usableSampleRate (newSampleRate);
    const auto sr = prepared ? newSampleRate : 0.0;

    sampleRate = prepared ? newSampleRate : sampleRate;
    patternPlayer.prepare (sr);
    chopper.prepare (sr);
    tapeStop.prepare (sr);

    if (! prepared)
        return;

    // Re-applying the held tempo recomputes samplesPerBeat and the ramp length for the new rate.
    setTempo (tempo);

    // Blocks longer than this scratch are split into chunks by process().
    const auto scratch = 2 * std::max (minimumScratch, maximumBlockSize);
    dryLeft.assign ((std::size_t) scratch, 0.0f);
    dryRight.assign ((std::size_t) scratch, 0.0f);

    // A new prepare rebuilds the steps of the pattern preset in force, so the pattern that
    // plays always matches the preset last selected.
    buildDjFxPattern();
    patternPlayer.setMix (1.0f);
    chopper.setMix (1.0f);
    chopper.setDivision (0.25f);

    previousPhase = -1.0f;
    phaseKnown = false;
    // For example, 3000 ms at 48000 Hz gives 144000 samples.
    timeoutSamples = (int) (sampleRate * requestTimeoutMs / 1000.0);
    pendingEffect.store (false);
    pendingTapeStop.store (false);
    waitCounter.store (0);
}

void DjFxEngine::reset() noexcept
{
    patternPlayer.reset();
    chopper.reset();
    tapeStop.reset();
    ramp.reset();
    previousPhase = -1.0f;
    phaseKnown = false;
    pendingEffect.store (false);
    pendingTapeStop.store (false);
    waitCounter.store (0);
}

void DjFxEngine::setPreset (int index) noexcept
{
    if (index < 0)
    {
        selectedPreset.store (0, std::memory_order_relaxed);
        setPatternPreset (0);
        return;
    }

    // Chop presets only change the chopper's mode (index − firstChopPreset, which setMode holds to
    // 0 or 1). The pattern preset in force stays as it was.
    index = std::min (index, numPresets - 1);
    selectedPreset.store (index, std::memory_order_relaxed);

    if (index >= firstChopPreset)
        chopper.setMode (index - firstChopPreset);
    else
        setPatternPreset (index);
}

void DjFxEngine::setPatternPreset (int index) noexcept
{
    patternPlayer.setPatternPreset (index);
}

void DjFxEngine::buildDjFxPattern() noexcept
{
    patternPlayer.buildPattern();
}

void DjFxEngine::requestEffect() noexcept
{
    // Whether to start at once is fixed at request time from the clock's validity. The wait
    // counter is cleared before the release store publishes the request.
    effectAtOnce.store (! isClockValid());
    waitCounter.store (0);
    pendingEffect.store (true, std::memory_order_release);
}

void DjFxEngine::requestTapeStop() noexcept
{
    tapeStopAtOnce.store (! isClockValid());
    waitCounter.store (0);
    pendingTapeStop.store (true, std::memory_order_release);
}

void DjFxEngine::setTempo (double bpm) noexcept
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return;

    tempo = std::clamp (bpm, minimumTempo, maximumTempo);
    patternPlayer.setTempo (tempo);
    chopper.setTempo (tempo);
    tapeStop.setTempo (tempo);
    // Truncated: 120 BPM at 44100 Hz gives 22050.
    samplesPerBeat = (int) (sampleRate / (tempo / 60.0));
    ramp.setBeatSamples (samplesPerBeat);
}

void DjFxEngine::setBeatClock (float newPhase, bool isDownbeat, int bar, bool valid) noexcept
{
    const auto usable = valid && std::isfinite (newPhase) && newPhase >= 0.0f && newPhase < 4.0f;

    // A beat is only looked for between two readings of a running clock: a missing clock
    // reads as phase 0, which would otherwise look like a bar start.
    previousPhase = phaseKnown && usable ? phase : -1.0f;
    // Without a usable clock the phase reads 0 and previousPhase becomes -1.
    // samplesToNextAllowedBeat then returns -1, so only the timeout can start a request.
    phase = usable ? newPhase : 0.0f;
    phaseKnown = usable;
    downbeat = usable && isDownbeat;
    barCount = usable ? bar : 0;
    clockValid.store (usable, std::memory_order_relaxed);
}

void DjFxEngine::startEffect() noexcept
{
    // Both players are stopped first, so only the one chosen by the selected preset runs after a
    // retrigger.
    patternPlayer.stop();
    chopper.stop();

    if (getSelectedPreset() >= firstChopPreset)
        chopper.start();
    else
        patternPlayer.start();

    ramp.start();
    pendingEffect.store (false, std::memory_order_release);
    waitCounter.store (0);
}

void DjFxEngine::startTapeStop() noexcept
{
    // A tape stop ends any pattern or chop that is playing.
    patternPlayer.stop();
    chopper.stop();
    tapeStop.start();
    ramp.start();
    pendingTapeStop.store (false, std::memory_order_release);
    waitCounter.store (0);
}

void DjFxEngine::runSegment (float* left, float* right, int begin, int end) noexcept
{
    if (begin >= end)
        return;

    // The three players run in series on the same samples, each taking the previous one's output.
    patternPlayer.process (left, right, begin, end);
    chopper.process (left, right, begin, end);
    tapeStop.process (left, right, begin, end);
}

void DjFxEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (! prepared || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    // When (if at all) a pending request starts in this block, decided once for the whole
    // block from the clock's travel across it.
    const auto effectRequested = isEffectPending();
    const auto tapeStopRequested = isTapeStopPending();
    int trigger = -1;

    if (effectRequested || tapeStopRequested)
    {
        const auto atOnce = (effectRequested && effectAtOnce.load())
                         || (tapeStopRequested && tapeStopAtOnce.load());
        // A request marked at once triggers at sample 0 of this block.
        const auto beatAt = atOnce ? 0 : djfx::samplesToNextAllowedBeat (previousPhase, phase, numSamples);

        // The wait is summed in 64 bits and capped at INT_MAX, so a request left pending
        // indefinitely cannot overflow the counter.
        const auto waited = std::min ((long long) waitCounter.load() + numSamples, (long long) INT_MAX);
        waitCounter.store ((int) waited);

        // Past the timeout with no beat found, beatAt is -1 and the trigger falls on sample 0.
        if (beatAt >= 0 || waited >= timeoutSamples)
            trigger = std::max (beatAt, 0);
    }

    const auto chunkLength = (int) std::min (dryLeft.size(), dryRight.size());

    for (int begin = 0; begin < numSamples; begin += chunkLength)
    {
        const auto length = std::min (chunkLength, numSamples - begin);
        // With trigger 700 and 512-sample chunks, chunk 0 gets local trigger 512 and does not
        // start. Chunk 1 gets 188 and starts. Chunks after the trigger get 0.
        const auto localTrigger = trigger < 0 ? 0 : std::clamp (trigger - begin, 0, length);
        const auto startsHere = trigger >= begin && trigger < begin + length;

        // A chunk before the trigger treats all its samples as lying before it.
        processChunk (left + begin, right + begin, length, localTrigger,
                      startsHere && effectRequested, startsHere && tapeStopRequested);
    }
}

void DjFxEngine::processChunk (float* left, float* right, int numSamples, int triggerPoint,
                               bool startsEffect, bool startsTapeStop) noexcept
{
    // Captured before any start in this chunk, so the ramp can tell a ramp that was already
    // running from one that starts at triggerPoint.
    const auto rampWasActive = ramp.isActive();

    // The ramp only ever starts with an effect: with neither running nor starting, the players'
    // idle recording is all there is to do and the dry copy would go unread.
    if (! rampWasActive && ! startsEffect && ! startsTapeStop)
    {
        runSegment (left, right, 0, numSamples);
        return;
    }

    // The input is copied before the players change it, so the ramp can blend the live voice back
    // in.
    std::copy (left, left + numSamples, dryLeft.begin());
    std::copy (right, right + numSamples, dryRight.begin());

    if (startsEffect || startsTapeStop)
    {
        // Samples before the trigger run with the old player state, the start happens exactly at
        // triggerPoint, and the rest runs with the new state.
        runSegment (left, right, 0, triggerPoint);

        if (startsEffect)
            startEffect();

        if (startsTapeStop)
            startTapeStop();

        runSegment (left, right, triggerPoint, numSamples);
    }
    else
    {
        runSegment (left, right, 0, numSamples);
    }

    ramp.process (left, right, dryLeft.data(), dryRight.data(), numSamples, triggerPoint,
                  rampWasActive, isAnyEffectActive());
}
