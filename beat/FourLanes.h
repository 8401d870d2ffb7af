// Four floats worked on together: one SSE register where the target has SSE2, four plain floats
// otherwise. Lane by lane the arithmetic is the same single-precision IEEE arithmetic as scalar
// code, so a recursion run in lanes gives bit for bit what it gives one value at a time.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cstring>
#endif

#if defined(__SSE2__)
struct FourLanes
{
    __m128 v;

    /** Per lane: take the first value (true) or keep the second. */
    struct Mask
    {
        __m128 bits;
        static Mask of (bool low, bool high) noexcept
        {
            const int l = low ? -1 : 0, h = high ? -1 : 0;
            return { _mm_castsi128_ps (_mm_set_epi32 (h, h, l, l)) };
        }
    };

    static FourLanes zero() noexcept { return { _mm_setzero_ps() }; }
    static FourLanes both (float value) noexcept { return { _mm_set1_ps (value) }; }
    static FourLanes of (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    /** Four floats from 16-byte aligned memory. */
    static FourLanes load (const float* p) noexcept { return { _mm_load_ps (p) }; }
    /** Two floats into lanes 0 and 1; lanes 2 and 3 are zero. */
    static FourLanes loadLow (const float* p) noexcept
    {
        return { _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))) };
    }
    /** Lanes 0 and 1 of `low`, then lanes 0 and 1 of `high`. */
    static FourLanes lowHalves (FourLanes low, FourLanes high) noexcept { return { _mm_movelh_ps (low.v, high.v) }; }
    static FourLanes select (Mask mask, FourLanes taken, FourLanes kept) noexcept
    {
        return { _mm_or_ps (_mm_and_ps (mask.bits, taken.v), _mm_andnot_ps (mask.bits, kept.v)) };
    }
    /** Per lane: a < b. */
    static Mask less (FourLanes a, FourLanes b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
    /** Per lane: a != b. */
    static Mask notEqual (FourLanes a, FourLanes b) noexcept { return { _mm_cmpneq_ps (a.v, b.v) }; }
    static bool none (Mask mask) noexcept { return _mm_movemask_ps (mask.bits) == 0; }
    /** Lanes 0 and 1 of a and b alternately: a0 b0 a1 b1. */
    static FourLanes interleaveLow (FourLanes a, FourLanes b) noexcept { return { _mm_unpacklo_ps (a.v, b.v) }; }
    /** Lanes 2 and 3 of a and b alternately: a2 b2 a3 b3. */
    static FourLanes interleaveHigh (FourLanes a, FourLanes b) noexcept { return { _mm_unpackhi_ps (a.v, b.v) }; }
    /** Four rows become four columns. */
    static void transpose (FourLanes& a, FourLanes& b, FourLanes& c, FourLanes& d) noexcept
    {
        _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v);
    }

    void store (float* p) const noexcept { _mm_store_ps (p, v); }
    void storeLow (float* p) const noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }
    void storeHigh (float* p) const noexcept { _mm_storeh_pi (reinterpret_cast<__m64*> (p), v); }
    /** Lanes 2 and 3 moved down to 0 and 1. */
    FourLanes highToLow() const noexcept { return { _mm_movehl_ps (v, v) }; }
    float lane (int index) const noexcept
    {
        alignas (16) float values[4];
        _mm_store_ps (values, v);
        return values[index];
    }

    /** Each lane unchanged where finite, zero where NaN or infinite (x - x is 0 only then). */
    FourLanes finiteOrZero() const noexcept
    {
        return { _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), _mm_setzero_ps())) };
    }

    friend FourLanes operator+ (FourLanes a, FourLanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend FourLanes operator- (FourLanes a, FourLanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend FourLanes operator* (FourLanes a, FourLanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
};
#else
struct FourLanes
{
    float v[4];

    struct Mask
    {
        bool lanes[4];
        static Mask of (bool low, bool high) noexcept { return { { low, low, high, high } }; }
    };

    static FourLanes zero() noexcept { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
    static FourLanes both (float value) noexcept { return { { value, value, value, value } }; }
    static FourLanes of (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    static FourLanes load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    static FourLanes loadLow (const float* p) noexcept { return { { p[0], p[1], 0.0f, 0.0f } }; }
    static FourLanes lowHalves (FourLanes low, FourLanes high) noexcept
    {
        return { { low.v[0], low.v[1], high.v[0], high.v[1] } };
    }
    static FourLanes select (Mask mask, FourLanes taken, FourLanes kept) noexcept
    {
        FourLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = mask.lanes[i] ? taken.v[i] : kept.v[i];
        return r;
    }
    static Mask less (FourLanes a, FourLanes b) noexcept
    {
        return { { a.v[0] < b.v[0], a.v[1] < b.v[1], a.v[2] < b.v[2], a.v[3] < b.v[3] } };
    }
    static Mask notEqual (FourLanes a, FourLanes b) noexcept
    {
        return { { a.v[0] != b.v[0], a.v[1] != b.v[1], a.v[2] != b.v[2], a.v[3] != b.v[3] } };
    }
    static bool none (Mask mask) noexcept
    {
        return ! (mask.lanes[0] || mask.lanes[1] || mask.lanes[2] || mask.lanes[3]);
    }
    static FourLanes interleaveLow (FourLanes a, FourLanes b) noexcept { return { { a.v[0], b.v[0], a.v[1], b.v[1] } }; }
    static FourLanes interleaveHigh (FourLanes a, FourLanes b) noexcept { return { { a.v[2], b.v[2], a.v[3], b.v[3] } }; }
    static void transpose (FourLanes& a, FourLanes& b, FourLanes& c, FourLanes& d) noexcept
    {
        FourLanes* rows[4] = { &a, &b, &c, &d };
        float m[4][4];
        for (int r = 0; r < 4; ++r)
            for (int c2 = 0; c2 < 4; ++c2)
                m[r][c2] = rows[r]->v[c2];
        for (int r = 0; r < 4; ++r)
            for (int c2 = 0; c2 < 4; ++c2)
                rows[r]->v[c2] = m[c2][r];
    }

    void store (float* p) const noexcept { std::memcpy (p, v, sizeof (v)); }
    void storeLow (float* p) const noexcept
    {
        p[0] = v[0];
        p[1] = v[1];
    }
    void storeHigh (float* p) const noexcept
    {
        p[0] = v[2];
        p[1] = v[3];
    }
    FourLanes highToLow() const noexcept { return { { v[2], v[3], v[2], v[3] } }; }
    float lane (int index) const noexcept { return v[index]; }

    FourLanes finiteOrZero() const noexcept
    {
        FourLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = v[i] - v[i] == 0.0f ? v[i] : 0.0f;
        return r;
    }

    friend FourLanes operator+ (FourLanes a, FourLanes b) noexcept
    {
        return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
    }
    friend FourLanes operator- (FourLanes a, FourLanes b) noexcept
    {
        return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } };
    }
    friend FourLanes operator* (FourLanes a, FourLanes b) noexcept
    {
        return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
    }
};
#endif
