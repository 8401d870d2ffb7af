// Tempo detection and the beat clock of the beat plug-in (see TempoDetector.h).
#include "beat/TempoDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float minBpm = 60.0f;
constexpr float maxBpm = 150.0f;
constexpr float silenceRms = 0.0001f;
constexpr double intervalGapMs = 2000.0;
constexpr double intervalLifeMs = 20000.0;
constexpr double silenceResetMs = 2000.0;
constexpr double accumulationMinMs = 500.0;
constexpr double accumulationMaxMs = 30000.0;
// Evidence that accumulation needs before it trusts a stable estimate: a few estimates that agree
// are not enough when they rest on a handful of intervals from the first seconds of a loop.
constexpr int stableEstimatesNeeded = 5;
constexpr int commitMinIntervals = 6;
constexpr double commitMinMs = 5000.0;
// Calibration takes an estimate within this ratio of twice or half the target as the target's
// octave (hats or a half-time feel move the histogram's peak by an octave, not the tempo).
constexpr float octaveTolerance = 0.06f;
constexpr double referenceRate = 44100.0;
constexpr int referenceHop = 256;
constexpr int histogramBins = 300;
constexpr int histogramFirstBpm = 30;

// Calibrating or locked without a seed, the tempo follows the music when the periodicity has
// disagreed with it for this long.
constexpr float tempoChangeBpm = 1.5f;
constexpr double tempoChangeMs = 1000.0;
// The published whole tempo moves to another value only when the estimate is clearly nearer to it.
constexpr float publishHysteresis = 0.7f;
constexpr float blendRangeBpm = 3.0f;

int samplesPerBeatFor (float bpm, double sampleRate)
{
    if (! (bpm > 0.0f) || ! std::isfinite (bpm))
        return 0;
    return (int) (60.0 / (double) bpm * sampleRate);
}

// A vote is shared between the two bins around its tempo, so that the centroid keeps the
// fraction of a tempo that is not a whole number.
void addVote (std::array<float, histogramBins>& histogram, float tempo, float weight)
{
    const float position = tempo - (float) histogramFirstBpm;
    if (! (position >= 0.0f) || position > (float) (histogramBins - 1))
        return;
    const int bin = std::min ((int) position, histogramBins - 2);
    const float fraction = position - (float) bin;
    histogram[(size_t) bin] += (1.0f - fraction) * weight;
    histogram[(size_t) bin + 1] += fraction * weight;
}

// foldBpm without the rounding: estimates keep their fraction until a whole tempo is published.
float foldTempo (float bpm)
{
    if (! std::isfinite (bpm) || ! (bpm > 0.0f))
        return 0.0f;
    while (bpm > maxBpm + 0.5f)
        bpm *= 0.5f;
    while (bpm < minBpm - 0.5f)
        bpm *= 2.0f;
    return std::clamp (bpm, minBpm, maxBpm);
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
    hopExact = std::clamp (referenceHop * sampleRate / referenceRate, 16.0, (double) maxHopSize - 1.0);
    hopsCut = 0;
    nextHopSize();
    hopFill = 0;
    hopEnergy = 0.0f;
    dropPendingHop = false;

    hopMs = (float) (1000.0 * hopExact / sampleRate);
    bands.prepare (sampleRate, hopExact);
    periodicity.prepare (hopMs);
    chooser.prepare (hopMs);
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
    smoothedBpm = 0.0f;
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
    bands.reset();
    periodicity.reset();
    profile.reset();
    chooser.reset();
    onsets = {};
    seenOnsetCount = 0;
    hopsSinceInterval = 0.0f;
    tempoChangeHops = 0;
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
    carriedBeat = -1;
    carriedStrength = 0.0f;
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

    const float phaseBefore = phase;
    if (dropPendingHop.exchange (false) && hopFill > 0)
    {
        clockSamples += hopFill;
        advanceClock (hopFill, mode.load());
        hopFill = 0;
        hopEnergy = 0.0f;
        nextHopSize();
    }

    // Non-finite samples count as silence so that they cannot poison any state below: the hop
    // buffer receives them as zeros, and the block's level is measured on what it received.
    double sum = 0.0;
    for (int done = 0; done < numSamples;)
    {
        const int take = std::min (numSamples - done, hopSize - hopFill);
        const float energy = copyClean (samples + done, hopBuffer.data() + hopFill, take);
        sum += energy;
        hopEnergy += energy;
        hopFill += take;
        done += take;
        if (hopFill == hopSize)
        {
            processHop (hopBuffer.data(), hopSize, hopEnergy);
            hopFill = 0;
            hopEnergy = 0.0f;
            nextHopSize();
        }
    }

    publishClock (phaseBefore, mode.load());
    return std::sqrt (sum / numSamples) > silenceRms;
}

