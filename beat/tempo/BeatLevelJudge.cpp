// The level of the beat between a slow tempo and its double (see BeatLevelJudge.h).
#include "beat/tempo/BeatLevelJudge.h"

#include "beat/tempo/OnsetPeriodicity.h"

#include <algorithm>
#include <cmath>

namespace
{
using BeatWindow::samePeriod;
constexpr float slowFromMs = 790.0f;            // a slow level: 76 BPM and below ...
constexpr float fastUpToMs = 505.0f;            // ... its double: 119 BPM and above
constexpr float priorMs = 600.0f;               // 100 BPM: the tie-break between two levels
constexpr float priorWeight = 0.5f;
constexpr float firstMargin = 0.15f;            // evidence a first choice needs
constexpr float heldMargin = 0.35f;             // ... and what a level that has held adds to it
constexpr double fullHoldMs = 8000.0;           // ... once it has held this long
constexpr float emptyOffbeatShare = 0.15f;      // the faster level's extra beats carry nothing
constexpr float emptyOffbeatWeight = 1.0f;
constexpr float evenOffbeatShare = 0.5f;        // the faster level's extra beats carry nearly as
constexpr float evenOffbeatSpan = 0.3f;         // ... much as the slow beats (fully from 0.8)
constexpr float evenPulseWeight = 1.0f;
constexpr float plainKick = 0.25f;              // a kick on the fast beats' sixteenths at most
constexpr float syncopationSpan = 0.1f;         // ... this strong is none; fully from 0.35
constexpr float syncopationWeight = 1.5f;
constexpr float minDrumSalience = 2.0f;         // kick and snare stand out of the music this much
constexpr float noDrumSalience = 1.0f;          // ... and do not stand out at all below this
constexpr float minAlternation = 0.5f;          // a backbeat rather than a pulse of equal hits
constexpr float sameFoldPeriod = 0.5f;          // hops: a fold of the same period
constexpr int64_t foldReuseHops = 32;           // ... from the last two estimates
constexpr double scoreSmoothingMs = 2000.0;     // the evidence's score is averaged over this long
} // namespace

void BeatLevelJudge::prepare (float newHopMs)
{
    hopMs = newHopMs;
    reset();
}

void BeatLevelJudge::reset()
{
    for (auto& fold : folds)
        fold.valid = false;
    scoreValid = false;
}

float BeatLevelJudge::judge (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, float candidate,
                             Current current, int64_t frames)
{
    const float shortest = BeatWindow::shortestLag (hopMs);
    const float longest = BeatWindow::longestLag (hopMs);
    float slow = 0.0f;
    if (candidate * hopMs >= slowFromMs && 0.5f * candidate >= shortest)
        slow = candidate;
    else if (candidate * hopMs <= fastUpToMs && 2.0f * candidate <= longest)
        slow = 2.0f * candidate;
    if (slow <= 0.0f)
        return 0.0f;

    slow = periodicity.refinePeriod (slow);
    const auto* evidence = evidenceFor (profile, slow, frames);
    if (evidence == nullptr || evidence->drumSalience < minDrumSalience)
        return 0.0f;

    // The level in force needs more to leave, the longer it has held.
    const bool slowNow = current.period > 0.0f && std::abs (slow / current.period - 1.0f) < samePeriod;
    const bool fastNow = current.period > 0.0f && std::abs (0.5f * slow / current.period - 1.0f) < samePeriod;
    const float held = std::min (1.0f, (float) ((double) current.heldHops * hopMs / fullHoldMs));
    const float toFast = firstMargin + (slowNow ? heldMargin * held : 0.0f);
    const float toSlow = firstMargin + (fastNow ? heldMargin * held : 0.0f);

    // The folds of successive estimates differ by a few hops of music, yet their measures
    // scatter (a bin more or less on a beat): the score is averaged over the last seconds, so
    // that the choice follows the music rather than the scatter of one fold.
    const float raw = score (*evidence, slow * hopMs);
    if (scoreValid && std::abs (slow / scorePeriod - 1.0f) < samePeriod)
    {
        if (frames > scoreFrames)
        {
            const double keep = std::exp (-(double) (frames - scoreFrames) * hopMs / scoreSmoothingMs);
            smoothedScore = (float) (keep * smoothedScore + (1.0 - keep) * raw);
        }
    }
    else
    {
        smoothedScore = raw;
    }
    scorePeriod = slow;
    scoreFrames = frames;
    scoreValid = true;
    const int choice = decide (smoothedScore, toFast, toSlow);
    return choice > 0 ? 0.5f * slow : (choice < 0 ? slow : 0.0f);
}

