// Decibel conversions for per-sample loops: log2 and exp2 from the float's exponent bits and a
// short polynomial, without the maths library's calls. Both stay within 2e-7 of the exact value
// (relative), far below 0.001 dB, and keep every float the library functions would give within
// a few units in the last place.
#pragma once

#include <cstdint>
#include <cstring>

namespace dynamicsdsp
{
    // log2 of a positive, finite, normal x.
    inline float fastLog2 (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        auto exponent = (float) ((int) (bits >> 23) - 127);
        bits = (bits & 0x007fffffu) | 0x3f800000u;
        float m;
        std::memcpy (&m, &bits, sizeof (m));

        // m in [sqrt 0.5, sqrt 2), so that s below stays under 0.172.
        if (m > 1.41421356f)
        {
            m *= 0.5f;
            exponent += 1.0f;
        }

        // ln m = 2 atanh s = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1).
        const auto s = (m - 1.0f) / (m + 1.0f);
        const auto s2 = s * s;
        auto p = 1.0f / 9.0f;
        p = p * s2 + 1.0f / 7.0f;
        p = p * s2 + 1.0f / 5.0f;
        p = p * s2 + 1.0f / 3.0f;
        p = p * s2 + 1.0f;
        return exponent + (2.0f * 1.44269504088896f) * s * p;
    }

    // 2^t for t in [-126, 126] (clamped there).
    inline float fastExp2 (float t) noexcept
    {
        t = t < -126.0f ? -126.0f : (t > 126.0f ? 126.0f : t);
        const auto whole = (int) (t + (t >= 0.0f ? 0.5f : -0.5f));
        const auto y = (t - (float) whole) * 0.693147180559945f;   // |y| <= ln 2 / 2

        auto p = 1.0f / 40320.0f;
        p = p * y + 1.0f / 5040.0f;
        p = p * y + 1.0f / 720.0f;
        p = p * y + 1.0f / 120.0f;
        p = p * y + 1.0f / 24.0f;
        p = p * y + 1.0f / 6.0f;
        p = p * y + 0.5f;
        p = p * y + 1.0f;
        p = p * y + 1.0f;

        const auto bits = (std::uint32_t) (whole + 127) << 23;
        float scale;
        std::memcpy (&scale, &bits, sizeof (scale));
        return p * scale;
    }

    // 20 log10 x for a positive, finite, normal x.
    inline float fastDecibels (float x) noexcept
    {
        return 6.02059991327962f * fastLog2 (x);
    }

    // 10^(dB / 20), dB within +-750.
    inline float fastGainFromDecibels (float dB) noexcept
    {
        return fastExp2 (dB * 0.166096404744368f);
    }
}
