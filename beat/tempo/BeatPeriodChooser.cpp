// The beat period and its level from the periodicity of the music (see BeatPeriodChooser.h).
#include "beat/tempo/BeatPeriodChooser.h"

#include "beat/tempo/OnsetPeriodicity.h"

#include <algorithm>
#include <cmath>

namespace
{
using BeatWindow::samePeriod;
constexpr double firstEstimateMs = 3500.0;      // signal needed before a period with a backbeat
constexpr double firstGuessMs = 6000.0;         // ... and before one without
constexpr int hopsPerEstimate = 16;
constexpr float minPeriodicity = 0.08f;         // normalised autocorrelation a beat needs
constexpr float backbeatShare = 0.75f;
constexpr float backbeatKeepShare = 0.55f;
constexpr float backbeatMargin = 0.1f;
constexpr float backbeatHalfShare = 0.7f;
constexpr float backbeatCombShare = 0.6f;
constexpr float alignedMargin = 0.15f;          // kick and snare's share on a period's beats over another's
// A period outside the window's pulse: the faster level repeats as strongly as the one found.
constexpr float fasterPulseShare = 0.92f;
constexpr float minPulse = 0.2f;                // snare-band repetition that makes a pulse
constexpr double confirmChangeMs = 1000.0;      // a new period must hold this long ...
constexpr double confirmRelatedMs = 3000.0;     // ... or this long when it is 2, 3/2 or 4/3 times the old

// The other levels of one beat: twice, half, 3/2, 2/3, 4/3 and 3/4 as fast.
constexpr float relatedTempoRatios[] = { 2.0f, 0.5f, 1.5f, 2.0f / 3.0f, 4.0f / 3.0f, 0.75f };

bool nearRatio (float a, float b)
{
    // a/b near a related ratio: another level of the same music rather than a new tempo
    const float r = a / b;
    for (float q : relatedTempoRatios)
        if (std::abs (r / q - 1.0f) < 0.04f)
            return true;
    return false;
}
} // namespace

void BeatPeriodChooser::prepare (float newHopMs)
{
    hopMs = newHopMs;
    levelJudge.prepare (newHopMs);
    reset();
}

void BeatPeriodChooser::reset()
{
    beatPeriod = 0.0f;
    beatConfidence = 0.0f;
    supportedHops = 0;
    pendingPeriod = 0.0f;
    pendingHops = 0;
    hopsToEstimate = 0;
    levelJudge.reset();
}

bool BeatPeriodChooser::update (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, int64_t frames)
{
    if (--hopsToEstimate > 0)
        return false;
    hopsToEstimate = hopsPerEstimate;
    return (double) frames * hopMs >= firstEstimateMs && estimate (periodicity, profile, frames);
}

