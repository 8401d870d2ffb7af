// Tempo detection and the beat clock of the beat plug-in (see TempoDetector.h).
#include "beat/TempoDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float minBpm = 60.0f;
constexpr float maxBpm = 150.0f;
constexpr float silenceRms = 0.0001f;
constexpr float minOnsetDelta = 0.003f;
constexpr double onsetHoldOffMs = 50.0;
constexpr float minIntervalMs = 400.0f;
constexpr float maxIntervalMs = 1000.0f;
constexpr double intervalGapMs = 2000.0;
constexpr double intervalLifeMs = 20000.0;
constexpr double silenceResetMs = 2000.0;
constexpr double accumulationMinMs = 500.0;
constexpr double accumulationMaxMs = 30000.0;
// Evidence that accumulation needs before it trusts a stable estimate: a few estimates that agree
// are not enough when they rest on a handful of intervals from the first seconds of a loop.
constexpr int stableEstimatesNeeded = 5;
constexpr int commitMinIntervals = 10;
constexpr double commitMinMs = 5000.0;
// Calibration takes an estimate within this ratio of twice or half the target as the target's
// octave (hats or a half-time feel move the histogram's peak by an octave, not the tempo).
constexpr float octaveTolerance = 0.06f;
constexpr double referenceRate = 44100.0;
constexpr float comparableStrength = 0.35f;
constexpr float clearlyStronger = 1.6f;
constexpr int referenceHop = 256;
constexpr int histogramBins = 300;
constexpr int histogramFirstBpm = 30;

int samplesPerBeatFor (float bpm, double sampleRate)
{
    if (! (bpm > 0.0f) || ! std::isfinite (bpm))
        return 0;
    return (int) (60.0 / (double) bpm * sampleRate);
}

// A vote goes to the bin of the nearest whole tempo: with sample-exact intervals a steady
// 128 BPM measures as 127.99 or 128.01, and cutting the fraction off would split it between two
// bins and pull the centroid half a BPM down.
void addVote (std::array<float, histogramBins>& histogram, float tempo, float weight)
{
    if (tempo >= (float) histogramFirstBpm && tempo < (float) (histogramFirstBpm + histogramBins))
    {
        const int bin = std::min ((int) std::lround (tempo), histogramFirstBpm + histogramBins - 1) - histogramFirstBpm;
        histogram[(size_t) bin] += weight;
    }
}
} // namespace

float foldBpm (float bpm)
{
    if (! std::isfinite (bpm) || ! (bpm > 0.0f))
        return 0.0f;

    while (bpm > maxBpm)
        bpm *= 0.5f;
    while (bpm < minBpm)
        bpm *= 2.0f;

    return std::clamp (std::round (bpm), minBpm, maxBpm);
}

TempoDetector::TempoDetector()
{
    for (auto& ratio : barRatioHistory)
        ratio.store (0.0f);
}

double TempoDetector::msAt (int64_t clockSample) const noexcept
{
    return (double) clockSample * 1000.0 / sampleRate;
}

double TempoDetector::getClockMs() const noexcept
{
    return msAt (clockSamples);
}

int TempoDetector::onsetIndex (int64_t n) noexcept
{
    return (int) (((n % onsetRingSize) + onsetRingSize) % onsetRingSize);
}

int TempoDetector::intervalIndex (int i) noexcept
{
    return ((i % intervalRingSize) + intervalRingSize) % intervalRingSize;
}

void TempoDetector::prepare (double newSampleRate, int newBlockSize)
{
    prepared = false;
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        return;

    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);
    hopSize = std::clamp ((int) std::lround (referenceHop * sampleRate / referenceRate), 16, maxHopSize);
    hopFill = 0;
    dropPendingHop = false;

    onsets.stepSize = std::max (4, hopSize / 4);
    onsets.thresholdDecay = (float) std::exp (-(double) onsets.stepSize / (0.2 * sampleRate));
    onsets.preFilterPole = (float) std::exp (-628.318 / sampleRate);
    resetOnsetHistory();

    bpm = defaultBpm;
    phase = 0.0f;
    prevPhase = 0.0f;
    clockPhase = 0.0f;
    sampleCounter = 0;
    clockSamples = 0;
    newIntervals = 0;
    lastSignalMs = 0.0;
    bpmEstimate = 0.0f;
    stableCount = 0;
    lastEstimate = 0.0f;
    signalActive = false;
    gridActive = false;
    lastBarIndex = -1;
    samplesPerBeat = (int) (sampleRate * 0.857142857142857);
    clearIntervalRing();
    clearVote();
    seenOnsetCount = 0;
    barCount = 0;
    downbeat = false;
    correctedPhase = 0.0f;
    state = TempoState::Accumulating;
    targetBpm = 0.0f;
    seeded = false;
    accumStartMs = 0.0;
    calibGoodBars = 0;
    missCount = 0;
    resetBarStatistics();
    recentIntervalCount = 0;
    prepared = true;
}

