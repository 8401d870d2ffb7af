// Level, gain and filter-design helpers shared by the dynamics and equaliser blocks.
#pragma once

#include "vocal/processor/dynamics/FastDecibels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace dynamicsdsp
{
    // Lowest sample rate the blocks accept; below it every block stays unprepared and passes audio.
    constexpr double minimumSampleRate = 1000.0;

    inline bool isUsableSampleRate (double sampleRate) noexcept
    {
        return std::isfinite (sampleRate) && sampleRate >= minimumSampleRate;
    }

    // 20·log10(x + 1e-10) with a floor of -100 dB; a sum that is not positive (or NaN) gives the floor.
    inline float levelDb (float x) noexcept
    {
        const float sum = x + 1.0e-10f;

        if (! (sum > 0.0f))
            return -100.0f;

        return std::max (-100.0f, sum < 1.0e38f ? fastDecibels (sum) : 20.0f * std::log10 (sum));
    }

    // 10^(dB/20), or silence at and below -100 dB.
    inline float gainFromDb (float dB) noexcept
    {
        return dB > -100.0f ? (dB < 700.0f ? fastGainFromDecibels (dB) : std::pow (10.0f, dB / 20.0f)) : 0.0f;
    }

    // Audio thread: takes a request flag another thread set. The plain load first keeps the locked
    // exchange out of the blocks where nothing was asked.
    inline bool takeRequest (std::atomic<bool>& flag) noexcept
    {
        return flag.load (std::memory_order_relaxed) && flag.exchange (false);
    }

    // x limited to lo..hi; a NaN or infinite x gives the fallback, so a damaged preset cannot reach
    // the audio as a non-finite coefficient.
    inline float clampFinite (float x, float lo, float hi, float fallback) noexcept
    {
        if (! std::isfinite (x))
            return fallback;

        return std::min (hi, std::max (lo, x));
    }

    inline float finiteOr (float x, float fallback) noexcept
    {
        return std::isfinite (x) ? x : fallback;
    }

    // Highest frequency any section of these blocks is designed at: safely below Nyquist at every
    // sample rate, and above 20 kHz at 44.1 kHz so the audible settings are designed as written.
    inline float highestDesignFrequency (double sampleRate) noexcept
    {
        return static_cast<float> (0.475 * sampleRate);
    }

    inline float designFrequency (float hz, double sampleRate) noexcept
    {
        return std::min (std::max (hz, 1.0f), highestDesignFrequency (sampleRate));
    }
}
