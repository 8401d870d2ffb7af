// Value helpers shared by the effect blocks: clamping of settings that may come from files,
// commands or automation, with a defined outcome for NaN and infinity.
#pragma once

#include <cmath>

namespace effectsettings
{
    // Clamps x to lo..hi; NaN gives lo, so a value read from a damaged file cannot reach the audio.
    inline float clampOrLowest (float x, float lo, float hi) noexcept
    {
        if (std::isnan (x) || x < lo)
            return lo;

        return x > hi ? hi : x;
    }

    // The gain of a level in dB, as applied everywhere in the chain.
    inline float decibelsToGain (float dB) noexcept
    {
        return std::pow (10.0f, dB / 20.0f);
    }

    // Highest centre or corner frequency a second-order design may use at the given rate:
    // a design at or above Nyquist turns unstable.
    inline double highestDesignFrequency (double sampleRate) noexcept
    {
        return 0.45 * sampleRate;
    }
}
