// The tempo detector's analysis on its own: the bands and their onsets, the profile of where the
// drums fall within the beat, the evidence for the beat's level read from it, and the choice
// between a slow tempo and its double.
#include "beat/tempo/BeatLevelEvidence.h"
#include "beat/tempo/BeatLevelJudge.h"
#include "beat/tempo/GrooveProfile.h"
#include "beat/tempo/OnsetBands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int hop = 256;

TEST (TessarelOnsetBands, AHeldBassNoteCountsOnlyAtItsAttack)
{
    // A bass note's period (55 Hz: 18 ms) is longer than a hop (5.8 ms), so the low band's energy
    // per hop swings with the note's phase: the swing must not read as onsets all along the note.
    // The note enters a mix of steady tones in the other bands.
    OnsetBands bands;
    bands.prepare (rate, hop);
    std::vector<float> samples ((size_t) (2.0 * rate), 0.0f);
    const size_t noteStart = (size_t) (0.5 * rate);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = (double) i / rate;
        samples[i] = 0.15f * (float) std::sin (2.0 * M_PI * 1000.0 * t) + 0.05f * (float) std::sin (2.0 * M_PI * 8000.0 * t);
        if (i >= noteStart)
            samples[i] += 0.5f * (float) std::sin (2.0 * M_PI * 55.0 * (double) (i - noteStart) / rate);
    }

    float atAttack = 0.0f, alongTheNote = 0.0f, kickAtAttack = 0.0f, kickAlongTheNote = 0.0f;
    int onsetsAlong = 0;
    int64_t attackOnset = -1;
    for (size_t start = 0; start + hop <= samples.size(); start += hop)
    {
        const auto h = bands.analyse (samples.data() + start, hop, (int64_t) start);
        ASSERT_TRUE (h.valid);
        const double seconds = (double) start / rate;
        if (seconds >= 0.49 && seconds < 0.56)
        {
            atAttack = std::max (atAttack, h.strength);
            kickAtAttack = std::max (kickAtAttack, h.kickRise);
            if (h.onset)
                attackOnset = h.onsetPosition;
        }
        else if (seconds >= 0.6)
        {
            alongTheNote = std::max (alongTheNote, h.strength);
            kickAlongTheNote = std::max (kickAlongTheNote, h.kickRise);
            onsetsAlong += h.onset ? 1 : 0;
        }
    }
    EXPECT_GT (atAttack, 2.0f);
    EXPECT_LT (alongTheNote, 0.05f * atAttack) << "the held note's ripple reads as rises";
    EXPECT_EQ (onsetsAlong, 0);
    EXPECT_GT (kickAtAttack, 0.0f);
    EXPECT_LT (kickAlongTheNote, 0.25f * kickAtAttack) << "the groove profile's kick rises along the held note";
    EXPECT_NEAR ((double) attackOnset / rate, 0.5, 0.02);
}

// Rises at given fractions of a cycle of two beats of `period` hops, for `cycles` cycles; a
// fraction listed twice rises twice as much.
void pushPattern (GrooveProfile& profile, float period, int cycles, const std::vector<float>& kickAt,
                  const std::vector<float>& snareAt, const std::vector<float>& hatAt)
{
    const int hops = (int) std::lround (2.0f * period * (float) cycles);
    auto hits = [&] (const std::vector<float>& at, int h)
    {
        const double position = std::fmod ((double) h / (2.0 * period), 1.0);
        float rise = 0.0f;
        for (float f : at)
            if (std::abs (position - f) * 2.0 * period < 0.5)
                rise += 1.0f;
        return rise;
    };
    for (int h = 0; h < hops; ++h)
        profile.push (hits (kickAt, h), hits (snareAt, h), 0.3f * hits (hatAt, h));
}

// The evidence of eight cycles of a pattern (see pushPattern), folded at its own period; false
// when the profile would not fold.
bool measurePattern (float period, const std::vector<float>& kickAt, const std::vector<float>& snareAt,
                     const std::vector<float>& hatAt, BeatLevelEvidence& out)
{
    GrooveProfile profile;
    pushPattern (profile, period, 8, kickAt, snareAt, hatAt);
    GrooveProfile::Cycle cycle;
    if (! profile.fold (period, cycle))
        return false;
    out = BeatLevelEvidence::measure (cycle);
    return true;
}

