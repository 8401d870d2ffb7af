// Match equaliser: measured responses of the six bands, low cut, brightness and input gain,
// clamps, clipping, channel states and designs near Nyquist.
#include "vocal/processor/dynamics/MatchEq.h"
#include "tests/vocal_dynamics/DynamicsTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace dynamicstest;

namespace
{
    constexpr double sampleRate = 48000.0;
    // Small enough that the largest boost, +18 dB or about 7.9 times, keeps the impulse near 0.4,
    // well under the output clip at 2.
    constexpr float impulseAmplitude = 0.05f;

    // A prepared equaliser with every section flat: no low cut, no brightness, no band gain.
    void prepareFlat (MatchEq& eq, double rate = sampleRate)
    {
        // The low cut is on by default, so it is switched off before prepare to leave every
        // section flat.
        eq.setLowCutEnabled (false);
        eq.prepare (rate);
    }

    std::vector<float> impulseResponse (MatchEq& eq, int length = 32768)
    {
        // One channel with a single impulse at sample 0, processed in one call; 32768 samples by
        // default so low-frequency responses have decayed before the DFT.
        juce::AudioBuffer<float> buffer (1, length);
        buffer.clear();
        buffer.setSample (0, 0, impulseAmplitude);
        eq.process (buffer);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + length };
    }

    double measuredDb (MatchEq& eq, double hz, double rate = sampleRate)
    {
        // Clears filter state first so earlier measurements on the same equaliser do not leak into
        // this impulse.
        eq.reset();
        return responseDb (impulseResponse (eq), impulseAmplitude, rate, hz);
    }

    // Frequency of the largest (or smallest) response on a 1/48-octave grid from 20 Hz to 20 kHz.
    double extremeFrequency (const std::vector<float>& ir, bool largest)
    {
        double best = largest ? -1000.0 : 1000.0, bestHz = 0.0;

        // About 478 grid points; each step is about 1.45 percent, inside the 2 percent the band
        // test allows for the peak's position.
        for (double hz = 20.0; hz <= 20000.0; hz *= std::pow (2.0, 1.0 / 48.0))
        {
            const double db = responseDb (ir, impulseAmplitude, sampleRate, hz);

            if (largest ? db > best : db < best)
            {
                best = db;
                bestHz = hz;
            }
        }

        return bestHz;
    }
}

TEST (VocalDynamicsMatchEq, FlatSettingsPassTheSignalUnchanged)
{
    MatchEq eq;
    prepareFlat (eq);
    const auto ir = impulseResponse (eq, 64);
    // Exact equality: the flat path must leave the impulse bit-exact and add nothing after it.
    EXPECT_EQ (ir[0], impulseAmplitude);

    for (size_t i = 1; i < ir.size(); ++i)
        ASSERT_EQ (ir[i], 0.0f);
}

struct BandCase
{
    int band;
    int type;
    float frequency;
};

class VocalDynamicsMatchEqBands : public ::testing::TestWithParam<BandCase> {};

