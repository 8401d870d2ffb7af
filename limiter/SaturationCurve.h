// Hot Mode's saturation for one amount, as a table of cubic pieces: the formula
// (saturationshape::saturateSample) costs two rational tanh and three divisions per sample, the
// table a look-up and a cubic, within 4e-7 of the formula (relative). The curve is odd, so the table
// covers magnitudes only; past the point where the formula's inner clip holds, the curve is a
// straight line, kept as one last piece without end.
#pragma once

#include <array>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

class SaturationCurve
{
public:
    /** Tabulates the curve for an amount in (0, 1]; call when the amount changes. Touches no
        heap: the table lives inside the object. */
    void build (float amount) noexcept;

    /** Saturates in place. Samples should be finite: a NaN reads the last piece and stays NaN. */
    void process (float* samples, int count) const noexcept;

    /** One sample through the table, as process gives it. */
    float apply (float x) const noexcept;

    /** Four samples in place, as apply gives them; inline so that a caller's loop can mix it
        with other work. */
    void processFour (float* x) const noexcept;

#if defined(__SSE2__)
    /** Four samples in a register, as apply gives them. */
    __m128 applyPacked (__m128 x) const noexcept;
#endif

    float getAmount() const noexcept { return builtAmount; }

    static constexpr int numPieces = 512;

private:
    // Per piece: the cubic's coefficients in the distance from the piece's start, c0 first.
    alignas (16) std::array<float, 4 * (numPieces + 1)> coefficients {};
    float pieceWidth = 1.0f;
    float piecesPerUnit = 1.0f;
    float builtAmount = -1.0f;
};

#if defined(__SSE2__)
inline __m128 SaturationCurve::applyPacked (__m128 x) const noexcept
{
    // apply's steps four wide; the four pieces' coefficients are loaded as rows and transposed
    // into one register per power.
    const auto signBit = _mm_set1_ps (-0.0f);
    const auto sign = _mm_and_ps (x, signBit);
    const auto magnitude = _mm_andnot_ps (signBit, x);
    const auto scaled = _mm_mul_ps (magnitude, _mm_set1_ps (piecesPerUnit));
    const auto piece = _mm_cvttps_epi32 (_mm_min_ps (scaled, _mm_set1_ps ((float) numPieces)));
    const auto u = _mm_sub_ps (magnitude, _mm_mul_ps (_mm_cvtepi32_ps (piece), _mm_set1_ps (pieceWidth)));

    alignas (16) int pieces[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (pieces), _mm_slli_epi32 (piece, 2));
    const auto* table = coefficients.data();
    auto c0 = _mm_load_ps (table + pieces[0]);
    auto c1 = _mm_load_ps (table + pieces[1]);
    auto c2 = _mm_load_ps (table + pieces[2]);
    auto c3 = _mm_load_ps (table + pieces[3]);
    _MM_TRANSPOSE4_PS (c0, c1, c2, c3);

    auto y = _mm_add_ps (_mm_mul_ps (c3, u), c2);
    y = _mm_add_ps (_mm_mul_ps (y, u), c1);
    y = _mm_add_ps (_mm_mul_ps (y, u), c0);
    y = _mm_or_ps (_mm_andnot_ps (signBit, y), sign);
    const auto normal = _mm_cmpnlt_ps (_mm_andnot_ps (signBit, y), _mm_set1_ps (std::numeric_limits<float>::min()));
    return _mm_and_ps (y, normal);
}
#endif

inline void SaturationCurve::processFour (float* samples) const noexcept
{
#if defined(__SSE2__)
    _mm_storeu_ps (samples, applyPacked (_mm_loadu_ps (samples)));
#else
    for (int i = 0; i < 4; ++i)
        samples[i] = apply (samples[i]);
#endif
}
