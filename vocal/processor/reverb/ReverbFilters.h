// The reverb's filter blocks: the three-band input equaliser, the Linkwitz-Riley crossover that
// splits the low and high bands, and the low band's shelf. Designs are allocation-free.
#pragma once

#include "ReverbBiquad.h"

#include <array>
#include <utility>

class ReverbInputEq
{
public:
    ReverbInputEq();

    /** Stores the rate and clears the filter states; the next setBand designs for it. */
    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    /** Redesigns one peaking band; an index above 2 or an unprepared rate does nothing. */
    void setBand (int index, float frequency, float gainDb, float q) noexcept;

    float process (float x) noexcept
    {
        for (auto& band : bands)
            x = band.processSample (x);
        return x;
    }

    /** For running several filters side by side: the bands in the order they process. */
    ReverbBiquad& getBand (int index) noexcept { return bands[(size_t) index]; }

private:
    std::array<ReverbBiquad, 3> bands;
    double sampleRate = 44100.0;
};

class ReverbCrossover
{
public:
    void prepare (double sampleRate, float frequency) noexcept;
    void setFrequency (double sampleRate, float frequency) noexcept;
    void reset() noexcept;

    /** (low, high) */
    std::pair<float, float> process (float x) noexcept
    {
        return { lp2.processSample (lp1.processSample (x)), hp2.processSample (hp1.processSample (x)) };
    }

    /** Stage 0 or 1 of either path, for running several filters side by side. */
    ReverbBiquad& getLowPass (int stage) noexcept { return stage == 0 ? lp1 : lp2; }
    ReverbBiquad& getHighPass (int stage) noexcept { return stage == 0 ? hp1 : hp2; }

private:
    ReverbBiquad lp1, lp2, hp1, hp2;
};

class LowShelf
{
public:
    /** Stores both and resets to a flat shelf. */
    void prepare (double newSampleRate, float newFrequency) noexcept;
    void setGain (float gainDb) noexcept;
    void reset() noexcept { filter.reset(); }

    float process (float x) noexcept { return filter.processSample (x); }
    ReverbBiquad& getFilter() noexcept { return filter; }

private:
    void design (float gainFactor) noexcept;

    ReverbBiquad filter;
    float frequency = 200.0f;
    double sampleRate = 44100.0;
};
