// Left and right sample of one frame held together, so a recursion both channels run with the
// same coefficients (a filter, a smoother) costs one instruction per step for the two. Lane by
// lane the arithmetic is the same single-precision IEEE arithmetic as scalar code, so results
// are bit for bit those of running each channel alone.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
struct StereoPair
{
    __m128 v; // lanes 0 and 1 carry left and right; 2 and 3 are unused

    static StereoPair of (float left, float right) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)) }; }
    static StereoPair both (float value) noexcept { return { _mm_set1_ps (value) }; }
    /** Two consecutive floats: left, right. */
    static StereoPair loadInterleaved (const float* frame) noexcept
    {
        return { _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (frame))) };
    }

    void storeInterleaved (float* frame) const noexcept { _mm_store_sd (reinterpret_cast<double*> (frame), _mm_castps_pd (v)); }

    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

    /** Each lane unchanged where finite, zero where NaN or infinite (x - x is 0 only then). */
    StereoPair finiteOrZero() const noexcept
    {
        return { _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), _mm_setzero_ps())) };
    }

    friend StereoPair operator+ (StereoPair a, StereoPair b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend StereoPair operator- (StereoPair a, StereoPair b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend StereoPair operator* (StereoPair a, StereoPair b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
};
#else
struct StereoPair
{
    float l, r;

    static StereoPair of (float left, float right) noexcept { return { left, right }; }
    static StereoPair both (float value) noexcept { return { value, value }; }
    static StereoPair loadInterleaved (const float* frame) noexcept { return { frame[0], frame[1] }; }

    void storeInterleaved (float* frame) const noexcept
    {
        frame[0] = l;
        frame[1] = r;
    }

    float left() const noexcept { return l; }
    float right() const noexcept { return r; }

    StereoPair finiteOrZero() const noexcept
    {
        return { l - l == 0.0f ? l : 0.0f, r - r == 0.0f ? r : 0.0f };
    }

    friend StereoPair operator+ (StereoPair a, StereoPair b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend StereoPair operator- (StereoPair a, StereoPair b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend StereoPair operator* (StereoPair a, StereoPair b) noexcept { return { a.l * b.l, a.r * b.r }; }
};
#endif
