// Tests of the beat plug-in's five-band ducker: the reduction rule, the complementary split,
// the depth reached per band, recovery, long blocks and bad input.
#include "beat/BandDucker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Every signal here is built at this rate, and every ducker in the file except the one at 440 is
// prepared with it.
constexpr double sampleRate = 48000.0;

// One row of the reduction table: key level, threshold, ratio, reduction limit and the reduction
// in dB that targetReduction must return.
struct ReductionCase
{
    float key, threshold, ratio, maxReduction, expected;
};

class TessarelDuckReduction : public testing::TestWithParam<ReductionCase> {};

TEST_P (TessarelDuckReduction, FollowsKneeRatioAndLimit)
{
    const auto& c = GetParam();
    // The tolerance is 0.01 dB, so the knee row's 1.35 only has to match to two decimals.
    EXPECT_NEAR (BandDucker::targetReduction (c.key, c.threshold, c.ratio, c.maxReduction), c.expected, 0.01f);
}

// About 1.714 dB, the limit the default settings give a 6 dB band.
const float defaultLimit = 2.0f / 7.0f * 6.0f; // amount 2, depth 6

// Worked rows: key -20 over threshold -36 is 16 dB, and ratio 4 keeps 16 × (1 − 1/4) = 12 dB; key
// 0 at ratio 10 gives 36 × 0.9 = 32.4 dB, cut to the 18 dB limit. NaN and infinite keys must give
// no reduction at all.
INSTANTIATE_TEST_SUITE_P (Table, TessarelDuckReduction,
                          testing::Values (ReductionCase { -60.0f, -36.0f, 4.0f, defaultLimit, 0.0f },     // no vocal
                                           ReductionCase { -36.0f, -36.0f, 4.0f, defaultLimit, 0.0f },     // at the threshold
                                           ReductionCase { -34.0f, -36.0f, 4.0f, defaultLimit, 1.35f },    // inside the knee
                                           ReductionCase { -20.0f, -36.0f, 4.0f, defaultLimit, defaultLimit }, // 12 dB, limited
                                           ReductionCase { -20.0f, -36.0f, 4.0f, 18.0f, 12.0f },
                                           ReductionCase { -20.0f, -36.0f, 1.0f, 18.0f, 0.0f },            // ratio 1
                                           ReductionCase { 0.0f, -36.0f, 10.0f, 18.0f, 18.0f },            // 32.4 dB, limited
                                           ReductionCase { -20.0f, -36.0f, 4.0f, 0.0f, 0.0f },             // amount or depth 0
                                           ReductionCase { std::numeric_limits<float>::quiet_NaN(), -36.0f, 4.0f, 18.0f, 0.0f },
                                           ReductionCase { std::numeric_limits<float>::infinity(), -36.0f, 4.0f, 18.0f, 0.0f }));

// Two owned channels, plus a pointer array in the shape process takes.
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n) : left (n, 0.0f), right (n, 0.0f) {}
    float* pointers[2];
    // The pointers are rebuilt on every call because a copied Stereo also copies the array, which
    // would still point at the source's vectors.
    float* const* data()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }
};

