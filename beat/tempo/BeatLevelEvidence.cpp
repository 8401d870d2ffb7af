// The beat level's evidence in a profile of two slow beats (see BeatLevelEvidence.h).
#include "beat/tempo/BeatLevelEvidence.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int bins = GrooveProfile::numBins;
constexpr int perBeat = GrooveProfile::binsPerBeat;
constexpr int reach = 2;  // bins on either side of a position that still count as on it

using Band = std::array<float, bins>;
using Bands = std::array<Band, GrooveProfile::numBands>;

// Positions wrap around the cycle; they never lie more than a cycle outside it.
float at (const Band& values, int bin)
{
    if (bin < 0)
        bin += bins;
    else if (bin >= bins)
        bin -= bins;
    return values[(size_t) std::clamp (bin, 0, bins - 1)];
}

// Each bin's strongest rise within `reach` bins: an onset a bin early or late (the bands'
// filters answer at slightly different times) counts in full at a position.
Band reached (const Band& values)
{
    Band out {};
    for (int bin = 0; bin < bins; ++bin)
    {
        float best = 0.0f;
        for (int d = -reach; d <= reach; ++d)
            best = std::max (best, at (values, bin + d));
        out[(size_t) bin] = best;
    }
    return out;
}

float near (const Band& reachedValues, int bin)
{
    return at (reachedValues, bin);
}

float allBands (const Bands& bands, int bin)
{
    float sum = 0.0f;
    for (const auto& band : bands)
        sum += near (band, bin);
    return sum;
}

// Kick and snare alternating beat by beat at a level whose beats lie `spacing` bins apart: the
// snare's share on the beats of one parity less its share on the other's, plus the kick's share
// the other way round. A kick that agrees counts half (the snare is what marks the backbeat; a
// kick may play on every beat, or only on the first); a kick that disagrees counts in full, so
// that an accent heard alike in both bands (a louder first click) is no backbeat. Where the
// snare's beats differ among themselves (snare on one, kick on the other: a snare on every
// fourth beat, a half-time feel), it is no alternation at this level. A hit on every beat of one
// parity and none on the other gives 1 for each band.
float backbeat (const Bands& bands, int phase, int spacing)
{
    const int beats = bins / spacing;
    float snare[2 * GrooveProfile::beatsPerCycle] = {}, kick[2 * GrooveProfile::beatsPerCycle] = {};
    float snareSum = 1.0e-6f, kickSum = 1.0e-6f;
    for (int k = 0; k < beats; ++k)
    {
        snare[k] = near (bands[GrooveProfile::snare], phase + k * spacing);
        kick[k] = near (bands[GrooveProfile::kick], phase + k * spacing);
        snareSum += snare[k];
        kickSum += kick[k];
    }
    float best = -2.0f;
    for (int p = 0; p < 2; ++p)
    {
        float snareOn = 0.0f, snareOff = 0.0f, kickOn = 0.0f, kickOff = 0.0f;
        float leastDifference = 1.0e9f, mostDifference = -1.0e9f;
        for (int k = 0; k < beats; ++k)
        {
            if (k % 2 == p)
            {
                kickOn += kick[k];
                snareOff += snare[k];
                continue;
            }
            snareOn += snare[k];
            kickOff += kick[k];
            const float difference = snare[k] / snareSum - kick[k] / kickSum;
            leastDifference = std::min (leastDifference, difference);
            mostDifference = std::max (mostDifference, difference);
        }
        const float snareContrast = (snareOn - snareOff) / snareSum;
        const float kickContrast = (kickOn - kickOff) / kickSum;
        const float uneven = 0.5f * (mostDifference - leastDifference);
        best = std::max (best, snareContrast + (kickContrast >= 0.0f ? 0.5f : 1.0f) * kickContrast - uneven);
    }
    return best;
}
} // namespace

