// A second-order filter (transposed direct form II) whose coefficients are plain values, so that
// the reverb can redesign it on the audio thread without allocating.
#pragma once

#include "ReverbLanes.h"

#include <array>
#include <cmath>

class ReverbBiquad
{
public:
    /** Takes { b0, b1, b2, a0, a1, a2 } as the framework's coefficient makers return them. */
    void setCoefficients (const std::array<float, 6>& c) noexcept
    {
        const auto a0 = c[3];
        b0 = c[0] / a0;
        b1 = c[1] / a0;
        b2 = c[2] / a0;
        a1 = c[4] / a0;
        a2 = c[5] / a0;
    }

    void setPassThrough() noexcept
    {
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    float processSample (float x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

private:
    friend struct ReverbBiquadLanes;

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

/** Four independent biquads run side by side, one per lane of a register. Each lane does
    exactly the arithmetic of ReverbBiquad::processSample, so the result is the same to the bit.
    The lanes keep their own states; they take their coefficients from ReverbBiquad designs. An
    empty lane (nullptr) stays silent. */
struct ReverbBiquadLanes
{
    using Float4 = reverblanes::Float4;

    void takeCoefficients (const std::array<const ReverbBiquad*, 4>& filters) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            const auto* f = filters[(size_t) k];
            b0[k] = f != nullptr ? f->b0 : 0.0f;
            b1[k] = f != nullptr ? f->b1 : 0.0f;
            b2[k] = f != nullptr ? f->b2 : 0.0f;
            a1[k] = f != nullptr ? f->a1 : 0.0f;
            a2[k] = f != nullptr ? f->a2 : 0.0f;
        }
    }

    void reset() noexcept { s1 = s2 = Float4 {}; }

    Float4 process (Float4 x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    Float4 b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};
};

/** 10^(dB / 20), with everything at or below -100 dB as silence. */
inline float reverbDecibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}
