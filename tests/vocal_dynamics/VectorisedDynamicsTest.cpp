// The four-at-a-time decibel conversions against the one-sample ones, and the gate's open-gain
// short cut against the per-sample gain computer it replaces, bit for bit.
#include "vocal/processor/dynamics/DecibelStretch.h"
#include "vocal/processor/dynamics/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
    // Reads a float's bit pattern through memcpy, which is well defined where a pointer cast is
    // not.
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    bool sameFloat (float a, float b)
    {
        // NaNs match whatever their payload; everything else must match bit for bit, so 0 and -0
        // count as different.
        return (std::isnan (a) && std::isnan (b)) || bitsOf (a) == bitsOf (b);
    }

    // Floats of every exponent and sign (a stride through the bit patterns), plus the edges the
    // conversions branch at.
    std::vector<float> floatsOfEveryKind()
    {
        std::vector<float> values;

        // A 64-bit counter lets the loop end after the last 32-bit pattern instead of wrapping.
        // Stepping by 65521 visits 65552 patterns spread over both signs and all exponents,
        // including subnormals, infinities and NaNs.
        for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 65521u)
        {
            const auto b = static_cast<std::uint32_t> (bits);
            float x;
            std::memcpy (&x, &b, sizeof (x));
            values.push_back (x);
        }

        const auto inf = std::numeric_limits<float>::infinity();

        // Hand-picked values include signed zeros, the smallest subnormal, values near 1e-10,
        // neighbours of the square root of two, the float maximum, and neighbours of -100 and 700.
        for (const float x : { 0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 1.0e-38f, 1.0e-10f, -1.0e-10f, -0.99e-10f, 1.0f, 1.41421356f,
                               1.41421362f, 1.0e38f, 9.99999e37f, 3.4e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                               -100.0f, -100.00001f, -99.99999f, 700.0f, 699.9999f, 750.0f, 126.0f / 0.166096404744368f,
                               -126.0f / 0.166096404744368f, 3.0103f, -6.0f })
            values.push_back (x);

        // Odd length, so that the one-sample tail runs too.
        if (values.size() % 4 == 0)
            values.push_back (0.5f);

        return values;
    }

    // Pairs an array conversion (input, output, count) with the one-sample function it must match
    // exactly.
    struct Conversion
    {
        const char* name;
        std::function<void (const float*, float*, int)> stretch;
        std::function<float (float)> oneSample;
    };
}

TEST (VectorisedDynamics, StretchConversionsGiveTheOneSampleValues)
{
    const std::vector<Conversion> conversions {
        { "levelDb", dynamicsdsp::levelDbs, [] (float x) { return dynamicsdsp::levelDb (x); } },
        { "gainFromDb", dynamicsdsp::gainsFromDb, [] (float x) { return dynamicsdsp::gainFromDb (x); } },
        { "fastGainFromDecibels", dynamicsdsp::fastGainsFromDecibels, [] (float x) { return dynamicsdsp::fastGainFromDecibels (x); } },
    };

    const auto values = floatsOfEveryKind();

    for (const auto& c : conversions)
    {
        SCOPED_TRACE (c.name);

        // Every value in every lane: the array shifted by one at a time.
        for (int offset = 0; offset < 4; ++offset)
        {
            // Starting offset samples in moves each value to a different position within the
            // groups of four. After four offsets, every value has passed through every lane.
            std::vector<float> out (values.size() - (size_t) offset);
            c.stretch (values.data() + offset, out.data(), (int) out.size());

            int mismatches = 0;

            for (size_t i = 0; i < out.size(); ++i)
            {
                const float in = values[i + (size_t) offset];

                // Only the first five mismatches per offset are printed; the count still includes
                // all of them.
                if (! sameFloat (out[i], c.oneSample (in)) && ++mismatches <= 5)
                    ADD_FAILURE() << "input " << in << " (bits " << std::hex << bitsOf (in) << std::dec << ") gives "
                                  << out[i] << ", one sample " << c.oneSample (in);
            }

            EXPECT_EQ (mismatches, 0) << "offset " << offset;
        }

        // In place, as the blocks call them.
        auto inPlace = values;
        // Input and output alias here, as they do in the block code, and every result must still
        // equal the one-sample value.
        c.stretch (inPlace.data(), inPlace.data(), (int) inPlace.size());

        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_TRUE (sameFloat (inPlace[i], c.oneSample (values[i]))) << values[i];
    }
}

TEST (VectorisedDynamics, PeakPassesOverNaNsAsTheOneSampleMaximumDoes)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    const std::vector<std::vector<float>> arrays {
        {},
        { nan },
        { -0.5f },
        { 0.1f, -0.2f, 0.3f, nan, -0.9f },
        { nan, nan, nan, nan, nan, nan, nan, nan, 0.25f },
        { -0.0f, 0.0f, -0.0f, 0.0f },
        { 0.1f, 0.2f, 0.3f, 0.4f, -0.5f, nan, 0.7f, -inf, 0.0f },
        { 1.0e-40f, -2.0e-40f, 3.0e-41f, 0.0f, 1.0e-45f },
    };

    for (const auto& a : arrays)
    {
        // Starting at 0 makes the empty array's peak 0. std::max(expected, NaN) returns expected
        // because a comparison with NaN is false, so NaNs are skipped. std::abs turns -0 into +0,
        // which sameFloat distinguishes.
        float expected = 0.0f;

        for (const float x : a)
            expected = std::max (expected, std::abs (x));

        EXPECT_TRUE (sameFloat (dynamicsdsp::peakOf (a.data(), (int) a.size()), expected)) << a.size() << " samples";
    }
}

