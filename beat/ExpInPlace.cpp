// e^x for a run of floats (see ExpInPlace.h).
#include "beat/ExpInPlace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>

void expInPlace (float* values, int count) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // x = n ln2 + r with |r| <= ln2 / 2 (ln2 split in two so n ln2 is exact), e^r by its Taylor
    // series to the 12th power (the remainder is below 2e-16), and 2^n put straight into the
    // exponent bits.
    const __m128d invLn2 = _mm_set1_pd (1.4426950408889634);
    const __m128d ln2High = _mm_set1_pd (6.93147180369123816490e-01);
    const __m128d ln2Low = _mm_set1_pd (1.90821492927058770002e-10);
    static constexpr double taylor[] = { 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
                                         1.0 / 40320.0,     1.0 / 5040.0,     1.0 / 720.0,     1.0 / 120.0,
                                         1.0 / 24.0,        1.0 / 6.0,        0.5,             1.0,
                                         1.0 };
    for (; i + 1 < count; i += 2)
    {
        const __m128d x = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (values + i))));
        const __m128i n = _mm_cvtpd_epi32 (_mm_mul_pd (x, invLn2)); // rounded to nearest
        const __m128d nd = _mm_cvtepi32_pd (n);
        const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (nd, ln2High)), _mm_mul_pd (nd, ln2Low));

        __m128d p = _mm_set1_pd (taylor[0]);
        for (int k = 1; k < 13; ++k)
            p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (taylor[k]));

        const __m128i biased = _mm_add_epi32 (n, _mm_set1_epi32 (1023));
        const __m128i scaleBits = _mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52);
        const __m128d result = _mm_mul_pd (p, _mm_castsi128_pd (scaleBits));
        _mm_store_sd (reinterpret_cast<double*> (values + i), _mm_castps_pd (_mm_cvtpd_ps (result)));
    }
#endif
    for (; i < count; ++i)
        values[i] = (float) std::exp ((double) values[i]);
}