TEST (TessarelGrooveProfile, FoldsTheDrumsOverTwoBeatsOnlyWithEnoughHistory)
{
    GrooveProfile profile;
    const float period = 150.0f; // hops per beat (about 69 BPM)
    pushPattern (profile, period, 2, { 0.0f }, { 0.5f }, {});
    GrooveProfile::Cycle cycle;
    EXPECT_FALSE (profile.fold (period, cycle)) << "two cycles are too little to tell a pattern from a fill";
    EXPECT_FALSE (profile.fold (20.0f, cycle)) << "a period shorter than a bin is no beat";

    pushPattern (profile, period, 6, { 0.0f }, { 0.5f }, {});
    ASSERT_TRUE (profile.fold (period, cycle));
    const auto& kick = cycle.bands[GrooveProfile::kick];
    const auto& snare = cycle.bands[GrooveProfile::snare];
    const auto kickPeak = (int) (std::max_element (kick.begin(), kick.end()) - kick.begin());
    const auto snarePeak = (int) (std::max_element (snare.begin(), snare.end()) - snare.begin());
    // The snare falls one beat after the kick, wherever the cycle starts.
    const int apart = ((snarePeak - kickPeak) % GrooveProfile::numBins + GrooveProfile::numBins) % GrooveProfile::numBins;
    EXPECT_NEAR (apart, GrooveProfile::binsPerBeat, 1);
    float kickSum = 0.0f;
    for (float v : kick)
        kickSum += v;
    EXPECT_NEAR (kickSum / GrooveProfile::numBins, 1.0f, 1.0e-3f) << "each band is scaled to a mean of 1";
    for (float v : cycle.bands[GrooveProfile::hat])
        EXPECT_EQ (v, 0.0f) << "a silent band stays 0";
}

struct EvidenceCase
{
    const char* name;
    std::vector<float> kick, snare, hat; // hits as fractions of two slow beats
    float minSlow, maxSlow, minFast, maxFast;
    bool emptyOffbeats;
};

class TessarelBeatLevelEvidence : public testing::TestWithParam<EvidenceCase> {};

