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

float at (const Band& values, int bin)
{
    return values[(size_t) (((bin % bins) + bins) % bins)];
}

// The strongest rise near a position: an onset a bin early or late (the bands' filters answer
// at slightly different times) counts in full.
float near (const Band& values, int bin)
{
    float best = 0.0f;
    for (int d = -reach; d <= reach; ++d)
        best = std::max (best, at (values, bin + d));
    return best;
}

float allBands (const Bands& bands, int bin)
{
    float sum = 0.0f;
    for (const auto& band : bands)
        sum += near (band, bin);
    return sum;
}

// Kick and snare alternating beat by beat at a level whose beats lie `spacing` bins apart: the
// snare's share on one parity of the beats less its share on the other, plus the kick's the other
// way round, for the better parity. A kick that agrees counts half (the snare is what marks the
// backbeat; a kick may play on every beat); a kick that disagrees counts in full, so that an
// accent heard alike in both bands (a louder first click) is no backbeat.
float backbeat (const Bands& bands, int phase, int spacing)
{
    const int beats = bins / spacing;
    float snare[2] = {}, kick[2] = {};
    for (int k = 0; k < beats; ++k)
    {
        snare[k % 2] += near (bands[GrooveProfile::snare], phase + k * spacing);
        kick[k % 2] += near (bands[GrooveProfile::kick], phase + k * spacing);
    }
    const float snareSum = snare[0] + snare[1] + 1.0e-6f;
    const float kickSum = kick[0] + kick[1] + 1.0e-6f;
    float best = -2.0f;
    for (int p = 0; p < 2; ++p)
    {
        const float snareContrast = (snare[1 - p] - snare[p]) / snareSum;
        const float kickContrast = (kick[p] - kick[1 - p]) / kickSum;
        best = std::max (best, snareContrast + (kickContrast >= 0.0f ? 0.5f : 1.0f) * kickContrast);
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

    return e;
}