void TempoDetector::nextHopSize() noexcept
{
    // Hop n ends at the whole sample at or below n hops of time (a hair of tolerance, so that a
    // time that is a whole sample is not lost to rounding): hops keep the exact duration on
    // average and never drift from the sample clock.
    auto end = [this] (int64_t hops) { return (int64_t) std::floor ((double) hops * hopExact + 1.0e-6); };
    hopSize = (int) std::clamp<int64_t> (end (hopsCut + 1) - end (hopsCut), 1, maxHopSize);
    ++hopsCut;
}

float TempoDetector::copyClean (const float* source, float* destination, int count) noexcept
{
    // Four partial sums: a single running sum would wait for the previous addition every sample.
    float lanes[4] = {};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            const float x = source[i + k];
            const float clean = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
            destination[i + k] = clean;
            lanes[k] += clean * clean;
        }
    for (; i < count; ++i)
    {
        const float x = source[i];
        const float clean = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
        destination[i] = clean;
        lanes[0] += clean * clean;
    }
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

void TempoDetector::processHop (const float* samples, int numSamples, float energy)
{
    const auto hopStart = clockSamples;
    clockSamples += numSamples;
    const double now = msAt (clockSamples);
    const bool signal = std::sqrt ((double) energy / numSamples) > silenceRms;

    const int currentMode = mode.load();
    if (currentMode == autoDetect)
    {
        silenceGate (signal, now);

        if (signalActive)
        {
            newIntervals = 0;
            analyseHop (samples, numSamples, hopStart);
            feedIntervals (now);

            // A bar that ended with the previous hop is closed before this hop's onsets are
            // recorded: they belong to the new bar.
            if (state != TempoState::Accumulating)
                handleBar (now);
            handleNewOnsets (hopStart);
            seenOnsetCount = onsets.onsetCount;

            if (state == TempoState::Accumulating)
                updateAccumulation (now);
            else
                followTempoChange();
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
    smoothedBpm = 0.0f;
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
    smoothedBpm = 0.0f;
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

void TempoDetector::analyseHop (const float* samples, int numSamples, int64_t hopStart)
{
    const auto hop = bands.analyse (samples, numSamples, hopStart);
    if (! hop.valid)
        return;

    periodicity.push (hop.strength, hop.snare);
    profile.push (hop.kickRise, hop.snareRise, hop.hatRise);
    if (hop.onset)
    {
        const int k = onsetIndex (onsets.onsetCount);
        onsets.onsetSamples[(size_t) k] = hop.onsetPosition;
        onsets.onsetStrengths[(size_t) k] = hop.onsetAccent;
        ++onsets.onsetCount;
    }

    if (chooser.update (periodicity, profile, bands.frames()))
        hopsSinceInterval = 0.0f;
}

void TempoDetector::feedIntervals (double now)
{
    // One interval of the beat period per beat: the ring, its count and the histogram keep their
    // meaning (recent beat intervals) while the periodicity decides what they are.
    const float beatPeriod = chooser.period();
    if (beatPeriod <= 0.0f)
        return;
    hopsSinceInterval += 1.0f;
    if (hopsSinceInterval >= beatPeriod)
    {
        hopsSinceInterval -= beatPeriod;
        storeInterval (beatPeriod * hopMs, std::max (chooser.confidence(), 0.01f), now);
        ++newIntervals;
    }
}

void TempoDetector::followTempoChange()
{
    const float beatPeriod = chooser.period();
    if (seeded || beatPeriod <= 0.0f)
    {
        tempoChangeHops = 0;
        return;
    }

    const float measured = 60000.0f / (beatPeriod * hopMs);
    const float current = bpm;
    if (std::abs (measured - current) <= tempoChangeBpm)
    {
        tempoChangeHops = 0;
        return;
    }

    ++tempoChangeHops;
    if ((double) tempoChangeHops * hopMs < tempoChangeMs)
        return;

    // The music's tempo has changed: calibrate afresh at the new one, the clock's phase running on.
    tempoChangeHops = 0;
    const float newBpm = foldBpm (measured);
    if (newBpm <= 0.0f)
        return;
    const float phaseNow = clockPhase;
    setTempoFromEstimate (newBpm);
    targetBpm = newBpm;
    sampleCounter = (int64_t) std::llround ((double) phaseNow * (double) samplesPerBeat.load());
    lastBarIndex = sampleCounter / (4 * (int64_t) std::max (1, samplesPerBeat.load()));
    clearIntervalRing();
    state = TempoState::Calibrating;
    calibGoodBars = 0;
    missCount = 0;
    lockIndicator = false;
    resetBarStatistics();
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
    first = std::max<int64_t> (first, 0);

    for (auto j = first; j < count; ++j)
    {
        const int current = onsetIndex (j);
        const float strength = onsets.onsetStrengths[(size_t) current];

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
    // The beats are those of the clock: the offset vote may move the corrected position in the
    // middle of a bar, which would count one beat twice and another not at all.
    const float p = onsetPhase;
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

    // A beat of the bar is hit when an onset falls within a quarter beat of it. Onsets between
    // the beats (a syncopated kick, swung sixteenths, ghost notes) are part of the groove, not
    // evidence against the grid: they neither hit nor spoil a beat.
    // An onset just ahead of the clock's bar line (a drummer pushing the downbeat) belongs to the
    // bar that is about to begin.
    if (nearestDistance <= 0.25f && onsetPhase > 3.5f)
    {
        carriedBeat = nearest;
        carriedStrength = std::max (carriedStrength, strength);
        return;
    }
    if (nearestDistance <= 0.25f)
    {
        const auto beat = (size_t) nearest;
        barHit[beat] = true;
        barHitStrength[beat] = std::max (barHitStrength[beat], strength);
        barHitBeat[beat] = nearest;
    }
    barHitCount = std::min (barHitCount + 1, 4);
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

float TempoDetector::publishedWhole (float estimate, float published) noexcept
{
    // A tempo between two whole values (123.5) would flip between them from one estimate to
    // the next: the published value moves only when another whole value is clearly nearer.
    if (published > 0.0f && std::abs (estimate - published) < publishHysteresis)
        return published;
    return std::round (estimate);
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
            // Folded, and blended with the fraction kept (only the published value is whole); a
            // different level of the beat or a clearly different tempo is taken as it is rather
            // than averaged with the old one into neither.
            float folded = foldTempo (estimate);
            if (bpmEstimate > 0.0f && smoothedBpm > 0.0f && std::abs (folded - smoothedBpm) <= blendRangeBpm)
            {
                const float w = recent < 3 ? 0.7f : 0.7f - 0.3f * std::min (1.0f, (float) recent / 20.0f);
                folded = (1.0f - w) * folded + w * smoothedBpm;
            }
            smoothedBpm = folded;

            setTempoFromEstimate (publishedWhole (folded, bpmEstimate));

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
        const auto hits = std::count (barHit.begin(), barHit.end(), true);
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
    if (carriedBeat >= 0)
    {
        barHit[(size_t) carriedBeat] = true;
        barHitStrength[(size_t) carriedBeat] = carriedStrength;
        barHitBeat[(size_t) carriedBeat] = carriedBeat;
        barHitCount = 1;
        carriedBeat = -1;
        carriedStrength = 0.0f;
    }

    if (state == TempoState::Calibrating)
    {
        const float estimate = estimateTempo (now);
        if (estimate > 0.0f)
        {
            float folded = foldTempo (estimate);
            const float target = targetBpm;
            if (target > 0.0f)
            {
                if (std::abs (folded / target - 2.0f) <= 2.0f * octaveTolerance)
                    folded *= 0.5f;
                else if (std::abs (folded / target - 0.5f) <= 0.5f * octaveTolerance)
                    folded *= 2.0f;
                folded = std::clamp (folded, target - 2.0f, target + 2.0f);
            }
            const float whole = publishedWhole (folded, bpmEstimate);
            if (std::abs (whole - bpmEstimate) > 0.3f)
                setTempoFromEstimate (whole);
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
    smoothedBpm = 0.0f;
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

double TempoDetector::getClockRateBpm() const noexcept
{
    const int spb = samplesPerBeat.load (std::memory_order_relaxed);
    return spb > 0 ? 60.0 * sampleRate / (double) spb : 0.0;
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
