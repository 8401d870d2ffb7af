// Four floats in one register, and the few lane-wise helpers the reverb's block loops share.
// GCC's vector types: plain SSE2 on x86-64, plain code elsewhere; every lane does exactly the
// arithmetic a single float would.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

namespace reverblanes
{
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int __attribute__ ((vector_size (16)));

inline Float4 load (const float* p) noexcept
{
    Float4 x;
    std::memcpy (&x, p, sizeof (x));
    return x;
}

inline void store (float* p, Float4 x) noexcept
{
    std::memcpy (p, &x, sizeof (x));
}

inline Float4 broadcast (float x) noexcept
{
    return Float4 { x, x, x, x };
}

/** |x| as a bit mask, without the compare-and-select a negation would need. */
inline Float4 magnitude (Float4 x) noexcept
{
    return (Float4) ((Int4) x & 0x7fffffff);
}

/** x where it is finite, 0 where it is infinite or NaN, lane by lane. */
inline Float4 finiteOrZero (Float4 x) noexcept
{
    return (Float4) ((Int4) x & (magnitude (x) <= std::numeric_limits<float>::max()));
}

inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

inline bool allFinite (Float4 x) noexcept
{
    const auto finite = magnitude (x) <= std::numeric_limits<float>::max();
   #if defined(__SSE2__)
    return _mm_movemask_ps ((__m128) finite) == 0xf;
   #else
    return (finite[0] & finite[1] & finite[2] & finite[3]) != 0;
   #endif
}

/** Copies a short run (a stretch at most) inline: a library call costs more than the copy. The
    two runs must not overlap. */
inline void copyShort (const float* source, int count, float* destination) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        store (destination + i, load (source + i));
    for (; i < count; ++i)
        destination[i] = source[i];
}

/** Turns four rows of four into four columns: afterwards a holds the first of each row. */
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
   #if defined(__SSE2__)
    __m128 w = a, x = b, y = c, z = d;
    _MM_TRANSPOSE4_PS (w, x, y, z);
    a = w; b = x; c = y; d = z;
   #else
    const Float4 rows[4] = { a, b, c, d };
    for (int k = 0; k < 4; ++k)
    {
        a[k] = rows[k][0];
        b[k] = rows[k][1];
        c[k] = rows[k][2];
        d[k] = rows[k][3];
    }
   #endif
}
} // namespace reverblanes