void TempoDetector::resetOnsetHistory()
{
    onsets.threshold = 0.003f;
    onsets.prevInput = 0.0f;
    onsets.prevOutput = 0.0f;
    onsets.stepFill = 0;
    onsets.stepEnergy = 0.0;
    onsets.energies.fill (0.0);
    onsets.levels.fill (0.0f);
    onsets.steps = 0;
    onsets.earlierRise = 0.0f;
    onsets.prevRise = 0.0f;
    onsets.onsetCount = 0;
    onsets.lastOnsetSample = 0;
    onsets.anyOnset = false;
    onsets.onsetSamples.fill (0);
    onsets.onsetStrengths.fill (0.0f);
    seenOnsetCount = 0;
}

void TempoDetector::clearIntervalRing()
{
    intervalWrite = 0;
    intervalCount = 0;
    intervals.fill ({});
}

void TempoDetector::clearVote()
{
    offsetSum.fill (0.0f);
    offsetHits.fill (0);
    offsetVotes = 0;
    beatOffsetValid = false;
    beatOffset = 0.0f;
}

void TempoDetector::resetBarStatistics()
{
    barHit.fill (false);
    barHitStrength.fill (0.0f);
    barHitBeat.fill (0);
    barHitCount = 0;
    for (auto& ratio : barRatioHistory)
        ratio.store (0.0f, std::memory_order_relaxed);
    barRatioCount = 0;
}

bool TempoDetector::process (const float* samples, int numSamples)
{
    if (! prepared || samples == nullptr || numSamples <= 0)
        return false;

    // Non-finite samples count as silence so that they cannot poison any state below.
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        if (std::isfinite (samples[i]))
            sum += (double) samples[i] * (double) samples[i];
    const bool signal = std::sqrt (sum / numSamples) > silenceRms;

    const float phaseBefore = phase;
    if (dropPendingHop.exchange (false) && hopFill > 0)
    {
        clockSamples += hopFill;
        advanceClock (hopFill, mode.load());
        hopFill = 0;
    }

    for (int done = 0; done < numSamples;)
    {
        const int take = std::min (numSamples - done, hopSize - hopFill);
        std::copy (samples + done, samples + done + take, hopBuffer.begin() + hopFill);
        hopFill += take;
        done += take;
        if (hopFill == hopSize)
        {
            processHop (hopBuffer.data(), hopSize);
            hopFill = 0;
        }
    }

    publishClock (phaseBefore, mode.load());
    return signal;
}

void TempoDetector::processHop (const float* samples, int numSamples)
{
    const auto hopStart = clockSamples;
    clockSamples += numSamples;
    const double now = msAt (clockSamples);

    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        if (std::isfinite (samples[i]))
            sum += (double) samples[i] * (double) samples[i];
    const bool signal = std::sqrt (sum / numSamples) > silenceRms;

    const int currentMode = mode.load();
    if (currentMode == autoDetect)
    {
        silenceGate (signal, now);

        if (signalActive)
        {
            newIntervals = 0;
            detectOnsets (samples, numSamples, hopStart);
            handleNewOnsets (hopStart);
            seenOnsetCount = onsets.onsetCount;

            if (state == TempoState::Accumulating)
                updateAccumulation (now);
            else
                handleBar (now);
        }

        recentIntervalCount = countRecentIntervals (now);
    }

    advanceClock (numSamples, currentMode);
}

void TempoDetector::silenceGate (bool signal, double now)
{
    if (signal && ! signalActive)
        startDetection (now);
    else if (signal)
        lastSignalMs = now;
    else if (signalActive && now - lastSignalMs > silenceResetMs)
        silenceReset();
}

