// The decibel conversions of DynamicsMath.h over a short array at a time, four samples per SSE2
// instruction. Every lane does the very operations of the one-sample functions in the same order,
// so each value is bit for bit what levelDb, gainFromDb and fastGainFromDecibels give; lanes the
// fast path does not cover (levels near float overflow, gains far above full scale) are handed
// to the one-sample functions themselves.
#pragma once

#include "vocal/processor/dynamics/DynamicsMath.h"

#include <limits>

// The SSE2 paths; the plain loops beside them give the same values and are built where SSE2 is
// missing, or everywhere with VELTRANE_DYNAMICS_PLAIN_LOOPS defined (to check them on x86 too).
#if defined(__SSE2__) && ! defined(VELTRANE_DYNAMICS_PLAIN_LOOPS)
 #define VELTRANE_DYNAMICS_SSE2 1
 #include <emmintrin.h>
#else
 #define VELTRANE_DYNAMICS_SSE2 0
#endif

namespace dynamicsdsp
{
#if VELTRANE_DYNAMICS_SSE2
    namespace sse
    {
        inline __m128 select (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept
        {
            return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
        }

        // fastLog2, lane by lane.
        inline __m128 fastLog2 (__m128 x) noexcept
        {
            const auto bits = _mm_castps_si128 (x);
            auto exponent = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127)));
            auto m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                                     _mm_set1_epi32 (0x3f800000)));

            const auto high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
            m = select (high, _mm_mul_ps (m, _mm_set1_ps (0.5f)), m);
            exponent = select (high, _mm_add_ps (exponent, _mm_set1_ps (1.0f)), exponent);

            const auto one = _mm_set1_ps (1.0f);
            const auto s = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
            const auto s2 = _mm_mul_ps (s, s);
            auto p = _mm_set1_ps (1.0f / 9.0f);
            p = _mm_add_ps (_mm_mul_ps (p, s2), _mm_set1_ps (1.0f / 7.0f));
            p = _mm_add_ps (_mm_mul_ps (p, s2), _mm_set1_ps (1.0f / 5.0f));
            p = _mm_add_ps (_mm_mul_ps (p, s2), _mm_set1_ps (1.0f / 3.0f));
            p = _mm_add_ps (_mm_mul_ps (p, s2), one);
            return _mm_add_ps (exponent, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (2.0f * 1.44269504088896f), s), p));
        }

        // fastExp2, lane by lane (a NaN stays NaN, as there).
        inline __m128 fastExp2 (__m128 t) noexcept
        {
            // max/min with the constant first return t itself for a NaN t.
            t = _mm_min_ps (_mm_set1_ps (126.0f), _mm_max_ps (_mm_set1_ps (-126.0f), t));
            const auto half = select (_mm_cmpge_ps (t, _mm_setzero_ps()), _mm_set1_ps (0.5f), _mm_set1_ps (-0.5f));
            const auto whole = _mm_cvttps_epi32 (_mm_add_ps (t, half));
            const auto y = _mm_mul_ps (_mm_sub_ps (t, _mm_cvtepi32_ps (whole)), _mm_set1_ps (0.693147180559945f));

            auto p = _mm_set1_ps (1.0f / 40320.0f);
            p = _mm_add_ps (_mm_mul_ps (p, y), _mm_set1_ps (1.0f / 5040.0f));
            p = _mm_add_ps (_mm_mul_ps (p, y), _mm_set1_ps (1.0f / 720.0f));
            p = _mm_add_ps (_mm_mul_ps (p, y), _mm_set1_ps (1.0f / 120.0f));
            p = _mm_add_ps (_mm_mul_ps (p, y), _mm_set1_ps (1.0f / 24.0f));
            p = _mm_add_ps (_mm_mul_ps (p, y), _mm_set1_ps (1.0f / 6.0f));
            p = _mm_add_ps (_mm_mul_ps (p, y), _mm_set1_ps (0.5f));
            p = _mm_add_ps (_mm_mul_ps (p, y), _mm_set1_ps (1.0f));
            p = _mm_add_ps (_mm_mul_ps (p, y), _mm_set1_ps (1.0f));

            const auto scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (whole, _mm_set1_epi32 (127)), 23));
            return _mm_mul_ps (p, scale);
        }

        inline __m128 fastGainFromDecibels (__m128 dB) noexcept
        {
            return fastExp2 (_mm_mul_ps (dB, _mm_set1_ps (0.166096404744368f)));
        }

        template <typename Scalar>
        __m128 laneByLane (__m128 x, Scalar scalar) noexcept
        {
            alignas (16) float v[4];
            _mm_store_ps (v, x);

            for (auto& lane : v)
                lane = scalar (lane);

            return _mm_load_ps (v);
        }

        // x where it is finite, 0 where it is not.
        inline __m128 finiteOrZero (__m128 x) noexcept
        {
            const auto magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
            return _mm_and_ps (x, _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())));
        }

        // std::clamp (x, lo, hi): maxps and minps with the bound first keep a NaN x, as it does.
        inline __m128 clamp (__m128 x, __m128 lo, __m128 hi) noexcept
        {
            return _mm_min_ps (hi, _mm_max_ps (lo, x));
        }

        // levelDb, lane by lane.
        inline __m128 levelDb (__m128 x) noexcept
        {
            const auto sum = _mm_add_ps (x, _mm_set1_ps (1.0e-10f));
            const auto positive = _mm_cmpgt_ps (sum, _mm_setzero_ps());
            const auto huge = _mm_cmpnlt_ps (sum, _mm_set1_ps (1.0e38f));

            if (_mm_movemask_ps (_mm_and_ps (positive, huge)) != 0)
                return laneByLane (x, [] (float v) { return dynamicsdsp::levelDb (v); });

            const auto floor = _mm_set1_ps (-100.0f);
            const auto level = _mm_max_ps (_mm_mul_ps (_mm_set1_ps (6.02059991327962f), fastLog2 (sum)), floor);
            return select (positive, level, floor);
        }

        // gainFromDb, lane by lane.
        inline __m128 gainFromDb (__m128 dB) noexcept
        {
            const auto audible = _mm_cmpgt_ps (dB, _mm_set1_ps (-100.0f));
            const auto beyondFastRange = _mm_cmpnlt_ps (dB, _mm_set1_ps (700.0f));

            if (_mm_movemask_ps (_mm_and_ps (audible, beyondFastRange)) != 0)
                return laneByLane (dB, [] (float v) { return dynamicsdsp::gainFromDb (v); });

            return _mm_and_ps (audible, fastGainFromDecibels (dB));
        }
    }