namespace
{
    // The gate's gain computer as one sample at a time, unfiltered detector: the arithmetic the
    // block's passes must reproduce.
    struct OneSampleGate
    {
        // Threshold and range are in decibels and slope multiplies the decibel shortfall. Attack
        // and release are the one-pole coefficients taken from the gate.
        float threshold, slope, range, attack, release;
        int holdLength;
        // Per-channel state carried across process calls, starting at unity gain with no hold
        // counted, for at most two channels.
        std::array<float, 2> gain { 1.0f, 1.0f };
        std::array<int, 2> hold { 0, 0 };

        void process (float* const* channels, int numChannels, int numSamples)
        {
            const float floorGain = dynamicsdsp::gainFromDb (range);

            for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
            {
                float h = gain[(size_t) ch];
                int held = hold[(size_t) ch];

                for (int i = 0; i < numSamples; ++i)
                {
                    const float input = channels[ch][i];
                    const float level = dynamicsdsp::levelDb (std::abs (input));
                    // Below threshold, the shortfall times the slope gives a negative expansion in
                    // decibels; at or above it the expansion is 0 dB, unity.
                    const float expansion = std::min (0.0f, level - threshold) * slope;
                    const float target = dynamicsdsp::gainFromDb (std::max (range, expansion));

                    // A rising target is approached with the attack coefficient and restarts the
                    // hold count. A falling or equal one holds the gain for holdLength samples,
                    // then releases.
                    if (target > h)
                    {
                        h += (target - h) * attack;
                        held = 0;
                    }
                    else if (held < holdLength)
                    {
                        ++held;
                    }
                    else
                    {
                        h += (target - h) * release;
                    }

                    // The gain is kept within [floor gain, 1] before it is applied.
                    h = h < floorGain ? floorGain : std::min (1.0f, h);
                    channels[ch][i] = input * h;
                }

                gain[(size_t) ch] = h;
                hold[(size_t) ch] = held;
            }
        }
    };
}

TEST (VectorisedDynamics, GateAroundItsThresholdGivesThePerSampleGains)
{
    struct Setting
    {
        float thresholdDb, ratio, rangeDb, holdMs;
    };

    // Settings run from a gentle ratio with a -100 dB range to a steep one, plus range 0, where
    // the floor is unity and the gate cannot attenuate.
    for (const auto& s : { Setting { -60.0f, 1.5f, -100.0f, 0.0f }, Setting { -33.9f, 15.0f, -30.0f, 80.0f },
                           Setting { -18.0f, 50.0f, -60.0f, 5.0f }, Setting { 0.0f, 2.0f, 0.0f, 0.0f } })
    {
        SCOPED_TRACE (s.thresholdDb);
        NoiseGate gate;
        NoiseGateSettings settings;
        settings.autoThreshold = false;
        settings.sidechainFilterEnabled = false;
        settings.thresholdDb = s.thresholdDb;
        settings.ratio = s.ratio;
        settings.rangeDb = s.rangeDb;
        settings.holdMs = s.holdMs;
        settings.attackMs = 0.5f;
        settings.releaseMs = 20.0f;
        gate.setParameters (settings);
        // Prepared after the settings are written; the model below reads the coefficients and hold
        // length only after this call.
        gate.prepare (48000.0, 512);

        // Slope is 1 - 1/ratio, so ratio 15 gives 14/15. Coefficients and hold length come from
        // the prepared gate, so both sides use identical values.
        OneSampleGate model { s.thresholdDb, 1.0f - 1.0f / s.ratio, s.rangeDb, gate.getAttackCoefficient(),
                              gate.getReleaseCoefficient(), gate.getHoldLengthSamples() };

        // Levels wandering within half a decibel of the threshold, many of them within the
        // short cut's margin, in runs long enough to open and close the gate, and random signs.
        constexpr int length = 48000;
        juce::AudioBuffer<float> audio (2, length);
        // A fixed seed keeps the signal, and any failing sample index, the same on every run.
        std::mt19937 random (5);
        std::uniform_real_distribution<float> offsetDb (-0.5f, 0.5f), fine (-0.02f, 0.02f);

        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                // Every third 600-sample run stays within 0.02 dB of the threshold, the others
                // within 0.5 dB. Channel 1 drops 20 dB on alternate 2000-sample stretches, so its
                // gain path diverges from channel 0's.
                const float dB = s.thresholdDb + ((i / 600) % 3 == 0 ? fine (random) : offsetDb (random)) - (ch == 1 && (i / 2000) % 2 == 1 ? 20.0f : 0.0f);
                // Random signs check that both sides work on magnitude.
                const float sign = (random() & 1u) != 0 ? 1.0f : -1.0f;
                audio.setSample (ch, i, sign * static_cast<float> (std::pow (10.0, dB / 20.0)));
            }

        auto expected = audio;

        // Both sides process the same 480-sample chunks through the pointer interface, so state
        // carried between calls is compared too; 480 differs from the prepared block size of 512.
        for (int start = 0; start < length; start += 480)
        {
            float* ours[2] = { audio.getWritePointer (0) + start, audio.getWritePointer (1) + start };
            float* theirs[2] = { expected.getWritePointer (0) + start, expected.getWritePointer (1) + start };
            gate.process (ours, 2, 480);
            model.process (theirs, 2, 480);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (sameFloat (audio.getSample (ch, i), expected.getSample (ch, i)))
                    << "channel " << ch << " sample " << i << ": " << audio.getSample (ch, i) << " against " << expected.getSample (ch, i);
    }
}