void TempoDetector::startDetection (double now)
{
    signalActive = true;
    accumStartMs = now;
    resetOnsetHistory();
    gridActive = false;
    lockIndicator = false;
    stableCount = 0;
    lastEstimate = 0.0f;
    lastBarIndex = -1;
    clearIntervalRing();
    clearVote();
    resetBarStatistics();
    seenOnsetCount = 0;
    barCount = 0;
    bpmEstimate = 0.0f;
    sampleCounter = 0;
    phase = 0.0f;
    prevPhase = 0.0f;
    clockPhase = 0.0f;
    correctedPhase = 0.0f;
    downbeat = false;

    const float target = targetBpm;
    if (seeded && target > 0.0f)
    {
        state = TempoState::Calibrating;
        bpm = target;
        bpmEstimate = target;
        samplesPerBeat = samplesPerBeatFor (target, sampleRate);
    }
    else
    {
        state = TempoState::Accumulating;
        bpm = defaultBpm;
    }

    calibGoodBars = 0;
    missCount = 0;
    lastSignalMs = now;
}

void TempoDetector::silenceReset()
{
    signalActive = false;
    gridActive = false;
    lockIndicator = false;
    lastBarIndex = -1;
    stableCount = 0;
    clearIntervalRing();
    clearVote();
    resetBarStatistics();
    barCount = 0;
    downbeat = false;
    bpmEstimate = 0.0f;
    bpm = defaultBpm;
    lastEstimate = 0.0f;
    seenOnsetCount = 0;
    sampleCounter = 0;
    phase = 0.0f;
    prevPhase = 0.0f;
    clockPhase = 0.0f;
    correctedPhase = 0.0f;
    state = (seeded && targetBpm > 0.0f) ? TempoState::Calibrating : TempoState::Accumulating;
    calibGoodBars = 0;
    missCount = 0;
}

void TempoDetector::detectOnsets (const float* samples, int numSamples, int64_t blockStart)
{
    auto& o = onsets;
    const auto holdOffSamples = (int64_t) std::ceil (onsetHoldOffMs * sampleRate / 1000.0);
    constexpr int windowSteps = 4;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = std::isfinite (samples[i]) ? samples[i] : 0.0f;

        // First-order high-pass at 100 Hz keeps bass swells from looking like onsets.
        const float y = o.preFilterPole * (o.prevOutput + x - o.prevInput);
        o.prevInput = x;
        o.prevOutput = y;
        o.stepEnergy += (double) y * (double) y;

        if (++o.stepFill < o.stepSize)
            continue;

        const int slot = (int) (o.steps % riseHistory);
        o.energies[(size_t) slot] = o.stepEnergy;
        o.stepEnergy = 0.0;
        o.stepFill = 0;
        ++o.steps;

        double windowEnergy = 0.0;
        for (int k = 0; k < windowSteps; ++k)
            windowEnergy += o.energies[(size_t) ((slot - k + riseHistory) % riseHistory)];
        const auto level = (float) std::sqrt (windowEnergy / (double) (windowSteps * o.stepSize));
        o.levels[(size_t) slot] = level;

        float before = 0.0f;
        for (int k = windowSteps; k <= 3 * windowSteps && k < riseHistory; k += windowSteps)
            before = std::max (before, o.levels[(size_t) ((slot - k + riseHistory) % riseHistory)]);

        const float rise = o.steps > 3 * windowSteps ? std::max (level - before, 0.0f) : 0.0f;

        // The previous step is an onset when its rise was a local peak above the threshold.
        const float d = o.prevRise;
        const bool peak = d > o.earlierRise && d >= rise;
        if (d > o.threshold)
            o.threshold = 1.2f * d;
        else
            o.threshold = std::max (minOnsetDelta, o.threshold * o.thresholdDecay);

        const auto position = blockStart + i - o.stepSize; // end of the previous step
        if (peak && d > 0.6f * o.threshold && d > minOnsetDelta
            && (! o.anyOnset || position - o.lastOnsetSample > holdOffSamples))
        {
            const int k = onsetIndex (o.onsetCount);
            o.onsetSamples[(size_t) k] = position;
            o.onsetStrengths[(size_t) k] = d;
            ++o.onsetCount;
            o.lastOnsetSample = position;
            o.anyOnset = true;
        }

        o.earlierRise = o.prevRise;
        o.prevRise = rise;
    }

    // A value that overflowed to infinity would never decay again: start the follower afresh.
    if (! std::isfinite (o.threshold) || ! std::isfinite (o.prevOutput) || ! std::isfinite (o.stepEnergy))
    {
        o.threshold = 0.003f;
        o.prevInput = o.prevOutput = 0.0f;
        o.stepEnergy = 0.0;
        o.energies.fill (0.0);
        o.levels.fill (0.0f);
    }
}