#endif

    // out[i] = levelDb (in[i]); in and out may be the same array.
    inline void levelDbs (const float* in, float* out, int n) noexcept
    {
        int i = 0;
       #if VELTRANE_DYNAMICS_SSE2
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (out + i, sse::levelDb (_mm_loadu_ps (in + i)));
       #endif
        for (; i < n; ++i)
            out[i] = levelDb (in[i]);
    }

    // out[i] = gainFromDb (in[i]); in and out may be the same array.
    inline void gainsFromDb (const float* in, float* out, int n) noexcept
    {
        int i = 0;
       #if VELTRANE_DYNAMICS_SSE2
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (out + i, sse::gainFromDb (_mm_loadu_ps (in + i)));
       #endif
        for (; i < n; ++i)
            out[i] = gainFromDb (in[i]);
    }

    // out[i] = fastGainFromDecibels (in[i]); in and out may be the same array.
    inline void fastGainsFromDecibels (const float* in, float* out, int n) noexcept
    {
        int i = 0;
       #if VELTRANE_DYNAMICS_SSE2
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (out + i, sse::fastGainFromDecibels (_mm_loadu_ps (in + i)));
       #endif
        for (; i < n; ++i)
            out[i] = fastGainFromDecibels (in[i]);
    }

    // The largest |x| of the array, 0 for an empty one; NaN samples are passed over, as
    // std::max (peak, std::abs (x)) passes them.
    inline float peakOf (const float* x, int n) noexcept
    {
        float peak = 0.0f;
        int i = 0;
       #if VELTRANE_DYNAMICS_SSE2
        if (n >= 4)
        {
            const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            auto peaks = _mm_setzero_ps();

            // maxps keeps its second operand when the first is NaN.
            for (; i + 4 <= n; i += 4)
                peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), absMask), peaks);

            alignas (16) float lanes[4];
            _mm_store_ps (lanes, peaks);
            peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
        }
       #endif
        for (; i < n; ++i)
            peak = std::max (peak, std::abs (x[i]));

        return peak;
    }
}
