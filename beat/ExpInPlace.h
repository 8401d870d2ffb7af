// e^x for a run of floats, in double precision two per register where the target has SSE2. The
// double result is accurate to a few units of its last place, so rounded to float it is the
// correctly rounded e^x: the value the maths library's expf gives (save, at most, an input
// within a hair of a rounding boundary, about one in a hundred million).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cmath>

/** values[i] = e^values[i] for |values[i]| < 80. */
void expInPlace (float* values, int count) noexcept;

namespace expdetail
{
constexpr int tableBits = 5;
constexpr int tableSize = 1 << tableBits;

// 2^(j / 32) for j = 0 .. 31.
inline const std::array<double, tableSize> powersOfTwo = []
{
    std::array<double, tableSize> table {};
    for (int j = 0; j < tableSize; ++j)
        table[(size_t) j] = std::exp2 ((double) j / tableSize);
    return table;
}();

#if defined(__SSE2__)
// x = (32 n + j) ln2 / 32 + r with |r| <= ln2 / 64 (ln2 / 32 split in two so k ln2 / 32 is
// exact), so e^x = 2^n 2^(j / 32) e^r, and e^r by its Taylor series to the sixth power (the
// remainder is below 3e-18). The short dependency chains let several pairs run at once.
inline __m128d expOfPair (__m128d x) noexcept
{
    const __m128d toSteps = _mm_set1_pd (tableSize * 1.4426950408889634);
    const __m128d stepHigh = _mm_set1_pd (6.93147180369123816490e-01 / tableSize);
    const __m128d stepLow = _mm_set1_pd (1.90821492927058770002e-10 / tableSize);

    const __m128i k = _mm_cvtpd_epi32 (_mm_mul_pd (x, toSteps)); // rounded to nearest
    const __m128d kd = _mm_cvtepi32_pd (k);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (kd, stepHigh)), _mm_mul_pd (kd, stepLow));

    // 1 + r + r^2 (1/2 + r/6) + r^4 (1/24 + r/120 + r^2/720)
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d low = _mm_add_pd (_mm_set1_pd (1.0), r);
    const __m128d mid = _mm_add_pd (_mm_set1_pd (0.5), _mm_mul_pd (r, _mm_set1_pd (1.0 / 6.0)));
    const __m128d high = _mm_add_pd (_mm_add_pd (_mm_set1_pd (1.0 / 24.0), _mm_mul_pd (r, _mm_set1_pd (1.0 / 120.0))),
                                     _mm_mul_pd (r2, _mm_set1_pd (1.0 / 720.0)));
    const __m128d p = _mm_add_pd (low, _mm_mul_pd (r2, _mm_add_pd (mid, _mm_mul_pd (r2, high))));

    const int k0 = _mm_cvtsi128_si32 (k);
    const int k1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (k, 1));
    const __m128d fraction = _mm_set_pd (powersOfTwo[(size_t) (k1 & (tableSize - 1))],
                                         powersOfTwo[(size_t) (k0 & (tableSize - 1))]);
    const __m128i biased = _mm_add_epi32 (_mm_srai_epi32 (k, tableBits), _mm_set1_epi32 (1023));
    const __m128i scaleBits = _mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52);
    return _mm_mul_pd (_mm_mul_pd (p, fraction), _mm_castsi128_pd (scaleBits));
}
#endif
} // namespace expdetail

/** e^x of four floats in place, inline so that a loop can interleave it with other work. */
inline void expOfFour (float* values) noexcept
{
#if defined(__SSE2__)
    const __m128 x = _mm_loadu_ps (values);
    const __m128d low = expdetail::expOfPair (_mm_cvtps_pd (x));
    const __m128d high = expdetail::expOfPair (_mm_cvtps_pd (_mm_movehl_ps (x, x)));
    _mm_storeu_ps (values, _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high)));
#else
    for (int i = 0; i < 4; ++i)
        values[i] = (float) std::exp ((double) values[i]);
#endif
}
