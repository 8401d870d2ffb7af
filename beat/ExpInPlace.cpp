// e^x for a run of floats (see ExpInPlace.h).
#include "beat/ExpInPlace.h"

void expInPlace (float* values, int count) noexcept
{
    int i = 0;
    // Groups of four go first: for a count of 7, this loop covers values 0 to 3, the pair loop
    // covers 4 and 5, and the last loop covers 6.
    for (; i + 3 < count; i += 4)
        expOfFour (values + i);
#if defined(__SSE2__)
    for (; i + 1 < count; i += 2)
    {
        // Both floats are loaded as one 64-bit value and widened to doubles, so only values i and
        // i + 1 are read and written.
        const __m128d x = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (values + i))));
        _mm_store_sd (reinterpret_cast<double*> (values + i),
                      _mm_castps_pd (_mm_cvtpd_ps (expdetail::expOfPair (x))));
    }
#endif
    for (; i < count; ++i)
        values[i] = (float) std::exp ((double) values[i]);
}