BeatLevelEvidence BeatLevelEvidence::measure (const GrooveProfile::Cycle& cycle)
{
    BeatLevelEvidence e;

    // Each band above its floor (its median): what rises in every bin (a sustained sound, noise)
    // says nothing about where the drums fall.
    Bands bands = cycle.bands;
    for (auto& band : bands)
    {
        Band sorted = band;
        std::nth_element (sorted.begin(), sorted.begin() + bins / 2, sorted.end());
        const float floor = sorted[(size_t) bins / 2];
        for (auto& v : band)
            v = std::max (0.0f, v - floor);
    }

    // Kick and snare on the beats of the cycle against all of theirs, the beats placed where the
    // most of them falls: at a wrong period the drums of successive cycles fall apart.
    {
        const auto& kick = bands[GrooveProfile::kick];
        const auto& snare = bands[GrooveProfile::snare];
        float total = 0.0f;
        for (int k = 0; k < bins; ++k)
            total += kick[(size_t) k] + snare[(size_t) k];
        float mostOnBeats = 0.0f;
        for (int phase = 0; phase < perBeat; ++phase)
        {
            float onBeats = 0.0f;
            for (int beat = 0; beat < GrooveProfile::beatsPerCycle; ++beat)
                for (int d = -reach; d <= reach; ++d)
                    onBeats += at (kick, phase + beat * perBeat + d) + at (snare, phase + beat * perBeat + d);
            mostOnBeats = std::max (mostOnBeats, onBeats);
        }
        e.onBeatShare = total > 1.0e-6f ? mostOnBeats / total : 0.0f;
    }

    // From here on, each bin holds the strongest rise near it.
    for (auto& band : bands)
        band = reached (band);

    // The beats: first the fast level's, where kick and snare gather most (the hats' many
    // subdivisions would pull them anywhere), then of its two halves the one with more kick and
    // snare as the slow level's.
    auto drums = [&bands] (int bin)
    {
        return near (bands[GrooveProfile::kick], bin) + near (bands[GrooveProfile::snare], bin);
    };
    constexpr int fastBeats = 2 * GrooveProfile::beatsPerCycle;
    constexpr int fastSpacing = perBeat / 2;
    float bestEnergy = -1.0f;
    int fastPhase = 0;
    for (int phase = 0; phase < fastSpacing; ++phase)
    {
        float energy = 0.0f;
        for (int k = 0; k < fastBeats; ++k)
            energy += drums (phase + k * fastSpacing);
        if (energy > bestEnergy)
        {
            bestEnergy = energy;
            fastPhase = phase;
        }
    }
    e.drumSalience = bestEnergy / (2.0f * fastBeats);
    float halves[2] = {};
    for (int k = 0; k < fastBeats; ++k)
        halves[k % 2] += drums (fastPhase + k * fastSpacing);
    e.beatPhase = fastPhase + (halves[1] > halves[0] ? fastSpacing : 0);

    e.slowBackbeat = backbeat (bands, e.beatPhase, perBeat);
    e.fastBackbeat = backbeat (bands, e.beatPhase, perBeat / 2);

    float beats = 0.0f, offbeats = 0.0f;
    for (int k = 0; k < GrooveProfile::beatsPerCycle; ++k)
    {
        beats += allBands (bands, e.beatPhase + k * perBeat);
        offbeats += allBands (bands, e.beatPhase + k * perBeat + perBeat / 2);
    }
    e.offbeatShare = beats > 0.0f ? offbeats / beats : 0.0f;

    // The hats' or ride's pulse at the fast level: a hit on each fast beat, the weakest as strong
    // as the others, is a pulse at that level (a ride's quarter notes, eighth-note hats of a
    // fast groove); ghosted or missing hits on the slow beats' half-beats are none.
    float weakest = 1.0e9f, sum = 0.0f;
    for (int k = 0; k < fastBeats; ++k)
    {
        const float hit = near (bands[GrooveProfile::hat], e.beatPhase + k * fastSpacing);
        weakest = std::min (weakest, hit);
        sum += hit;
    }
    e.fastPulse = sum > 1.0e-6f ? std::min (1.0f, weakest * fastBeats / sum) : 0.0f;

    // The kick on the fast beats' sixteenths (the slow beats' thirty-seconds): a syncopation
    // common in a fast groove, rare in a slow one, whose kick keeps to the slow beats' eighths
    // and sixteenths.
    constexpr int fastSixteenth = perBeat / 8;
    float onSixteenths = 0.0f, onEighths = 0.0f;
    for (int k = 0; k < bins / fastSixteenth; ++k)
    {
        const float hit = near (bands[GrooveProfile::kick], e.beatPhase + k * fastSixteenth);
        auto& strongest = k % 2 == 1 ? onSixteenths : onEighths;
        strongest = std::max (strongest, hit);
    }
    e.kickSyncopation = onEighths > 0.0f ? std::min (1.0f, onSixteenths / onEighths) : 0.0f;

    return e;
}
