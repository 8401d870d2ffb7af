// Solving the six equaliser bands from a 29-point difference curve.
#include "vocal/processor/dynamics/MatchEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace
{
    // Solves with the layout of the same index, so the points, type and frequency limits belong to
    // one band.
    MatchEqBand solve (const MatchCurve& curve, int band)
    {
        return solveMatchBand (curve, matchBandLayouts()[static_cast<size_t> (band)], band);
    }

    // Plain mean of the curve-point centres from first to last inclusive.
    float weightedCentre (int first, int last)
    {
        const auto& centres = matchCurveCentres();
        float sum = 0.0f;

        for (int p = first; p <= last; ++p)
            sum += centres[static_cast<size_t> (p)];

        return sum / static_cast<float> (last - first + 1);
    }
}

TEST (VocalDynamicsMatchSolver, FlatCurveGivesZeroGainAtWeightedCentres)
{
    const MatchCurve flat {};
    const auto& layouts = matchBandLayouts();

    for (int k = 0; k < 6; ++k)
    {
        const auto band = solve (flat, k);
        const auto& layout = layouts[static_cast<size_t> (k)];
        const bool shelf = layout.type != MatchEqBand::peaking;

        EXPECT_EQ (band.type, layout.type) << k;
        EXPECT_EQ (band.gain, 0.0f) << k;
        EXPECT_FLOAT_EQ (band.q, shelf ? 0.5f : 0.7f) << k;
        EXPECT_NEAR (band.frequency, weightedCentre (layout.firstPoint, layout.lastPoint), 0.01f) << k;
        EXPECT_TRUE (band.enabled);
    }

    // Band 1's points 6 to 9 average to 183.75 Hz.
    EXPECT_NEAR (solve (flat, 1).frequency, 183.75f, 1.0e-3f);
}

TEST (VocalDynamicsMatchSolver, PositiveMeanTakesFirstLargestPoint)
{
    MatchCurve curve {};

    for (int p = 10; p <= 14; ++p)
        curve[static_cast<size_t> (p)] = 6.0f;

    // All five points of band 2 equal 6, so mean and largest agree; the first of them, point 10,
    // gives 315 Hz, the gain is 6 and the zero spread gives Q 0.7.
    const auto band = solve (curve, 2);
    EXPECT_EQ (band.frequency, 315.0f);
    EXPECT_FLOAT_EQ (band.gain, 6.0f);
    EXPECT_FLOAT_EQ (band.q, 0.7f);
}

TEST (VocalDynamicsMatchSolver, HighShelfCanReachTwentyKilohertz)
{
    MatchCurve curve {};
    curve[25] = 1.0f;
    curve[26] = 0.5f;
    curve[27] = 1.0f;
    curve[28] = 3.0f;

    const auto band = solve (curve, 5);
    // The largest point, 3 at index 28, sets the frequency even at the top of the range.
    EXPECT_EQ (band.frequency, 20000.0f);
    EXPECT_EQ (band.type, MatchEqBand::highShelf);
    // mean 1.375: 0.7 · 1.375 + 0.3 · 3.
    EXPECT_NEAR (band.gain, 0.7f * 1.375f + 0.9f, 1.0e-5f);
}