int BeatLevelJudge::verdict (const BeatLevelEvidence& evidence, float slowMs, float toFast, float toSlow)
{
    return decide (score (evidence, slowMs), toFast, toSlow);
}

int BeatLevelJudge::decide (float score, float toFast, float toSlow)
{
    return score > toFast ? 1 : (score < -toSlow ? -1 : 0);
}

float BeatLevelJudge::score (const BeatLevelEvidence& evidence, float slowMs)
{
    auto prior = [] (float periodMs)
    {
        const float octaves = std::log2 (periodMs / priorMs);
        return -octaves * octaves;
    };
    float forFast = evidence.fastBackbeat - evidence.slowBackbeat + priorWeight * (prior (0.5f * slowMs) - prior (slowMs));
    if (evidence.offbeatShare < emptyOffbeatShare)
        forFast -= emptyOffbeatWeight;
    // An even pulse at the faster level (hats or ride on every fast beat alike, and the fast
    // beats between the slow ones as full as those) without a backbeat at the slow level: the
    // faster level is the beat (a ride's swing or brushes, a fast groove without a snare on its
    // backbeat).
    const float fullOffbeats = std::clamp ((evidence.offbeatShare - evenOffbeatShare) / evenOffbeatSpan, 0.0f, 1.0f);
    forFast += evenPulseWeight * evidence.fastPulse * fullOffbeats * std::clamp (1.0f - evidence.slowBackbeat, 0.0f, 1.0f);
    // A kick on the fast beats' sixteenths: the fast level is the beat.
    forFast += syncopationWeight * std::clamp ((evidence.kickSyncopation - plainKick) / syncopationSpan, 0.0f, 1.0f);
    return forFast;
}

bool BeatLevelJudge::alternates (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, float period, int64_t frames)
{
    const auto* evidence = evidenceFor (profile, periodicity.refinePeriod (period), frames);
    return evidence != nullptr && std::max (evidence->slowBackbeat, evidence->fastBackbeat) >= minAlternation;
}

float BeatLevelJudge::onBeatShare (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, float period, int64_t frames)
{
    const auto* evidence = evidenceFor (profile, periodicity.refinePeriod (period), frames);
    if (evidence == nullptr || evidence->drumSalience < noDrumSalience)
        return -1.0f;
    return evidence->onBeatShare;
}

bool BeatLevelJudge::contradicts (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, float period, int64_t frames)
{
    const auto* evidence = evidenceFor (profile, periodicity.refinePeriod (period), frames);
    return evidence != nullptr && evidence->drumSalience >= minDrumSalience
           && std::max (evidence->slowBackbeat, evidence->fastBackbeat) < minAlternation;
}

const BeatLevelEvidence* BeatLevelJudge::evidenceFor (const GrooveProfile& profile, float slowPeriod, int64_t frames)
{
    // The drums change little from one estimate to the next: a fold of the same period from the
    // last two estimates is used again, which saves most of the evidence's cost. Music in which
    // the last fold, of whatever period, found no drums at all is not folded again for a while.
    int oldest = 0;
    for (int k = 0; k < foldsKept; ++k)
    {
        auto& fold = folds[(size_t) k];
        if (fold.valid && frames - fold.frames < foldReuseHops && std::abs (slowPeriod - fold.period) < sameFoldPeriod)
            return &fold.evidence;
        if (! fold.valid || fold.frames < folds[(size_t) oldest].frames)
            oldest = k;
    }
    const auto& last = folds[(size_t) lastFold];
    if (last.valid && frames - last.frames < foldReuseHops && last.evidence.drumSalience < noDrumSalience)
        return nullptr;
    if (! profile.fold (slowPeriod, cycle))
        return nullptr;
    auto& fold = folds[(size_t) oldest];
    fold.evidence = BeatLevelEvidence::measure (cycle);
    fold.period = slowPeriod;
    fold.frames = frames;
    fold.valid = true;
    lastFold = oldest;
    return &fold.evidence;
}
