// The offline graphic equaliser: measured responses, clamps, channel handling, stability.
#include "AnalysisTestHelpers.h"
#include "vocal/analysis/GraphicEqFilterBank.h"

#include <gtest/gtest.h>

using namespace melisorn;
using namespace melisorn::test;
using namespace veltrane::test;

namespace
{
// Gain in dB of the bank at one frequency, measured with a settled sine.
float responseDb (GraphicEqFilterBank bank, double rate, double hz)
{
    // The bank is passed by value, so each measurement starts from its own copy of the filter
    // state. One second of a 0.25 sine is filtered in place in 512-sample blocks.
    auto buffer = toBuffer (makeSine (2, (int) rate, rate, hz, 0.25f));
    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        // This buffer refers to the existing channel data at an offset without copying it, so
        // processing it writes into the whole buffer.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (512, buffer.getNumSamples() - start));
        bank.process (block);
    }
    // Only the second half is measured, so the filters' start-up transient is left out.
    const int from = buffer.getNumSamples() / 2;
    double sum = 0.0;
    for (int i = from; i < buffer.getNumSamples(); ++i)
        sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    const double rms = std::sqrt (sum / (buffer.getNumSamples() - from));
    // The result is relative to the unfiltered RMS of a 0.25 sine, 0.25/√2, so 0 dB means unity
    // gain.
    return (float) (20.0 * std::log10 (rms / (0.25 / std::sqrt (2.0))));
}

GraphicEqFilterBank bankWith (double rate, std::array<float, numGraphicBands> gains)
{
    GraphicEqFilterBank bank;
    // The bank is prepared before gains are set, and the result is returned by value.
    bank.prepare (rate);
    bank.setGains (gains.data());
    return bank;
}
}

TEST (GraphicEqFilterBank, FlatCurveStillCutsLowsAndLiftsHighs)
{
    // All gains are zero, yet the response is not flat: 25 Hz falls by more than 12 dB and 15 kHz
    // rises by about 5 dB.
    const auto flat = bankWith (44100.0, {});
    EXPECT_LT (responseDb (flat, 44100.0, 25.0), -12.0f);
    EXPECT_NEAR (responseDb (flat, 44100.0, 1000.0), 0.0f, 0.3f);
    EXPECT_NEAR (responseDb (flat, 44100.0, 15000.0), 5.0f, 0.6f);
}

// Each band is measured against the flat bank at its centre, which cancels the fixed low cut and
// high lift.
TEST (GraphicEqFilterBank, BandGainsWithTheLowMidCutLimit)
{
    const auto flat = bankWith (44100.0, {});
    struct Case { int band; float gain; float expected; };
    const Case cases[] = {
        { 8, -12.0f, -6.0f },   // 200 Hz: cuts limited to -6 dB
        { 6, -12.0f, -12.0f },  // 125 Hz: applied as asked
        { 15, 6.0f, 6.0f },     // 1 kHz boost
    };
    for (auto& c : cases)
    {
        std::array<float, numGraphicBands> gains {};
        gains[(size_t) c.band] = c.gain;
        const auto bank = bankWith (44100.0, gains);
        const float hz = graphicBandCentres[(size_t) c.band];
        EXPECT_NEAR (responseDb (bank, 44100.0, hz) - responseDb (flat, 44100.0, hz), c.expected, 0.5f) << c.band;
    }
}

TEST (GraphicEqFilterBank, TinyGainsLeaveTheBandOutAndSetGainsClamps)
{
    // The ±0.05 and -0.09 gains are small enough for the band to be an identity filter. 25 dB is
    // clamped to 18. NaN and negative infinity both become 0, not the lower limit.
    std::array<float, numGraphicBands> gains {};
    gains[3] = 0.05f;
    gains[4] = -0.09f;
    gains[10] = 25.0f;
    gains[11] = std::numeric_limits<float>::quiet_NaN();
    gains[12] = -std::numeric_limits<float>::infinity();
    const auto bank = bankWith (44100.0, gains);

    EXPECT_TRUE (bank.getBand (3).isIdentity());
    EXPECT_TRUE (bank.getBand (4).isIdentity());
    EXPECT_EQ (bank.getGain (10), 18.0f);
    EXPECT_EQ (bank.getGain (11), 0.0f);
    EXPECT_EQ (bank.getGain (12), 0.0f);
}

TEST (GraphicEqFilterBank, OnlyTheFirstTwoChannelsAreFilteredAndOnlyWhenPrepared)
{
    // Even with +6 dB on every band, an unprepared bank leaves all four channels untouched. So the
    // buffer still equals the input for the second half of this test.
    GraphicEqFilterBank unprepared;
    std::array<float, numGraphicBands> gains {};
    gains.fill (6.0f);
    unprepared.setGains (gains.data());
    const auto input = makeNoise (4, 2048, 44100.0, 0.3f, 5);
    auto buffer = toBuffer (input);
    unprepared.process (buffer);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.channels[(size_t) ch][(size_t) i]);

    // Once prepared, it changes channels 0 and 1, and channels 2 and 3 keep their exact input
    // samples.
    auto bank = bankWith (44100.0, gains);
    bank.process (buffer);
    EXPECT_NE (buffer.getSample (0, 1000), input.channels[0][1000]);
    EXPECT_NE (buffer.getSample (1, 1000), input.channels[1][1000]);
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.channels[(size_t) ch][(size_t) i]);
}

// All bands are at +18 dB on 0.1-amplitude noise. Every sample must be finite and the peak must
// stay under 100 at each of these rates.
TEST (GraphicEqFilterBank, StaysStableAtLowSampleRates)
{
    std::array<float, numGraphicBands> gains {};
    gains.fill (18.0f);
    for (double rate : { 22050.0, 16000.0, 11025.0 })
    {
        auto bank = bankWith (rate, gains);
        auto buffer = toBuffer (makeNoise (2, (int) rate * 2, rate, 0.1f, 6));
        bank.process (buffer);
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << rate;
                peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
            }
        EXPECT_LT (peak, 100.0f) << rate;
    }
}