// A deterministic linear congruential generator. The top 24 bits of each state, divided by 2^24,
// give a value in [0, 1), which is mapped to [-0.25, 0.25). Left and right take alternate states,
// so the channels differ.
Stereo noise (size_t n, uint32_t seed)
{
    Stereo s (n);
    uint32_t state = seed;
    for (size_t i = 0; i < n; ++i)
    {
        state = state * 1664525u + 1013904223u;
        s.left[i] = ((float) (state >> 8) / 16777216.0f - 0.5f) * 0.5f;
        state = state * 1664525u + 1013904223u;
        s.right[i] = ((float) (state >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    return s;
}

// Both channels carry the same tone at the file's sampleRate.
Stereo sine (size_t n, double hz, float amplitude = 0.5f)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = amplitude * (float) std::sin (2.0 * M_PI * hz * (double) i / sampleRate);
    return s;
}

// The RMS over the half-open range [from, to).
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

// Feeds the buffer as a host would, with the last block shorter. For example, 48000 samples in
// blocks of 512 give 93 full blocks and one of 384.
void processInBlocks (BandDucker& ducker, Stereo& s, int blockSize, const float* keys)
{
    for (size_t start = 0; start < s.left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, s.left.size() - start);
        float* pointers[2] = { s.left.data() + start, s.right.data() + start };
        ducker.process (pointers, 2, n, keys);
    }
}

// Well below the -36 dB threshold used in the table, so no band should duck.
const float quietKeys[5] = { -60.0f, -60.0f, -60.0f, -60.0f, -60.0f };

TEST (TessarelBandDucker, BandsAddUpToTheInputWhenNothingDucks)
{
    BandDucker ducker;
    ducker.prepare (sampleRate, 512);
    auto input = noise (48000, 3);
    auto output = input;
    // Only the copy is processed, so input stays as the reference for the comparison.
    processInBlocks (ducker, output, 512, quietKeys);

    float worst = 0.0f;
    for (size_t i = 0; i < input.left.size(); ++i)
        worst = std::max ({ worst, std::abs (output.left[i] - input.left[i]), std::abs (output.right[i] - input.right[i]) });
    // A tolerance of 1e-5 shows the five bands sum back to the input, apart from rounding.
    EXPECT_LT (worst, 1.0e-5f);
    for (auto& reduction : ducker.bandReductionDb)
        EXPECT_FLOAT_EQ (reduction.load(), 0.0f);
}

// A band index and a tone frequency that lies in that band.
struct DepthCase
{
    int band;
    double toneHz;
};

class TessarelDuckDepth : public testing::TestWithParam<DepthCase> {};

TEST_P (TessarelDuckDepth, KeyedBandReachesItsDepthOthersStayAtZero)
{
    // Amount 7 makes the depth scale 1: band depths 6, 7, 8, 7, 5 dB are reached in full.
    const int band = GetParam().band;
    BandDucker ducker;
    ducker.prepare (sampleRate, 512);
    BandDucker::Settings settings;
    settings.amount = 7.0f;
    ducker.setSettings (settings);

    float keys[5] = { -60.0f, -60.0f, -60.0f, -60.0f, -60.0f };
    keys[band] = -10.0f; // 26 dB over the threshold: well beyond every depth
    auto tone = sine (48000, GetParam().toneHz);
    const auto input = tone;
    processInBlocks (ducker, tone, 480, keys);

    // The keyed band's meter must show that band's full configured depth.
    EXPECT_NEAR (ducker.bandReductionDb[(size_t) band].load(), settings.bandDepth[(size_t) band], 0.01);
    for (int other = 0; other < 5; ++other)
        if (other != band)
            EXPECT_FLOAT_EQ (ducker.bandReductionDb[(size_t) other].load(), 0.0f);
    // Compares only the second half, after the ducking has settled.
    EXPECT_GT (std::abs (rms (tone.left, 24000, 48000) - rms (input.left, 24000, 48000)), 0.01)
        << "the tone in band " << band + 1 << " changes";
}

TEST (TessarelBandDucker, EqualReductionInEveryBandScalesTheWholeSignal)
{
    // The bands add up to the input, so the same gain on all of them is a plain gain.
    BandDucker ducker;
    ducker.prepare (sampleRate, 512);
    BandDucker::Settings settings;
    settings.amount = 7.0f;
    // Equal depths everywhere, so the expected output is the input times 10^(-6/20) ≈ 0.501.
    settings.bandDepth = { 6.0f, 6.0f, 6.0f, 6.0f, 6.0f };
    ducker.setSettings (settings);
    const float keys[5] = { -10.0f, -10.0f, -10.0f, -10.0f, -10.0f };

    auto signal = noise (48000, 17);
    const auto input = signal;
    processInBlocks (ducker, signal, 512, keys);
    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    // Checking starts at half a second, once the gain has settled.
    for (size_t i = 24000; i < signal.left.size(); ++i)
    {
        ASSERT_NEAR (signal.left[i], input.left[i] * gain, 1.0e-5f) << i;
        ASSERT_NEAR (signal.right[i], input.right[i] * gain, 1.0e-5f) << i;
    }
}

// One tone for each band, rising with the band index.
INSTANTIATE_TEST_SUITE_P (Bands, TessarelDuckDepth,
                          testing::Values (DepthCase { 0, 80.0 }, DepthCase { 1, 500.0 }, DepthCase { 2, 1400.0 },
                                           DepthCase { 3, 3900.0 }, DepthCase { 4, 14000.0 }));

TEST (TessarelBandDucker, DefaultsDuckByTwoSeventhsOfTheDepth)
{
    BandDucker ducker;
    ducker.prepare (sampleRate, 512);
    const float keys[5] = { -20.0f, -20.0f, -20.0f, -20.0f, -20.0f };
    auto s = noise (24000, 5);
    processInBlocks (ducker, s, 512, keys);
    const float depths[5] = { 6.0f, 7.0f, 8.0f, 7.0f, 5.0f };
    for (size_t b = 0; b < 5; ++b)
        EXPECT_NEAR (ducker.bandReductionDb[b].load(), 2.0f / 7.0f * depths[b], 0.01f);
}

TEST (TessarelBandDucker, DisabledBandPassesAndRecoveryIsFast)
{
    BandDucker ducker;
    ducker.prepare (sampleRate, 256);
    BandDucker::Settings settings;
    settings.amount = 7.0f;
    settings.bandEnabled[0] = false;
    settings.releaseMs = 500.0f;
    ducker.setSettings (settings);

    const float loud[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    auto s = noise (24000, 9);
    processInBlocks (ducker, s, 256, loud);
    // A disabled band stays at zero even though its key is loud.
    EXPECT_FLOAT_EQ (ducker.bandReductionDb[0].load(), 0.0f);
    // With amount 7, band 2 reaches its full 8 dB depth.
    EXPECT_NEAR (ducker.bandReductionDb[2].load(), 8.0f, 0.01f);

    // Key below the threshold: the 3 ms coefficient takes over, not the 500 ms release.
    auto more = noise (1200, 11); // 25 ms
    processInBlocks (ducker, more, 256, quietKeys);
    // 25 ms is enough for the meter to fall under 0.01 dB.
    EXPECT_LT (ducker.bandReductionDb[2].load(), 0.01f);
}

TEST (TessarelBandDucker, LongBlocksGoThroughInPiecesWithTheSameResult)
{
    BandDucker reference, chunked;
    // The reference has room for the whole block, so it runs in one pass.
    reference.prepare (sampleRate, 8192);
    chunked.prepare (sampleRate, 64);
    const float keys[5] = { -30.0f, -25.0f, -20.0f, -33.0f, -60.0f };

    auto a = noise (8192, 21);
    auto b = a;
    reference.process (a.data(), 2, 8192, keys);
    // The chunked ducker has to split the block internally, yet must match the reference to within
    // 1e-6.
    chunked.process (b.data(), 2, 8192, keys); // 128 times the prepared size
    EXPECT_EQ (chunked.getBlockSize(), 64) << "the scratch does not grow";
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        ASSERT_NEAR (a.left[i], b.left[i], 1.0e-6f);
        ASSERT_NEAR (a.right[i], b.right[i], 1.0e-6f);
    }
}

TEST (TessarelBandDucker, MonoBufferUsesChannelZeroOnly)
{
    BandDucker ducker;
    ducker.prepare (sampleRate, 512);
    const float keys[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    auto s = noise (4800, 2);
    const auto before = s;
    float* mono[1] = { s.left.data() };
    // With a channel count of 1, only the left buffer is processed.
    ducker.process (mono, 1, 4800, keys);
    EXPECT_LT (rms (s.left, 2400, 4800), rms (before.left, 2400, 4800));
    // An exact equality check: the right channel must not be touched at all.
    EXPECT_EQ (s.right, before.right);
}

TEST (TessarelBandDucker, OffOrUnpreparedDoesNothing)
{
    const float keys[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    auto s = noise (1024, 4);
    const auto before = s;

    BandDucker unprepared;
    // Without prepare, process must leave the buffer bit-identical.
    unprepared.process (s.data(), 2, 1024, keys);
    EXPECT_EQ (s.left, before.left);

    BandDucker off;
    off.prepare (sampleRate, 512);
    BandDucker::Settings settings;
    settings.enabled = false;
    off.setSettings (settings);
    off.process (s.data(), 2, 1024, keys);
    EXPECT_EQ (s.left, before.left);
    // A zero-length call must also leave the buffer unchanged.
    off.process (s.data(), 2, 0, keys);
    EXPECT_EQ (s.left, before.left);
}

TEST (TessarelBandDucker, NonFiniteAndHugeInputDoNotPoisonTheFilters)
{
    BandDucker ducker;
    ducker.prepare (sampleRate, 512);
    const float keys[5] = { -20.0f, -20.0f, -20.0f, -20.0f, -20.0f };

    Stereo bad (512);
    for (size_t i = 0; i < 512; ++i)
    {
        // NaN, infinity and values near the float maximum fill one whole block before any good
        // input arrives.
        bad.left[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        bad.right[i] = (i % 2 == 0) ? 3.0e38f : -3.0e38f;
    }
    ducker.process (bad.data(), 2, 512, keys);

    auto good = noise (4800, 8);
    // The state left by the bad block must not leak into later blocks.
    processInBlocks (ducker, good, 512, keys);
    for (size_t i = 0; i < good.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (good.left[i])) << i;
        ASSERT_TRUE (std::isfinite (good.right[i])) << i;
    }
    // Clean noise has an RMS of about 0.144 (0.25/√3), so staying below 1 shows the filters
    // recovered.
    EXPECT_LT (rms (good.left, 2400, 4800), 1.0);
    for (auto& reduction : ducker.bandReductionDb)
        EXPECT_TRUE (std::isfinite (reduction.load()));
}

TEST (TessarelBandDucker, LowSampleRateKeepsTheCrossoversStable)
{
    // At 8 kHz the 6 kHz corner lies above Nyquist: it is pulled below it instead of going unstable.
    BandDucker ducker;
    ducker.prepare (8000.0, 256);
    Stereo s (8000);
    for (size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = 0.5f * (float) std::sin (2.0 * M_PI * 3000.0 * (double) i / 8000.0);
    processInBlocks (ducker, s, 256, quietKeys);
    // A 3 kHz sine at amplitude 0.5 has an RMS of about 0.354, and these bounds check that it
    // passes roughly unchanged without blowing up.
    EXPECT_LT (rms (s.left, 4000, 8000), 0.5);
    EXPECT_GT (rms (s.left, 4000, 8000), 0.3);
}
} // namespace