float TempoDetector::phaseAtOffset (int64_t offset) const noexcept
{
    const int spb = samplesPerBeat;
    if (spb <= 0)
        return clockPhase;
    return (float) std::fmod ((double) (sampleCounter + offset) / (double) spb, 4.0);
}

float TempoDetector::wrapPhase (float p) const noexcept
{
    while (p < 0.0f)
        p += 4.0f;
    while (p >= 4.0f)
        p -= 4.0f;
    return p;
}

void TempoDetector::handleNewOnsets (int64_t blockStart)
{
    const auto count = onsets.onsetCount;
    // Several onsets can fall into one block; each is taken in order. The ring holds the last
    // 128, so older unseen ones (only possible with enormous blocks) are skipped.
    auto first = std::max (seenOnsetCount, count - (onsetRingSize - 1));
    first = std::max<int64_t> (first, 1);

    for (auto j = first; j < count; ++j)
    {
        const int current = onsetIndex (j);
        const float strength = onsets.onsetStrengths[(size_t) current];
        const double timeMs = msAt (onsets.onsetSamples[(size_t) current]);

        const auto intervalMs = intervalBefore (j);

        // Onset times are known to one level step: an interval within half a step of the window's
        // edges counts as on the edge, so that 60 and 150 BPM are not lost to the rounding.
        const auto slack = intervalSlackMs();
        if (intervalMs >= minIntervalMs - slack && intervalMs <= maxIntervalMs + slack)
        {
            storeInterval (intervalMs, strength, timeMs);
            ++newIntervals;
        }

        const float onsetPhase = phaseAtOffset (onsets.onsetSamples[(size_t) current] - blockStart);

        if (state != TempoState::Accumulating)
            recordBarHit (onsetPhase, strength);

        if ((gridActive || state != TempoState::Accumulating) && strength > 0.0f)
        {
            const int beat = std::clamp ((int) onsetPhase % 4, 0, 3);
            offsetSum[(size_t) beat] += strength;
            offsetHits[(size_t) beat] += 1;
            offsetVotes += 1;
            if (offsetVotes >= 8)
                voteBeatOffset();
        }
    }
}

float TempoDetector::intervalSlackMs() const noexcept
{
    return (float) (0.5 * 1000.0 * onsets.stepSize / sampleRate);
}

float TempoDetector::intervalBefore (int64_t j) const noexcept
{
    // The interval runs back to the latest onset of comparable strength: a soft hi-hat between
    // two beats does not cut the beat's interval in two, and neither does a weaker onset too close
    // to be the previous beat, as long as the onset found is clearly stronger than it (an even
    // pulse faster than the window still forms no interval). A soft hat itself still measures
    // from whatever came just before it.
    const float strength = onsets.onsetStrengths[(size_t) onsetIndex (j)];
    const double timeMs = msAt (onsets.onsetSamples[(size_t) onsetIndex (j)]);
    const float slack = intervalSlackMs();
    float strongestTooClose = 0.0f;

    const auto oldestKept = std::max<int64_t> (0, onsets.onsetCount - onsetRingSize);
    for (auto k = j - 1; k >= oldestKept; --k)
    {
        const float earlierStrength = onsets.onsetStrengths[(size_t) onsetIndex (k)];
        const auto gap = (float) (timeMs - msAt (onsets.onsetSamples[(size_t) onsetIndex (k)]));
        if (gap > maxIntervalMs + slack)
            return gap;

        const bool comparable = earlierStrength >= comparableStrength * strength;
        const bool tooClose = gap < minIntervalMs - slack && clearlyStronger * earlierStrength < strength;
        if (comparable && ! tooClose)
            return earlierStrength > clearlyStronger * strongestTooClose ? gap : 0.0f;
        if (tooClose)
            strongestTooClose = std::max (strongestTooClose, earlierStrength);
    }
    return 0.0f;
}

