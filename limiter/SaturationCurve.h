// Hot Mode's saturation for one amount, as a table of cubic pieces: the formula
// (saturationshape::saturateSample) costs two rational tanh and three divisions per sample, the
// table a look-up and a cubic, within about 1e-7 of the formula. The curve is odd, so the table
// covers magnitudes only; past the point where the formula's inner clip holds, the curve is a
// straight line, kept as one last piece without end.
#pragma once

#include <array>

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

    float getAmount() const noexcept { return builtAmount; }

    static constexpr int numPieces = 512;

private:
    // Per piece: the cubic's coefficients in the distance from the piece's start, c0 first.
    alignas (16) std::array<float, 4 * (numPieces + 1)> coefficients {};
    float pieceWidth = 1.0f;
    float piecesPerUnit = 1.0f;
    float builtAmount = -1.0f;
};