TEST (VocalDynamicsMatchSolver, NegativeMeanTakesSmallestPoint)
{
    MatchCurve curve {};
    curve[15] = -2.0f;
    curve[16] = -4.0f;
    curve[17] = -6.0f;
    curve[18] = -6.0f;
    curve[19] = -2.0f;

    // Mean of -2, -4, -6, -6, -2 is -4; deviations 2, 0, -2, -2, 2 give a variance of 16 / 5 =
    // 3.2.
    const auto band = solve (curve, 3);
    EXPECT_EQ (band.frequency, 1600.0f);                    // the first of the equal smallest
    EXPECT_NEAR (band.gain, 0.7f * -4.0f + 0.3f * -6.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (band.q, 1.0f);                         // σ = √3.2, between 1 and 2
}

struct SpreadCase
{
    float amplitude;     // points alternate ±amplitude around zero, so σ = amplitude
    float peakQ;
    float shelfQ;
};

class VocalDynamicsMatchSolverSpread : public ::testing::TestWithParam<SpreadCase> {};

// Each row gives the Q expected for a peak and for a shelf at spread σ; in the table the shelf
// value is 0.7 times the peak one, held between 0.5 and 2, so 0.49 becomes 0.5 and 2.8 becomes 2.
TEST_P (VocalDynamicsMatchSolverSpread, SpreadChoosesQ)
{
    const auto& c = GetParam();
    MatchCurve curve {};

    // Band 1 has four points (6 … 9): +a, −a, +a, −a → mean 0, σ = a.
    for (int p = 6; p <= 9; ++p)
        curve[static_cast<size_t> (p)] = (p % 2 == 0) ? c.amplitude : -c.amplitude;

    // Points 6 and 8 get +a and points 7 and 9 get -a.
    EXPECT_FLOAT_EQ (solve (curve, 1).q, c.peakQ);

    // Band 5 (a shelf) has four points (25 … 28).
    MatchCurve shelfCurve {};

    for (int p = 25; p <= 28; ++p)
        shelfCurve[static_cast<size_t> (p)] = (p % 2 == 0) ? c.amplitude : -c.amplitude;

    EXPECT_FLOAT_EQ (solve (shelfCurve, 5).q, c.shelfQ);
}

INSTANTIATE_TEST_SUITE_P (Table, VocalDynamicsMatchSolverSpread,
    ::testing::Values (SpreadCase { 0.5f, 0.7f, 0.5f },
                       SpreadCase { 1.5f, 1.0f, 0.7f },
                       SpreadCase { 3.0f, 1.5f, 1.05f },
                       SpreadCase { 5.0f, 2.5f, 1.75f },
                       SpreadCase { 8.0f, 4.0f, 2.0f }));

TEST (VocalDynamicsMatchSolver, GainIsClampedToEighteenDb)
{
    MatchCurve curve {};

    for (int p = 20; p <= 24; ++p)
        curve[static_cast<size_t> (p)] = 40.0f;

    // Five points at 40 dB solve to a gain far above the limit, clamped to 18, and to -18 for the
    // negated curve.
    EXPECT_EQ (solve (curve, 4).gain, 18.0f);

    for (int p = 20; p <= 24; ++p)
        curve[static_cast<size_t> (p)] = -40.0f;

    EXPECT_EQ (solve (curve, 4).gain, -18.0f);
}

TEST (VocalDynamicsMatchSolver, FrequencyIsClampedToTheBandIndexLimits)
{
    MatchCurve curve {};
    curve[28] = 6.0f;

    // The high-shelf points solved with band 0's index are held inside 20 … 200 Hz; a negative
    // index uses band 0's limits too.
    const auto& highSpec = matchBandLayouts()[5];
    // The layout supplies points and type while the band index alone picks the frequency limits,
    // so point 28's 20 kHz is held to band 0's 200 Hz ceiling.
    EXPECT_EQ (solveMatchBand (curve, highSpec, 0).frequency, 200.0f);
    EXPECT_EQ (solveMatchBand (curve, highSpec, -3).frequency, 200.0f);
    EXPECT_EQ (solveMatchBand (curve, highSpec, 5).frequency, 20000.0f);
}

TEST (VocalDynamicsMatchSolver, NonFiniteCurveValuesCountAsFlat)
{
    MatchCurve curve {};
    curve[10] = std::numeric_limits<float>::quiet_NaN();
    curve[11] = std::numeric_limits<float>::infinity();
    curve[12] = -std::numeric_limits<float>::infinity();

    // NaN and both infinities read as zero, so every band stays finite, and band 2, whose points
    // 10 to 14 then all count as zero, gets gain 0.
    for (int k = 0; k < 6; ++k)
    {
        const auto band = solve (curve, k);
        EXPECT_TRUE (std::isfinite (band.frequency) && std::isfinite (band.gain) && std::isfinite (band.q)) << k;
    }

    EXPECT_EQ (solve (curve, 2).gain, 0.0f);
}