void TempoDetector::storeInterval (float intervalMs, float strength, double timeMs)
{
    if (intervalCount > 0 && timeMs - intervals[(size_t) intervalIndex (intervalWrite - 1)].timeMs > intervalGapMs)
        clearIntervalRing();

    intervals[(size_t) intervalWrite] = { intervalMs, strength, timeMs };
    intervalWrite = intervalIndex (intervalWrite + 1);
    intervalCount = std::min (intervalCount + 1, intervalRingSize);

    while (intervalCount > 0
           && timeMs - intervals[(size_t) intervalIndex (intervalWrite - intervalCount)].timeMs > intervalLifeMs)
        --intervalCount;
}

void TempoDetector::recordBarHit (float onsetPhase, float strength)
{
    float p = onsetPhase;
    if (beatOffsetValid)
        p = wrapPhase (p - beatOffset);

    int nearest = 0;
    float nearestDistance = 1.0e9f;
    for (int k = 0; k < 4; ++k)
    {
        const float distance = std::min (std::abs (p - (float) k), std::abs (p - (float) (k + 4)));
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = k;
        }
    }

    if (barHitCount < 4)
    {
        barHit[(size_t) barHitCount] = nearestDistance <= 0.25f;
        barHitStrength[(size_t) barHitCount] = strength;
        barHitBeat[(size_t) barHitCount] = nearest;
        ++barHitCount;
    }
}

int TempoDetector::countRecentIntervals (double now) const
{
    int count = 0;
    for (int j = 0; j < intervalCount; ++j)
    {
        const auto& entry = intervals[(size_t) intervalIndex (intervalWrite - intervalCount + j)];
        if (now - entry.timeMs <= intervalLifeMs)
            ++count;
    }
    return count;
}

float TempoDetector::estimateTempo (double now) const
{
    if (countRecentIntervals (now) < 3)
        return 0.0f;

    std::array<float, histogramBins> histogram {};
    int used = 0;
    for (int j = 0; j < intervalCount; ++j)
    {
        const auto& entry = intervals[(size_t) intervalIndex (intervalWrite - intervalCount + j)];
        const double age = now - entry.timeMs;
        if (age > intervalLifeMs || ! (entry.intervalMs > 0.0f))
            continue;

        const float tempo = 60000.0f / entry.intervalMs;
        const float weight = std::max (0.1f, (float) (1.0 - age / intervalLifeMs)) * entry.strength;
        addVote (histogram, tempo, weight);
        addVote (histogram, 2.0f * tempo, 0.4f * weight);
        addVote (histogram, 0.5f * tempo, 0.4f * weight);
        ++used;
    }

    if (used < 3)
        return 0.0f;

    int best = 60;
    float bestScore = 0.0f;
    for (int k = 1; k < histogramBins - 1; ++k)
    {
        const float score = 0.5f * histogram[(size_t) (k - 1)] + histogram[(size_t) k] + 0.5f * histogram[(size_t) (k + 1)];
        if (score > bestScore)
        {
            bestScore = score;
            best = k;
        }
    }

    float weightSum = 0.0f, tempoSum = 0.0f;
    for (int k = std::max (best - 2, 0); k <= std::min (best + 2, histogramBins - 1); ++k)
    {
        weightSum += histogram[(size_t) k];
        tempoSum += histogram[(size_t) k] * (float) (k + histogramFirstBpm);
    }

    return weightSum > 0.0f ? tempoSum / weightSum : (float) (best + histogramFirstBpm);
}

void TempoDetector::setTempoFromEstimate (float estimate)
{
    bpmEstimate = estimate;
    bpm = estimate;
    samplesPerBeat = samplesPerBeatFor (estimate, sampleRate);
}

