// The tabulated saturation; see SaturationCurve.h.
#include "SaturationCurve.h"

#include "SaturationShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>


void SaturationCurve::build (float amount) noexcept
{
    using saturationshape::Float4;
    const auto h = std::clamp (amount, 0.0f, 1.0f);

    // Past this magnitude the formula's inner clip holds and the curve is a straight line.
    const auto end = 10.0f / (3.0f * h + 1.0f);
    pieceWidth = end / (float) numPieces;
    piecesPerUnit = (float) numPieces / end;

    // Each piece is the cubic through four points of the formula, a third of a piece apart,
    // written out in the distance from the piece's start (the same float start process uses).
    for (int i = 0; i < numPieces; ++i)
    {
        const auto start = (float) i * pieceWidth;
        Float4 x;
        for (int m = 0; m < 4; ++m)
            x[m] = start + (float) m * (pieceWidth / 3.0f);
        const auto y = saturationshape::saturateSample (x, h);

        double u[4], f[4];
        for (int m = 0; m < 4; ++m)
        {
            u[m] = (double) x[m] - (double) start;
            f[m] = (double) y[m];
        }

        // Newton's divided differences, then expanded into powers of u (u[0] is 0).
        const auto d01 = (f[1] - f[0]) / (u[1] - u[0]);
        const auto d12 = (f[2] - f[1]) / (u[2] - u[1]);
        const auto d23 = (f[3] - f[2]) / (u[3] - u[2]);
        const auto d012 = (d12 - d01) / (u[2] - u[0]);
        const auto d123 = (d23 - d12) / (u[3] - u[1]);
        const auto d0123 = (d123 - d012) / (u[3] - u[0]);

        auto* c = coefficients.data() + 4 * i;
        c[0] = (float) f[0];
        c[1] = (float) (d01 - d012 * u[1] + d0123 * u[1] * u[2]);
        c[2] = (float) (d012 - d0123 * (u[1] + u[2]));
        c[3] = (float) d0123;
    }

    auto* tail = coefficients.data() + 4 * numPieces;
    tail[0] = saturationshape::saturateSample ((float) numPieces * pieceWidth, h);
    tail[1] = (1.0f - 0.5f * h) / (1.0f + 0.3f * h);
    tail[2] = 0.0f;
    tail[3] = 0.0f;
    builtAmount = amount;
}

float SaturationCurve::apply (float x) const noexcept
{
    const auto magnitude = std::abs (x);
    // Written so that a NaN picks the last piece, as the packed minimum does, never a wild one.
    const auto scaled = magnitude * piecesPerUnit;
    const auto piece = (int) (scaled < (float) numPieces ? scaled : (float) numPieces);
    const auto u = magnitude - (float) piece * pieceWidth;
    const auto* c = coefficients.data() + 4 * piece;
    const auto y = std::copysign (((c[3] * u + c[2]) * u + c[1]) * u + c[0], x);
    return std::abs (y) < std::numeric_limits<float>::min() ? 0.0f : y;
}

void SaturationCurve::process (float* samples, int count) const noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        processFour (samples + i);

    for (; i < count; ++i)
        samples[i] = apply (samples[i]);
}