TEST_P (TessarelBeatLevelEvidence, TellsWhereKickAndSnareAlternate)
{
    const auto& c = GetParam();
    BeatLevelEvidence e;
    ASSERT_TRUE (measurePattern (140.0f, c.kick, c.snare, c.hat, e));
    EXPECT_GE (e.slowBackbeat, c.minSlow);
    EXPECT_LE (e.slowBackbeat, c.maxSlow);
    EXPECT_GE (e.fastBackbeat, c.minFast);
    EXPECT_LE (e.fastBackbeat, c.maxFast);
    EXPECT_EQ (e.offbeatShare < 0.15f, c.emptyOffbeats) << "offbeat share " << e.offbeatShare;
    EXPECT_GE (e.drumSalience, 2.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Table, TessarelBeatLevelEvidence,
    testing::Values (
        // kick on 1, snare on 2 of the slow beat, eighth hats: a slow backbeat
        EvidenceCase { "slowBackbeat", { 0.0f }, { 0.5f }, { 0.0f, 0.25f, 0.5f, 0.75f }, 1.2f, 2.0f, -2.0f, 0.3f, false },
        // kick and snare alternating at twice the tempo
        EvidenceCase { "fastBackbeat", { 0.0f, 0.5f }, { 0.25f, 0.75f }, { 0.0f, 0.25f, 0.5f, 0.75f }, -2.0f, 0.3f, 1.2f, 2.0f, false },
        // one louder hit heard alike in both bands (an accented click): no backbeat at either level
        EvidenceCase { "accent", { 0.0f, 0.0f, 0.25f, 0.5f, 0.75f }, { 0.0f, 0.0f, 0.25f, 0.5f, 0.75f }, {}, -2.0f, 0.3f, -2.0f, 0.3f, false },
        // a kick and snare on one slow beat, hats on the slow beats only: the fast level's extra
        // beats carry nothing
        EvidenceCase { "emptyOffbeats", { 0.0f }, { 0.0f, 0.5f }, { 0.0f, 0.5f }, -2.0f, 2.0f, -2.0f, 2.0f, true }));

TEST (TessarelBeatLevelEvidence, HatsOrRideOnEveryFastBeatAlikeMakeAnEvenPulse)
{
    struct Case
    {
        const char* name;
        std::vector<float> hat; // hits as fractions of two slow beats; listed twice: twice as loud
        float minPulse, maxPulse;
    };
    const Case cases[] = {
        { "ride on every fast beat", { 0.0f, 0.25f, 0.5f, 0.75f }, 0.9f, 1.0f },
        { "hats on the slow beats only", { 0.0f, 0.5f }, 0.0f, 0.1f },
        { "offbeat hats half as loud", { 0.0f, 0.0f, 0.25f, 0.5f, 0.5f, 0.75f }, 0.3f, 0.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BeatLevelEvidence e;
        ASSERT_TRUE (measurePattern (140.0f, { 0.0f }, { 0.5f }, c.hat, e));
        EXPECT_GE (e.fastPulse, c.minPulse);
        EXPECT_LE (e.fastPulse, c.maxPulse);
    }
}

TEST (TessarelBeatLevelEvidence, TellsAKickOnTheFastBeatsSixteenthsFromOneOnTheSlowBeatsSixteenths)
{
    // Positions in a cycle of two slow beats: a sixteenth of the fast beat is 1/16 of it. A
    // half-time groove's kick syncopated by a sixteenth of the fast beat against a slow groove's
    // kick on its own eighths and sixteenths (the same snare on every other slow beat).
    struct Case
    {
        const char* name;
        std::vector<float> kick;
        float minSyncopation, maxSyncopation;
    };
    const Case cases[] = {
        { "kick on the fast beats' sixteenths", { 0.0f, 3.0f / 16.0f, 10.0f / 16.0f, 13.0f / 16.0f }, 0.9f, 1.0f },
        { "kick on the slow beats' sixteenths", { 0.0f, 6.0f / 16.0f, 10.0f / 16.0f }, 0.0f, 0.1f },
        { "kick on the slow beats only", { 0.0f, 0.5f }, 0.0f, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BeatLevelEvidence e;
        // 144 hops a beat: a sixteenth of the fast beat is 18 hops
        ASSERT_TRUE (measurePattern (144.0f, c.kick, { 0.5f }, { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f }, e));
        EXPECT_GE (e.kickSyncopation, c.minSyncopation);
        EXPECT_LE (e.kickSyncopation, c.maxSyncopation);
    }
}

TEST (TessarelBeatLevelEvidence, KickAndSnareFallOnTheBeatsOfTheRightPeriodOnly)
{
    // A 6/8 groove: two beats of three eighths, kick on the first, snare on the second, hats on
    // every eighth. Folded at its beat, kick and snare fall on the beats; folded at two eighths
    // (3/2 as fast, a period that repeats as well in the hats), they fall apart from cycle to
    // cycle. The same for sixteenth-note music folded at three sixteenths.
    struct Case
    {
        const char* name;
        std::vector<float> kick, snare, hat; // fractions of two beats
        float wrongRatio;                     // the wrong period against the beat's
    };
    const std::vector<float> eighths6 { 0.0f, 1.0f / 6.0f, 2.0f / 6.0f, 0.5f, 4.0f / 6.0f, 5.0f / 6.0f };
    const std::vector<float> sixteenths { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f };
    const Case cases[] = {
        { "6/8 folded at two eighths", { 0.0f }, { 0.5f }, eighths6, 2.0f / 3.0f },
        { "sixteenths folded at three sixteenths", { 0.0f }, { 0.5f }, sixteenths, 0.75f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GrooveProfile profile;
        const float period = 144.0f;
        pushPattern (profile, period, 8, c.kick, c.snare, c.hat);
        GrooveProfile::Cycle cycle;
        ASSERT_TRUE (profile.fold (period, cycle));
        const float atTheBeat = BeatLevelEvidence::measure (cycle).onBeatShare;
        ASSERT_TRUE (profile.fold (period * c.wrongRatio, cycle));
        const float atTheWrongPeriod = BeatLevelEvidence::measure (cycle).onBeatShare;
        EXPECT_GT (atTheBeat, 0.9f);
        EXPECT_LT (atTheWrongPeriod, atTheBeat - 0.3f);
    }
}

TEST (TessarelBeatLevelJudge, AKickOnTheFastBeatsSixteenthsMakesAHalfTimeGrooveFast)
{
    // A snare on every other slow beat and hats on every fast beat: a slow groove with dense hats,
    // or a fast one in half time. A kick on the fast beats' sixteenths tells the fast one.
    BeatLevelEvidence halfTime;
    halfTime.slowBackbeat = 0.7f;
    halfTime.fastBackbeat = -0.2f;
    halfTime.offbeatShare = 0.5f;
    halfTime.fastPulse = 0.8f;
    constexpr float first = 0.15f, held = 0.5f;
    const float slowMs = 60000.0f / 71.0f;
    EXPECT_EQ (BeatLevelJudge::verdict (halfTime, slowMs, first, first), -1) << "the kick on the slow beats' grid";

    BeatLevelEvidence trap = halfTime;
    trap.kickSyncopation = 0.4f;
    EXPECT_EQ (BeatLevelJudge::verdict (trap, slowMs, held, first), 1) << "also against a slow level that has held";

    BeatLevelEvidence loose = halfTime;
    loose.kickSyncopation = 0.2f; // a kick slightly early or late, a bass note between the hits
    EXPECT_EQ (BeatLevelJudge::verdict (loose, slowMs, first, first), -1);
}

TEST (TessarelBeatLevelJudge, AnEvenFastPulseWithoutASlowBackbeatIsTheBeat)
{
    // Brushes or a ride at 140: the ride on every fast beat, the fast beats between the slow ones
    // as full as those, kick and snare scattered (a little more on the slow level by chance).
    BeatLevelEvidence brushes;
    brushes.slowBackbeat = 0.3f;
    brushes.fastBackbeat = 0.1f;
    brushes.offbeatShare = 0.8f;
    brushes.fastPulse = 0.9f;
    constexpr float first = 0.15f;
    const float slowMs = 60000.0f / 70.0f;
    EXPECT_EQ (BeatLevelJudge::verdict (brushes, slowMs, first, first), 1);

    BeatLevelEvidence scattered = brushes;
    scattered.fastPulse = 0.0f;
    EXPECT_EQ (BeatLevelJudge::verdict (scattered, slowMs, first, first), -1) << "no pulse: kick and snare decide";

    // A slow groove with sixteenth hats: the same even pulse under a clear slow backbeat.
    BeatLevelEvidence ballad = brushes;
    ballad.slowBackbeat = 1.0f;
    ballad.fastBackbeat = 0.0f;
    ballad.offbeatShare = 0.6f;
    EXPECT_EQ (BeatLevelJudge::verdict (ballad, slowMs, first, first), -1);
    EXPECT_LT (BeatLevelJudge::score (ballad, slowMs), BeatLevelJudge::score (brushes, slowMs));
}

TEST (TessarelBeatLevelJudge, DrumsDecideAPriorOnlyBreaksTiesAndAHeldLevelNeedsMore)
{
    BeatLevelEvidence slow, fast, tie, empty;
    slow.slowBackbeat = 1.2f;
    slow.fastBackbeat = 0.3f;
    slow.offbeatShare = 0.4f;
    fast.slowBackbeat = 0.1f;
    fast.fastBackbeat = 1.0f;
    fast.offbeatShare = 0.8f;
    tie.slowBackbeat = tie.fastBackbeat = 0.2f;
    tie.offbeatShare = 0.6f;
    empty = tie;
    empty.offbeatShare = 0.05f;

    constexpr float first = 0.15f, held = 0.5f;
    const float ballad = 60000.0f / 64.0f; // a slow beat of 64 BPM against 128
    EXPECT_EQ (BeatLevelJudge::verdict (slow, ballad, first, first), -1);
    EXPECT_EQ (BeatLevelJudge::verdict (fast, ballad, first, first), 1);
    EXPECT_EQ (BeatLevelJudge::verdict (empty, ballad, first, first), -1) << "nothing on the faster level's extra beats";
    EXPECT_EQ (BeatLevelJudge::verdict (tie, 60000.0f / 70.0f, first, first), 0) << "70 against 140: no tie-break needed";
    EXPECT_EQ (BeatLevelJudge::verdict (tie, 60000.0f / 60.0f, first, first), 1) << "60 against 120: the middle of the window wins";

    // Evidence that would make a first choice leaves a level that has held only when it is strong.
    BeatLevelEvidence leaning = fast;
    leaning.fastBackbeat = 0.45f;
    EXPECT_EQ (BeatLevelJudge::verdict (leaning, 60000.0f / 70.0f, first, first), 1);
    EXPECT_EQ (BeatLevelJudge::verdict (leaning, 60000.0f / 70.0f, held, first), 0);
    EXPECT_EQ (BeatLevelJudge::verdict (fast, 60000.0f / 70.0f, held, first), 1);
}
} // namespace