void TempoDetector::updateAccumulation (double now)
{
    const double elapsed = now - accumStartMs;
    const int recent = countRecentIntervals (now);

    // One estimate per new interval: how often the host calls must not decide how fast the
    // estimates pile up into a "stable" tempo.
    if (newIntervals > 0 && elapsed > accumulationMinMs && recent >= 3)
    {
        const float estimate = estimateTempo (now);
        if (estimate > 0.0f)
        {
            float folded = foldBpm (estimate);
            const float previous = bpmEstimate;
            if (previous > 0.0f)
            {
                const float w = recent < 3 ? 0.7f : 0.7f - 0.3f * std::min (1.0f, (float) recent / 20.0f);
                folded = (1.0f - w) * folded + w * previous;
            }

            setTempoFromEstimate (std::round (folded));

            if (std::abs (bpmEstimate - lastEstimate) <= 0.5f)
            {
                ++stableCount;
            }
            else
            {
                lastEstimate = bpmEstimate;
                stableCount = 1;
            }
        }
    }

    const bool stable = stableCount >= stableEstimatesNeeded && recent >= commitMinIntervals && elapsed >= commitMinMs;
    if (bpmEstimate > 0.0f && (elapsed >= accumulationMaxMs || stable))
    {
        targetBpm = bpmEstimate.load();
        calibGoodBars = 0;
        gridActive = true;
        state = TempoState::Calibrating;
        resetBarStatistics();
        clearVote();
        lastBarIndex = -1;
        barCount = 0;
    }
}

void TempoDetector::handleBar (double now)
{
    const int spb = samplesPerBeat;
    if (spb <= 0 || ! (prevPhase > 3.0f && clockPhase < 1.0f))
        return;

    const auto barIndex = sampleCounter / (4 * (int64_t) spb);
    if (barIndex == lastBarIndex)
        return;

    ++barCount;
    lastBarIndex = barIndex;

    float ratio = 0.0f;
    if (barHitCount > 0)
    {
        const auto hits = std::count (barHit.begin(), barHit.begin() + barHitCount, true);
        ratio = std::min (1.0f, (float) hits * 0.25f);

        int count = barRatioCount;
        if (count >= barHistorySize)
        {
            for (int i = 1; i < barHistorySize; ++i)
                barRatioHistory[(size_t) (i - 1)].store (barRatioHistory[(size_t) i].load (std::memory_order_relaxed),
                                                         std::memory_order_relaxed);
            count = barHistorySize - 1;
        }
        barRatioHistory[(size_t) count].store (ratio, std::memory_order_relaxed);
        barRatioCount = count + 1;
    }

    barHit.fill (false);
    barHitStrength.fill (0.0f);
    barHitBeat.fill (0);
    barHitCount = 0;

    if (state == TempoState::Calibrating)
    {
        const float estimate = estimateTempo (now);
        if (estimate > 0.0f)
        {
            float folded = foldBpm (estimate);
            const float target = targetBpm;
            if (target > 0.0f)
            {
                if (std::abs (folded / target - 2.0f) <= 2.0f * octaveTolerance)
                    folded *= 0.5f;
                else if (std::abs (folded / target - 0.5f) <= 0.5f * octaveTolerance)
                    folded *= 2.0f;
                folded = std::clamp (std::round (folded), target - 2.0f, target + 2.0f);
            }
            if (std::abs (folded - bpmEstimate) > 0.3f)
                setTempoFromEstimate (std::round (folded));
        }

        if (ratio >= 0.9f)
        {
            if (++calibGoodBars >= 4)
            {
                state = TempoState::Locked;
                missCount = 0;
                gridActive = true;
                lockIndicator = true;
            }
        }
        else
        {
            calibGoodBars = 0;
        }
    }
    else if (state == TempoState::Locked)
    {
        bool offGrid = false;
        if (beatOffsetValid)
        {
            const float p = wrapPhase (clockPhase - beatOffset);
            offGrid = std::min (p, 4.0f - p) > 0.5f;
        }

        if (offGrid)
            ++missCount;
        else if (ratio >= 0.81f)
            missCount = 0;
        else
            ++missCount;
    }
}

