// The 29 fixed graphic bands shared by the profiles, the match curve and its equaliser solve,
// the offline filter bank and the "eqBand" parameters. The low end (68, 72, 80, 85, 90 Hz) and 6800 Hz are deliberate.
#pragma once

#include <array>
#include <cmath>

namespace melisorn
{
inline constexpr int numGraphicBands = 29;

inline constexpr std::array<float, numGraphicBands> graphicBandCentres {
    68.0f, 72.0f, 80.0f, 85.0f, 90.0f, 100.0f, 125.0f, 160.0f, 200.0f, 250.0f,
    315.0f, 400.0f, 500.0f, 630.0f, 800.0f, 1000.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f,
    3150.0f, 4000.0f, 5000.0f, 6800.0f, 8000.0f, 10000.0f, 12500.0f, 16000.0f, 20000.0f
};

/** A band spans from its centre / 2^(1/6) to its centre * 2^(1/6). */
inline float graphicBandEdgeRatio() noexcept { return std::pow (2.0f, 1.0f / 6.0f); }

} // namespace melisorn