bool BeatPeriodChooser::estimate (const OnsetPeriodicity& p, const GrooveProfile& profile, int64_t frames)
{
    const float* acf = p.strengthAcf();
    const float shortest = BeatWindow::shortestLag (hopMs);
    const float longest = BeatWindow::longestLag (hopMs);

    // 1. The period in the window whose multiples repeat best, with a gentle preference for the
    //    middle of the window.
    float best = 0.0f, bestScore = -1.0e9f;
    for (int lag = (int) std::ceil (shortest); lag <= (int) longest; ++lag)
    {
        const float octaves = std::log2 ((float) lag * hopMs / 630.0f);
        const float prior = 1.0f - 0.15f * octaves * octaves;
        const float score = p.combScore (acf, (float) lag) * prior;
        if (score > bestScore)
        {
            bestScore = score;
            best = (float) lag;
        }
    }

    // 2. A period three quarters or two thirds of the beat (or the reverse) repeats at its
    //    multiples in sixteenth-note music about as well as the beat: of these, the one whose
    //    half-beats repeat too is the beat, unless kick and snare fall on another one's beats
    //    clearly more. Folded at a wrong period, the drums of successive cycles fall apart; and
    //    a beat that divides in three (6/8, 12/8, a shuffle) has no half-beats to repeat.
    {
        const float base = best;
        float bestHalf = p.halfBeatScore (acf, base);
        const float baseComb = p.combScore (acf, base);
        float candidates[5] = { base };
        int count = 1;
        for (float ratio : { 0.75f, 4.0f / 3.0f, 2.0f / 3.0f, 1.5f })
        {
            const float candidate = base * ratio;
            if (candidate < shortest || candidate > longest || p.combScore (acf, candidate) < backbeatCombShare * baseComb)
                continue;
            candidates[count++] = candidate;
            const float half = p.halfBeatScore (acf, candidate);
            if (half > bestHalf)
            {
                bestHalf = half;
                best = candidate;
            }
        }
        if (count > 1)
        {
            const float chosenShare = levelJudge.onBeatShare (p, profile, best, frames);
            if (chosenShare >= 0.0f)
            {
                float bestShare = chosenShare + alignedMargin;
                float aligned = 0.0f;
                for (int k = 0; k < count; ++k)
                {
                    const float share = levelJudge.onBeatShare (p, profile, candidates[k], frames);
                    if (share >= bestShare)
                    {
                        bestShare = share;
                        aligned = candidates[k];
                    }
                }
                if (aligned > 0.0f)
                    best = aligned;
            }
        }
    }

    // 3. Between a slow tempo and its double, the drums decide where they can.
    const BeatLevelJudge::Current current { beatPeriod, supportedHops };
    float level = best;
    bool fromBackbeat = false;
    bool levelJudged = false;
    if (const float judged = levelJudge.judge (p, profile, best, current, frames); judged > 0.0f)
    {
        level = judged;
        levelJudged = true;
    }

    // 4. Otherwise the beat level from the snare band's repetition: the snare repeats every second
    //    beat. The fastest period of two beats of the window at which the snare band repeats
    //    nearly as strongly as at its best is taken as two beats, provided that the snare does not
    //    repeat as strongly at half that period (then kick and snare do not alternate, as with a
    //    click or a pulse of equal hits, and the repetition of the whole signal decides alone).
    if (! levelJudged)
    {
        float strongest = 0.0f;
        for (int lag = (int) std::ceil (2.0f * shortest); lag <= (int) (2.0f * longest) && lag < OnsetPeriodicity::snareLags; ++lag)
            strongest = std::max (strongest, p.snareAt (lag));
        for (int lag = (int) std::ceil (2.0f * shortest); lag <= (int) (2.0f * longest) && lag < OnsetPeriodicity::snareLags; ++lag)
        {
            // The two beats of the period in force need less to hold than another period to win.
            const bool current = beatPeriod > 0.0f && std::abs ((float) lag / (2.0f * beatPeriod) - 1.0f) < samePeriod;
            const float threshold = (current ? backbeatKeepShare : backbeatShare) * strongest;
            const float v = p.snareAt (lag);
            if (v < threshold || v < p.snareAt (lag - 1) || v < p.snareAt (lag + 1))
                continue;
            const float bar = p.snarePeak ((float) lag);
            const float half = p.snarePeak (0.5f * (float) lag);
            const float beat = 0.5f * (float) lag;
            if (bar - half >= backbeatMargin && half <= backbeatHalfShare * bar
                && p.combScore (acf, beat) >= backbeatCombShare * p.combScore (acf, best)
                && p.peakNear (acf, beat, 1.0f, nullptr) >= minPeriodicity
                && ! levelJudge.contradicts (p, profile, beat, frames))
            {
                level = beat;
                fromBackbeat = true;
            }
            break;
        }
    }

    //    The drums are asked again about the level that this gave.
    if (fromBackbeat)
    {
        if (const float judged = levelJudge.judge (p, profile, level, current, frames); judged > 0.0f)
        {
            level = judged;
            levelJudged = true;
        }
    }

    // 5. Without a clear backbeat, the level in force stays: of the period found and its related
    //    levels (twice, half, 3/2, 2/3, 4/3, 3/4 as fast) that repeat nearly as well, the one
    //    nearest to the current period. A new tempo is not related to the old one and comes
    //    through as found.
    bool keptLevel = false;
    if (! fromBackbeat && ! levelJudged && beatPeriod > 0.0f)
    {
        const float bestComb = p.combScore (acf, best);
        float nearest = std::abs (std::log (best / beatPeriod));
        for (float ratio : relatedTempoRatios)
        {
            const float candidate = best * ratio;
            if (candidate < shortest || candidate > longest || p.combScore (acf, candidate) < backbeatCombShare * bestComb)
                continue;
            const float distance = std::abs (std::log (candidate / beatPeriod));
            if (distance < nearest && distance < samePeriod)
            {
                nearest = distance;
                level = candidate;
                keptLevel = true;
            }
        }
    }

    // The first period waits for a clear backbeat, or for a few seconds more of music without
    // one: the first beat level chosen is the hardest to leave.
    if (beatPeriod <= 0.0f && ! fromBackbeat && ! levelJudged && (double) frames * hopMs < firstGuessMs)
        return false;

    // 6. No beat in the window: too little repetition, or a pulse faster than the window (the
    //    level below repeats as strongly).
    const float strengthHere = p.peakNear (acf, level, 1.0f, nullptr);
    bool valid = strengthHere >= minPeriodicity;
    if (valid && ! levelJudged && 0.5f * level < shortest)
    {
        // Summed over a few lags: a pulse that does not fall on whole hops spreads its peak over
        // two of them, differently at different lags.
        auto area = [] (const float* values, float lag)
        {
            const int first = std::max (1, (int) std::floor (lag - 1.5f));
            const int last = std::min (OnsetPeriodicity::snareLags, (int) std::ceil (lag + 1.5f));
            float sum = 0.0f;
            for (int l = first; l <= last; ++l)
                sum += std::max (0.0f, values[l]);
            return sum;
        };
        if (p.snarePeak (level) >= minPulse && area (acf, 0.5f * level) >= fasterPulseShare * area (acf, level)
            && area (p.snareAcfValues(), 0.5f * level) >= fasterPulseShare * area (p.snareAcfValues(), level))
        {
            // ... unless kick and snare alternate at the pulse or at the level: music faster than
            // the window, read at half its tempo, not a pulse of equal hits.
            valid = levelJudge.alternates (p, profile, level, frames);
        }
    }
    if (! valid)
        return false;

    const float period = p.refinePeriod (level);
    if (! (period >= shortest && period <= longest))
        return false;

    // 7. Steadiness: a period near the current one is taken at once; another one only after it
    //    has held for a while, longer when it is a different level of the same beat.
    if (beatPeriod <= 0.0f || std::abs (period / beatPeriod - 1.0f) < samePeriod)
    {
        if (beatPeriod <= 0.0f)
            supportedHops = 0;
        else if (levelJudged || fromBackbeat)
            supportedHops += hopsPerEstimate;
        beatPeriod = period;
        beatConfidence = strengthHere;
        // An estimate that only kept the level for want of evidence says nothing against a
        // challenger.
        if (! keptLevel)
            pendingHops = std::max (0, pendingHops - hopsPerEstimate);
        return false;
    }

    // A challenger gathers evidence while the estimates name it and loses it while they name the
    // current period, so that estimates that alternate between the two are settled by majority.
    if (pendingPeriod > 0.0f && std::abs (period / pendingPeriod - 1.0f) < samePeriod)
    {
        pendingHops += hopsPerEstimate;
        pendingPeriod = period;
    }
    else if (pendingHops <= 0)
    {
        pendingPeriod = period;
        pendingHops = hopsPerEstimate;
    }
    else
    {
        pendingHops -= hopsPerEstimate;
    }

    // Another level of the same beat must hold the longer the current one has held: a fill or a
    // break of a bar or two does not turn a long-established beat into its double.
    const double held = (double) supportedHops * hopMs;
    const double needed = nearRatio (period, beatPeriod) ? std::max (confirmRelatedMs, 0.5 * held) : confirmChangeMs;
    if ((double) pendingHops * hopMs >= needed)
    {
        supportedHops = 0;
        beatPeriod = period;
        beatConfidence = strengthHere;
        pendingHops = 0;
        return true;
    }
    return false;
}

