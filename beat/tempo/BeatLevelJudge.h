// Decides between a slow tempo (75 BPM and below) and its double (120 BPM and above) from where
// the drums fall (BeatLevelEvidence on a GrooveProfile): the level at which snare and kick
// alternate beat by beat, a slow level where the faster level's extra beats carry nothing, a fast
// level where hats or ride strike every fast beat alike and no backbeat marks the slow one or
// where the kick falls on the fast beats' sixteenths, and a tempo near the middle of the window
// only to break a tie. The evidence is averaged over the last seconds; a level that has held needs
// more of it to leave than a first choice.
#pragma once

#include "beat/tempo/BeatLevelEvidence.h"
#include "beat/tempo/GrooveProfile.h"

#include <array>
#include <cstdint>

class OnsetPeriodicity;

/** The window of beat periods that the period choice and the level choice share: 60..150 BPM. */
namespace BeatWindow
{
constexpr float minIntervalMs = 400.0f;
constexpr float maxIntervalMs = 1000.0f;
constexpr float samePeriod = 0.03f;             // relative change still taken as the same period

/** The window's ends in hops of `hopMs`, with a little room either side. */
inline float shortestLag (float hopMs) noexcept { return (minIntervalMs / hopMs) * 0.99f; }
inline float longestLag (float hopMs) noexcept { return (maxIntervalMs / hopMs) * 1.01f; }
} // namespace BeatWindow

class BeatLevelJudge
{
public:
    /** Sets the hop duration and forgets what was measured. */
    void prepare (float hopMs);
    void reset();

    /** Where a level in force stands: its period in hops (0: none) and how long it has held. */
    struct Current
    {
        float period = 0.0f;
        int64_t heldHops = 0;
    };

    /** The beat period, `candidate`'s slow level or its double, that the drums decide for; 0 when
        there is no such choice (a tempo between 75 and 120 BPM), no drums to judge by or no clear
        evidence. `frames` is the hop count of the music analysed. */
    float judge (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, float candidate, Current current,
                 int64_t frames);

    /** Whether kick and snare alternate at `period` or at its half: music with a backbeat rather
        than a pulse of equal hits. */
    bool alternates (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, float period, int64_t frames);

    /** How much of kick and snare falls on the beats of `period` (0 .. 1); below 0 while there
        is too little to tell or no drums stand out. */
    float onBeatShare (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, float period, int64_t frames);

    /** Whether the drums say that `period` is no beat: they stand out of the music, yet kick and
        snare do not alternate at it or at its half. False while there is too little to tell. */
    bool contradicts (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, float period, int64_t frames);

    /** The choice for measured evidence at a slow period of `slowMs`: > 0 for the double, < 0 for
        the slow level, 0 undecided; `toFast` and `toSlow` are the margins the evidence must pass. */
    static int verdict (const BeatLevelEvidence& evidence, float slowMs, float toFast, float toSlow);

    /** The evidence for the double against the slow level (> 0 for the double). */
    static float score (const BeatLevelEvidence& evidence, float slowMs);

private:
    static int decide (float score, float toFast, float toSlow);
    const BeatLevelEvidence* evidenceFor (const GrooveProfile& profile, float slowPeriod, int64_t frames);

    float hopMs = 5.8f;
    GrooveProfile::Cycle cycle;          // scratch for a fold
    // The evidence of the last few folds: the period choice asks about a period and its related
    // periods at each estimate, and the next estimates ask about them again.
    struct Fold
    {
        BeatLevelEvidence evidence;
        float period = 0.0f;             // slow period, in hops
        int64_t frames = 0;              // hop count when folded
        bool valid = false;
    };
    static constexpr int foldsKept = 6;
    std::array<Fold, foldsKept> folds {};
    int lastFold = 0;
    float smoothedScore = 0.0f;          // the score averaged over the last seconds ...
    float scorePeriod = 0.0f;            // ... of this slow period
    int64_t scoreFrames = 0;
    bool scoreValid = false;
};
