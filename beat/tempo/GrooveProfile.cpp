// The profile of where the drums fall within the beat (see GrooveProfile.h).
#include "beat/tempo/GrooveProfile.h"

#include <algorithm>
#include <cmath>

void GrooveProfile::reset()
{
    for (auto& band : history)
        band.fill (0.0f);
    write = 0;
    pushed = 0;
}

void GrooveProfile::push (float kickRise, float snareRise, float hatRise)
{
    const auto w = (size_t) write;
    history[kick][w] = kickRise;
    history[snare][w] = snareRise;
    history[hat][w] = hatRise;
    write = (write + 1) % historySize;
    ++pushed;
}

bool GrooveProfile::fold (float beatPeriod, Cycle& out) const
{
    const double cycleHops = (double) beatPeriod * beatsPerCycle;
    const auto available = (int) std::min<int64_t> (pushed, historySize);
    if (! (cycleHops >= (double) numBins) || (double) available < minCycles * cycleHops)
        return false;

    // Whole cycles only, so that every bin is visited as often as every other.
    const int cycles = (int) std::floor ((double) available / cycleHops);
    const int length = (int) std::floor (cycles * cycleHops);
    const int64_t first = pushed - length;

    std::array<std::array<float, numBins>, numBands> sums {};
    std::array<int, numBins> counts {};
    // The bin of each hop from its absolute hop index, so that one position in the cycle stays
    // in one bin from one fold to the next.
    double position = std::fmod ((double) first, cycleHops) / cycleHops * numBins;
    const double step = numBins / cycleHops;
    int index = (int) (((int64_t) write - length + (int64_t) historySize * 2) % historySize);
    for (int i = 0; i < length; ++i)
    {
        const int bin = std::min (numBins - 1, (int) position);
        for (int b = 0; b < numBands; ++b)
            sums[(size_t) b][(size_t) bin] += history[(size_t) b][(size_t) index];
        ++counts[(size_t) bin];
        position += step;
        if (position >= numBins)
            position -= numBins;
        if (++index == historySize)
            index = 0;
    }

    for (int b = 0; b < numBands; ++b)
    {
        auto& bins = out.bands[(size_t) b];
        double total = 0.0;
        for (int k = 0; k < numBins; ++k)
        {
            bins[(size_t) k] = counts[(size_t) k] > 0 ? sums[(size_t) b][(size_t) k] / (float) counts[(size_t) k] : 0.0f;
            total += bins[(size_t) k];
        }
        const double mean = total / numBins;
        const float scale = mean > 1.0e-12 ? (float) (1.0 / mean) : 0.0f;
        for (auto& v : bins)
            v *= scale;
    }
    return true;
}