void TempoDetector::voteBeatOffset()
{
    std::array<float, 4> mean {};
    std::array<bool, 4> present {};
    int beatsPresent = 0;
    float meanSum = 0.0f;
    for (size_t b = 0; b < 4; ++b)
    {
        if (offsetHits[b] >= 1)
        {
            mean[b] = offsetSum[b] / (float) offsetHits[b];
            present[b] = true;
            ++beatsPresent;
            meanSum += mean[b];
        }
    }

    if (beatsPresent < 2)
        return;

    const float average = meanSum / (float) beatsPresent;
    int winner = -1;
    float winnerMean = 0.0f;
    for (int b = 0; b < 4; ++b)
    {
        if (! present[(size_t) b])
            continue;
        if (b == 0 && ! (mean[0] > 0.0f))
            continue;
        if (winner < 0 || mean[(size_t) b] > winnerMean)
        {
            winner = b;
            winnerMean = mean[(size_t) b];
        }
    }

    if (winner >= 0 && winnerMean > 1.3f * average)
    {
        beatOffset = (float) winner;
        beatOffsetValid = true;
    }

    if (offsetVotes > 32)
    {
        for (size_t b = 0; b < 4; ++b)
        {
            offsetSum[b] *= 0.8f;
            offsetHits[b] = (int) ((float) offsetHits[b] * 0.8f);
            if (offsetSum[b] > 0.0f)
                offsetHits[b] = std::max (offsetHits[b], 1);
        }
        offsetVotes = (int) ((float) offsetVotes * 0.8f);
    }
}

void TempoDetector::advanceClock (int numSamples, int currentMode)
{
    prevPhase = clockPhase;
    if (currentMode == fromDaw)
        return;

    sampleCounter += numSamples;
    const int spb = samplesPerBeat;
    if (spb > 0)
        clockPhase = (float) std::fmod ((double) sampleCounter / (double) spb, 4.0);
}

void TempoDetector::publishClock (float phaseBefore, int currentMode)
{
    // The published position runs to the end of the host's block, including the samples that
    // wait for the next hop.
    if (currentMode != fromDaw)
    {
        const int spb = samplesPerBeat;
        if (spb > 0)
            phase = (float) std::fmod ((double) (sampleCounter + hopFill) / (double) spb, 4.0);
    }

    const float p = phase;
    if (! gridActive && state != TempoState::Locked)
    {
        downbeat = false;
        correctedPhase = p;
        return;
    }

    const bool offsetKnown = beatOffsetValid;
    downbeat = offsetKnown && phaseBefore > 3.0f && p < 1.0f;
    correctedPhase = offsetKnown ? wrapPhase (p - beatOffset) : p;
}

void TempoDetector::seedBpm (float requested)
{
    if (! std::isfinite (requested) || requested < minBpm || requested > maxBpm)
        return;

    const float x = foldBpm (requested);
    targetBpm = x;
    seeded = true;
    bpm = x;
    bpmEstimate = x;
    samplesPerBeat = samplesPerBeatFor (x, sampleRate);

    if (state == TempoState::Accumulating)
    {
        state = TempoState::Calibrating;
        calibGoodBars = 0;
        resetBarStatistics();
        clearVote();
    }
}

void TempoDetector::restartDetection()
{
    dropPendingHop = true;
    signalActive = false;
    gridActive = false;
    bpmEstimate = 0.0f;
    stableCount = 0;
    lastBarIndex = -1;
    resetOnsetHistory();
    clearIntervalRing();
    clearVote();
    resetBarStatistics();
    barCount = 0;
    downbeat = false;
    state = (seeded && targetBpm > 0.0f) ? TempoState::Calibrating : TempoState::Accumulating;
    calibGoodBars = 0;
    missCount = 0;
}

void TempoDetector::releaseSeed()
{
    state = TempoState::Accumulating;
    targetBpm = 0.0f;
    seeded = false;
    calibGoodBars = 0;
    missCount = 0;
    lockIndicator = false;
}

void TempoDetector::setClockTempo (float newBpm)
{
    if (! std::isfinite (newBpm) || ! (newBpm > 0.0f))
        return;
    bpm = newBpm;
    samplesPerBeat = samplesPerBeatFor (newBpm, sampleRate);
}

void TempoDetector::setHostPosition (double ppqPosition)
{
    if (! std::isfinite (ppqPosition))
        return;

    const auto newPhase = (float) std::fmod (ppqPosition, 4.0);
    prevPhase = phase;
    phase = newPhase;
    clockPhase = newPhase;
    correctedPhase = newPhase;
    downbeat = prevPhase > 3.0f && newPhase < 1.0f;
}