TEST_P (VocalDynamicsMatchEqBands, DefaultBandHasItsTypeAndCentre)
{
    const auto& c = GetParam();
    MatchEq eq;
    prepareFlat (eq);

    const auto band = eq.getBand (c.band);
    ASSERT_EQ (band.type, c.type);
    ASSERT_EQ (band.frequency, c.frequency);
    ASSERT_EQ (band.q, 1.0f);
    ASSERT_TRUE (band.enabled);

    // +12 dB on the band under test only, with state cleared before the impulse.
    eq.setBandGain (c.band, 12.0f);
    eq.reset();
    const auto ir = impulseResponse (eq);

    if (c.type == MatchEqBand::peaking)
    {
        EXPECT_NEAR (responseDb (ir, impulseAmplitude, sampleRate, c.frequency), 12.0, 0.05);
        EXPECT_NEAR (extremeFrequency (ir, true), c.frequency, c.frequency * 0.02);
        // 0 dB four octaves away: 16 times the centre, or a sixteenth when that passes 20 kHz, so
        // 2500 Hz is checked at 156.25 Hz and 6000 Hz at 375 Hz.
        EXPECT_NEAR (responseDb (ir, impulseAmplitude, sampleRate, c.frequency * 16.0 > 20000.0 ? c.frequency / 16.0 : c.frequency * 16.0), 0.0, 0.5);
    }
    else if (c.type == MatchEqBand::lowShelf)
    {
        EXPECT_NEAR (responseDb (ir, impulseAmplitude, sampleRate, c.frequency), 6.0, 0.1);   // half the gain at the corner
        EXPECT_NEAR (responseDb (ir, impulseAmplitude, sampleRate, 10.0), 12.0, 0.3);
        EXPECT_NEAR (responseDb (ir, impulseAmplitude, sampleRate, 2000.0), 0.0, 0.1);
    }
    else
    {
        EXPECT_NEAR (responseDb (ir, impulseAmplitude, sampleRate, c.frequency), 6.0, 0.1);
        // 23 kHz lies above the 20 kHz grid but below the 24 kHz Nyquist limit, where the shelf is
        // within 0.5 dB of its full gain.
        EXPECT_NEAR (responseDb (ir, impulseAmplitude, sampleRate, 23000.0), 12.0, 0.5);
        EXPECT_NEAR (responseDb (ir, impulseAmplitude, sampleRate, 500.0), 0.0, 0.1);
    }

    // A cut mirrors the boost.
    eq.setBandGain (c.band, -12.0f);
    // A peak must reach -12 at its centre and a shelf -6 at its corner.
    EXPECT_NEAR (measuredDb (eq, c.frequency), c.type == MatchEqBand::peaking ? -12.0 : -6.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P (SixBands, VocalDynamicsMatchEqBands,
    ::testing::Values (BandCase { 0, MatchEqBand::lowShelf, 80.0f },
                       BandCase { 1, MatchEqBand::peaking, 250.0f },
                       BandCase { 2, MatchEqBand::peaking, 800.0f },
                       BandCase { 3, MatchEqBand::peaking, 2500.0f },
                       BandCase { 4, MatchEqBand::peaking, 6000.0f },
                       BandCase { 5, MatchEqBand::highShelf, 12000.0f }));

TEST (VocalDynamicsMatchEq, BandGainIsClampedToEighteenDb)
{
    MatchEq eq;
    prepareFlat (eq);

    eq.setBandGain (2, 30.0f);
    EXPECT_EQ (eq.getBand (2).gain, 18.0f);
    // The measured response follows the clamped value, not just the stored gain.
    EXPECT_NEAR (measuredDb (eq, 800.0), 18.0, 0.05);

    eq.setBandGain (2, -30.0f);
    EXPECT_EQ (eq.getBand (2).gain, -18.0f);
    EXPECT_NEAR (measuredDb (eq, 800.0), -18.0, 0.05);

    eq.setBandGain (0, 30.0f);
    EXPECT_EQ (eq.getBand (0).gain, 18.0f);
}

TEST (VocalDynamicsMatchEq, BandIndexOutsideSixIsIgnored)
{
    MatchEq eq;
    prepareFlat (eq);
    const auto before = eq.getBands();

    // Indices 6, -1, 28 and 7 are all outside the bands, so no band changes and the response at 1
    // kHz stays flat.
    eq.setBandGain (6, 10.0f);
    eq.setBandGain (-1, 10.0f);
    eq.setBandFrequency (28, 300.0f);
    MatchEqBand band;
    band.gain = 9.0f;
    eq.setBand (7, band);

    const auto after = eq.getBands();

    for (int i = 0; i < MatchEq::numBands; ++i)
    {
        EXPECT_EQ (after[static_cast<size_t> (i)].gain, before[static_cast<size_t> (i)].gain);
        EXPECT_EQ (after[static_cast<size_t> (i)].frequency, before[static_cast<size_t> (i)].frequency);
    }

    EXPECT_NEAR (measuredDb (eq, 1000.0), 0.0, 1.0e-4);
}

TEST (VocalDynamicsMatchEq, SettersClampTheirRanges)
{
    // Not prepared: the setters clamp on their own, without prepare.
    MatchEq eq;
    eq.setBandFrequency (1, 5.0f);
    EXPECT_EQ (eq.getBand (1).frequency, 20.0f);
    eq.setBandFrequency (1, 1.0e6f);
    EXPECT_EQ (eq.getBand (1).frequency, 20000.0f);
    eq.setInputGain (-40.0f);
    EXPECT_EQ (eq.getInputGain(), -18.0f);
    eq.setBrightness (25.0f);
    EXPECT_EQ (eq.getBrightness(), 18.0f);
    eq.setLowCutFrequency (5.0f);
    EXPECT_EQ (eq.getLowCutFrequency(), 20.0f);
    eq.setLowCutFrequency (900.0f);
    EXPECT_EQ (eq.getLowCutFrequency(), 500.0f);
    // A NaN gain is stored as 0.
    eq.setBandGain (3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (eq.getBand (3).gain, 0.0f);
}

TEST (VocalDynamicsMatchEq, LowCutIsSecondOrderHighPassAtItsFrequency)
{
    MatchEq eq;
    eq.prepare (sampleRate);
    // A freshly prepared equaliser has its low cut on.
    ASSERT_TRUE (eq.isLowCutEnabled());
    eq.setLowCutFrequency (100.0f);

    // The corner itself is 3.01 dB down, while at 2 kHz the cut leaves 0 dB within 0.02.
    EXPECT_NEAR (measuredDb (eq, 100.0), -3.01, 0.05);
    EXPECT_NEAR (measuredDb (eq, 25.0), -24.1, 0.3);     // 12 dB per octave below the corner
    EXPECT_NEAR (measuredDb (eq, 2000.0), 0.0, 0.02);

    eq.setLowCutEnabled (false);
    EXPECT_NEAR (measuredDb (eq, 25.0), 0.0, 1.0e-4);
}

TEST (VocalDynamicsMatchEq, BrightnessIsHighShelfAtEightKilohertz)
{
    MatchEq eq;
    prepareFlat (eq);
    eq.setBrightness (6.0f);

    // Half the 6 dB shelf gain at 8 kHz, none at 300 Hz and nearly all at 22 kHz.
    EXPECT_NEAR (measuredDb (eq, 8000.0), 3.0, 0.1);
    EXPECT_NEAR (measuredDb (eq, 300.0), 0.0, 0.05);
    EXPECT_NEAR (measuredDb (eq, 22000.0), 6.0, 0.5);

    eq.setBrightness (0.05f);     // below 0.1 dB the shelf is skipped
    EXPECT_NEAR (measuredDb (eq, 22000.0), 0.0, 1.0e-4);
}

TEST (VocalDynamicsMatchEq, InputGainScalesEverythingAndOutputIsClippedToTwo)
{
    MatchEq eq;
    prepareFlat (eq);
    eq.setInputGain (6.0f);
    // Input gain adds straight onto the flat response: +6 dB at 1 kHz.
    EXPECT_NEAR (measuredDb (eq, 1000.0), 6.0, 1.0e-3);

    eq.setInputGain (18.0f);
    auto buffer = constantBuffer (2, 64, 0.9f);
    eq.process (buffer);
    // 0.9 raised by 18 dB is about 7.15, clipped to exactly 2.0 on both channels, and to -2.0 for
    // negative input.
    EXPECT_EQ (buffer.getSample (0, 10), 2.0f);
    EXPECT_EQ (buffer.getSample (1, 63), 2.0f);

    auto negative = constantBuffer (1, 4, -0.9f);
    eq.process (negative);
    EXPECT_EQ (negative.getSample (0, 0), -2.0f);
}

TEST (VocalDynamicsMatchEq, ChannelsAfterTheFirstShareOneFilterState)
{
    const int n = 256;
    auto input = sineBuffer (4, n, sampleRate, 700.0, 0.3f);

    MatchEq eq;
    prepareFlat (eq);
    eq.setBandGain (2, 9.0f);
    auto four = input;
    // The same 700 Hz sine on four channels, with band 2 boosted by 9 dB.
    eq.process (four);

    // Channel 0 and channel 1 both start from rest: identical.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (four.getSample (0, i), four.getSample (1, i));

    // Channel 2 continues from where channel 1 left the shared state: it equals the second half
    // of a single run over channel 1 followed by channel 2.
    MatchEq reference;
    prepareFlat (reference);
    reference.setBandGain (2, 9.0f);
    // Channel 1's input followed by channel 2's in one channel, run through a second equaliser
    // with the same settings from rest.
    juce::AudioBuffer<float> joined (1, 2 * n);
    joined.copyFrom (0, 0, input, 1, 0, n);
    joined.copyFrom (0, n, input, 2, 0, n);
    reference.process (joined);

    for (int i = 0; i < n; ++i)
        ASSERT_EQ (four.getSample (2, i), joined.getSample (0, n + i)) << i;

    bool differs = false;

    // Shows channel 2 does not match channel 1, as it would if each channel had its own state and
    // saw the same input.
    for (int i = 0; i < n; ++i)
        differs = differs || four.getSample (2, i) != four.getSample (1, i);

    EXPECT_TRUE (differs);
}

TEST (VocalDynamicsMatchEq, ApplyMatchedBandsInstallsSolvedBands)
{
    MatchEq eq;
    prepareFlat (eq);

    MatchCurve curve {};

    for (int p = 10; p <= 14; ++p)
        curve[static_cast<size_t> (p)] = 6.0f;

    // Points 10 to 14 at 6 dB install band 2 at 315 Hz, 6 dB and Q 0.7, the same as
    // solveMatchBand; the measured response shows the new band is in effect.
    eq.applyMatchedBands (curve);

    const auto band = eq.getBand (2);
    EXPECT_EQ (band.frequency, 315.0f);
    EXPECT_FLOAT_EQ (band.gain, 6.0f);
    EXPECT_FLOAT_EQ (band.q, 0.7f);
    EXPECT_NEAR (measuredDb (eq, 315.0), 6.0, 0.05);
}

TEST (VocalDynamicsMatchEq, UnpreparedDoesNothing)
{
    MatchEq eq;
    eq.setInputGain (12.0f);
    auto buffer = constantBuffer (1, 16, 0.5f);
    // Without prepare the 12 dB input gain is not applied and the samples come back untouched.
    eq.process (buffer);
    EXPECT_EQ (buffer.getSample (0, 15), 0.5f);
}

TEST (VocalDynamicsMatchEq, DamagedBandRecordTakesDefaults)
{
    MatchEq eq;
    prepareFlat (eq);
    MatchEqBand damaged;
    damaged.type = 7;                                           // any other type is a peak
    damaged.frequency = std::numeric_limits<float>::quiet_NaN();
    damaged.gain = 6.0f;
    damaged.q = 0.0f;                                           // would divide by zero
    // setBand replaces the NaN frequency with band 3's default 2500 Hz; the other damaged values
    // are checked only through finite output.
    eq.setBand (3, damaged);

    EXPECT_EQ (eq.getBand (3).frequency, 2500.0f);
    auto noise = sineBuffer (2, 4096, sampleRate, 2500.0, 0.5f);
    eq.process (noise);
    EXPECT_TRUE (allFinite (noise));
}

class VocalDynamicsMatchEqRates : public ::testing::TestWithParam<double> {};

TEST_P (VocalDynamicsMatchEqRates, SectionsAtTheTopOfTheirRangeStayStable)
{
    const double rate = GetParam();
    MatchEq eq;
    // Every section at the top of its range: 500 Hz low cut, 18 dB brightness, and all bands at 20
    // kHz with 18 dB. At 8, 16 and 22.05 kHz the 20 kHz setting lies above Nyquist, yet the
    // designs must still decay.
    eq.prepare (rate);
    eq.setLowCutFrequency (500.0f);
    eq.setBrightness (18.0f);

    for (int b = 0; b < MatchEq::numBands; ++b)
    {
        eq.setBandFrequency (b, 20000.0f);
        eq.setBandGain (b, 18.0f);
    }

    eq.reset();
    juce::AudioBuffer<float> buffer (2, 65536);
    buffer.clear();
    // Small impulse on both channels so the stacked 18 dB boosts stay far from the clip.
    buffer.setSample (0, 0, 1.0e-3f);
    buffer.setSample (1, 0, 1.0e-3f);
    eq.process (buffer);

    ASSERT_TRUE (allFinite (buffer));
    // A stable design has decayed long before the end of the response.
    EXPECT_LT (rms (buffer.getReadPointer (0), 60000, 65536), 1.0e-9);

    std::vector<float> response;
    // Fills the output vector with one dB value per requested frequency.
    eq.getMagnitudeResponse ({ 100.0f, 1000.0f, 10000.0f, 20000.0f }, response);
    ASSERT_EQ (response.size(), 4u);

    for (float db : response)
        EXPECT_TRUE (std::isfinite (db));
}

INSTANTIATE_TEST_SUITE_P (Rates, VocalDynamicsMatchEqRates,
                          ::testing::Values (8000.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0));

TEST (VocalDynamicsMatchEq, MagnitudeResponseMatchesMeasuredResponse)
{
    MatchEq eq;
    prepareFlat (eq);
    eq.setBandGain (1, 8.0f);
    eq.setBandGain (4, -5.0f);

    std::vector<float> display;
    const std::vector<float> frequencies { 100.0f, 250.0f, 1000.0f, 6000.0f, 15000.0f };
    // With band 1 at +8 and band 4 at -5, the returned values must match the measured impulse
    // response within 0.02 dB at every listed frequency.
    eq.getMagnitudeResponse (frequencies, display);

    for (size_t i = 0; i < frequencies.size(); ++i)
        EXPECT_NEAR (display[i], measuredDb (eq, frequencies[i]), 0.02) << frequencies[i];
}
