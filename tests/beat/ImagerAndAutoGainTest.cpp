// Tests of the beat plug-in's stereo imager (manual and automatic width, smoothing) and of its
// automatic gain and block level measurement.
#include "beat/AutoGain.h"
#include "beat/StereoImager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Every prepare call and the sine generator use this rate, so a 480-sample block is 10 ms and the
// millisecond time constants below map directly to block counts.
constexpr double sampleRate = 48000.0;

// Owns both channels and the two-pointer array that process takes.
struct Pair
{
    std::vector<float> left, right;
    float* pointers[2] {};
    // Refreshes the pointers on every call: a copied Pair (such as `input` below) would otherwise
    // carry pointers into the vectors it was copied from.
    float* const* data()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }
};

/** A block whose mid and side signals are two different sines of the given amplitudes. */
Pair midSide (int n, float midAmplitude, float sideAmplitude, int offset = 0)
{
    // The pointers stay null until data() is called.
    Pair p { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    for (int i = 0; i < n; ++i)
    {
        // The offset keeps the sines continuous across blocks: run passes b * blockSize, so block
        // b starts where block b - 1 stopped.
        const auto t = (double) (i + offset) / sampleRate;
        const float mid = midAmplitude * (float) std::sin (2.0 * M_PI * 220.0 * t);
        const float side = sideAmplitude * (float) std::sin (2.0 * M_PI * 330.0 * t);
        // With L = mid + side and R = mid - side, (L + R) / 2 gives back the mid and (L - R) / 2
        // the side, which is how the tests check the output.
        p.left[(size_t) i] = mid + side;
        p.right[(size_t) i] = mid - side;
    }
    return p;
}

// Prepares before applying settings; with autoWidth off, manualWidth is the target the width
// glides to.
void makeManual (StereoImager& imager, float width)
{
    imager.prepare (sampleRate);
    StereoImager::Settings settings;
    settings.autoWidth = false;
    settings.manualWidth = width;
    imager.setSettings (settings);
}

// The processed blocks are thrown away: only the imager's state (its width and levels) is examined
// afterwards.
void run (StereoImager& imager, int blocks, int blockSize, float mid, float side)
{
    for (int b = 0; b < blocks; ++b)
    {
        auto p = midSide (blockSize, mid, side, b * blockSize);
        imager.process (p.data(), 2, blockSize);
    }
}

TEST (TessarelStereoImager, ManualZeroMakesMonoAndTwoHundredDoublesTheSide)
{
    StereoImager narrow;
    makeManual (narrow, 0.0f);
    run (narrow, 400, 480, 0.3f, 0.2f); // 4 s: far past the 200 ms fall
    EXPECT_NEAR (narrow.currentWidth.load(), 0.0f, 1.0e-3f);
    auto p = midSide (480, 0.3f, 0.2f);
    const auto input = p;
    // At width 0 the side is removed, so both outputs should equal the input's mid, 0.3 times the
    // 220 Hz sine.
    narrow.process (p.data(), 2, 480);
    for (size_t i = 0; i < p.left.size(); ++i)
    {
        const float mid = (input.left[i] + input.right[i]) * 0.5f;
        ASSERT_NEAR (p.left[i], mid, 1.0e-5f);
        ASSERT_NEAR (p.right[i], mid, 1.0e-5f);
    }

    StereoImager wide;
    makeManual (wide, 200.0f);
    run (wide, 100, 480, 0.3f, 0.2f);
    // A float one-pole settles within a few hundredths of its target.
    EXPECT_NEAR (wide.currentWidth.load(), 200.0f, 0.05f);
    // Uses the width actually reached rather than 200 so the side-gain check is not thrown off by
    // the 0.05 shortfall; 200 % gives a gain of about 2.
    const float g = wide.currentWidth.load() / 100.0f;
    auto q = midSide (480, 0.3f, 0.2f);
    const auto original = q;
    wide.process (q.data(), 2, 480);
    for (size_t i = 0; i < q.left.size(); ++i)
    {
        const float side = (original.left[i] - original.right[i]) * 0.5f;
        // The side is scaled by the width while the mid passes unchanged.
        ASSERT_NEAR ((q.left[i] - q.right[i]) * 0.5f, g * side, 1.0e-5f);
        ASSERT_NEAR ((q.left[i] + q.right[i]) * 0.5f, (original.left[i] + original.right[i]) * 0.5f, 1.0e-5f);
    }
}

struct AutoCase
{
    // Mid level over side level, in dB.
    float ratioDb;
    // Width in percent.
    float expectedWidth;
};

class TessarelAutoWidth : public testing::TestWithParam<AutoCase> {};

TEST_P (TessarelAutoWidth, FollowsTheMidSideBalance)
{
    const float mid = 0.1f;
    // For 5 dB, side = 0.1 / 10^0.25 ≈ 0.0562.
    const float side = mid / std::pow (10.0f, GetParam().ratioDb / 20.0f);
    EXPECT_NEAR (StereoImager::autoTargetWidth (mid, side, {}), GetParam().expectedWidth, 0.01f);
}

// The table expects 100 % between -3 and +3 dB, then 10 % per dB beyond that, clamped to 90..175:
// 9 dB gives 160, 12 dB would give 190 and is limited to 175, and -5 dB would give 80 and is
// raised to 90.
INSTANTIATE_TEST_SUITE_P (Table, TessarelAutoWidth,
                          testing::Values (AutoCase { 5.0f, 120.0f }, AutoCase { 12.0f, 175.0f }, // 190 limited
                                           AutoCase { -5.0f, 90.0f },                             // 80 raised
                                           AutoCase { 2.0f, 100.0f }, AutoCase { -2.9f, 100.0f },
                                           AutoCase { -3.5f, 95.0f }, AutoCase { 9.0f, 160.0f }));

TEST (TessarelStereoImager, SilentOrMonoSideCountsAsStrongCentre)
{
    // Both levels zero, and a side about 72 dB below the mid, each give the 175 % maximum.
    EXPECT_FLOAT_EQ (StereoImager::autoTargetWidth (0.0f, 0.0f, {}), 175.0f);
    EXPECT_FLOAT_EQ (StereoImager::autoTargetWidth (0.2f, 0.00005f, {}), 175.0f);
    EXPECT_FLOAT_EQ (StereoImager::autoTargetWidth (0.0f, 0.2f, {}), 90.0f) << "side only: -100 dB, narrowed to the minimum";
}

TEST (TessarelStereoImager, AutoWidthSettlesOnTheMeasuredBalance)
{
    StereoImager imager;
    imager.prepare (sampleRate);
    // Mid 5 dB above side: 120 %.
    run (imager, 2000, 480, 0.3f, 0.3f / std::pow (10.0f, 5.0f / 20.0f));
    EXPECT_NEAR (imager.currentWidth.load(), 120.0f, 0.5f);
}

TEST (TessarelStereoImager, RisesWithFiftyAndFallsWithTwoHundredMilliseconds)
{
    StereoImager imager;
    makeManual (imager, 175.0f);
    // Starting from 100 % towards 175 % with a 50 ms rise, one time constant leaves 100 + 75 · (1
    // - e⁻¹) ≈ 147.4.
    run (imager, 5, 480, 0.3f, 0.1f); // 50 ms: one time constant
    EXPECT_NEAR (imager.currentWidth.load(), 100.0f + 75.0f * (1.0f - std::exp (-1.0f)), 0.2f);
    // 950 ms more is 19 time constants, close enough to 175 for a 0.01 tolerance.
    run (imager, 95, 480, 0.3f, 0.1f);
    EXPECT_NEAR (imager.currentWidth.load(), 175.0f, 0.01f);

    // Keeps autoWidth off; only the target changes, so the fall time constant applies.
    StereoImager::Settings back = imager.getSettings();
    back.manualWidth = 100.0f;
    imager.setSettings (back);
    // After 200 ms, one fall time constant, the width is at 100 + 75 · e⁻¹ ≈ 127.6.
    run (imager, 20, 480, 0.3f, 0.1f); // 200 ms
    EXPECT_NEAR (imager.currentWidth.load(), 100.0f + 75.0f * std::exp (-1.0f), 0.2f);
}

TEST (TessarelStereoImager, LeavesMonoBuffersAndOffStateAlone)
{
    StereoImager imager;
    makeManual (imager, 0.0f);
    auto p = midSide (480, 0.3f, 0.2f);
    const auto before = p;
    // A single channel is left alone, even at width 0, which would otherwise collapse stereo to
    // mono.
    imager.process (p.data(), 1, 480);
    EXPECT_EQ (p.left, before.left);

    StereoImager::Settings off = imager.getSettings();
    off.enabled = false;
    imager.setSettings (off);
    // When disabled, both channels pass through bit for bit and the reported width is 100.
    imager.process (p.data(), 2, 480);
    EXPECT_EQ (p.left, before.left);
    EXPECT_EQ (p.right, before.right);
    EXPECT_FLOAT_EQ (imager.currentWidth.load(), 100.0f);
}

TEST (TessarelStereoImager, NonFiniteSamplesLeaveTheLevelsUsable)
{
    StereoImager imager;
    imager.prepare (sampleRate);
    // NaN on the left and infinity on the right, so the mid and side sums are not numbers.
    Pair bad { std::vector<float> (480, std::numeric_limits<float>::quiet_NaN()),
               std::vector<float> (480, std::numeric_limits<float>::infinity()) };
    imager.process (bad.data(), 2, 480);
    EXPECT_TRUE (std::isfinite (imager.getMidLevel()));
    EXPECT_TRUE (std::isfinite (imager.getSideLevel()));
    EXPECT_TRUE (std::isfinite (imager.currentWidth.load()));

    // Normal blocks after the bad one must give finite output, so no NaN may remain in the
    // smoothing state.
    run (imager, 10, 480, 0.3f, 0.1f);
    auto p = midSide (480, 0.3f, 0.1f);
    imager.process (p.data(), 2, 480);
    for (auto v : p.left)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (TessarelAutoGain, ApproachesTheLoudnessWindow)
{
    struct Case
    {
        float levelDb, expectedGainDb;
    };
    // -20 dB: level follower -20, target 3.75; 0 dB: target -6.25, limited to -6; -12 dB: inside
    // the window, the target decays towards 0.
    for (const auto c : { Case { -20.0f, 3.75f }, Case { 0.0f, -6.0f }, Case { -12.0f, 0.0f } })
    {
        // A fresh AutoGain for each case, so no follower state carries between levels.
        AutoGain gain;
        for (int block = 0; block < 60000; ++block)
            gain.update (c.levelDb, true);
        // The follower must reach the input level first, so the gain is judged against a settled
        // level.
        EXPECT_NEAR (gain.getLevelDb(), c.levelDb, 0.01f);
        EXPECT_NEAR (gain.getGainDb(), c.expectedGainDb, 0.02f) << "level " << c.levelDb;
    }
}

TEST (TessarelAutoGain, DisabledGivesZeroAndKeepsTheFollower)
{
    AutoGain gain;
    for (int block = 0; block < 200; ++block)
        gain.update (-20.0f, true);
    const float follower = gain.getLevelDb();
    EXPECT_GT (gain.getGainDb(), 0.0f);

    // Disabled: the call returns 0 and the target is 0, but the follower keeps its value so that
    // re-enabling starts from it.
    EXPECT_FLOAT_EQ (gain.update (-20.0f, false), 0.0f);
    EXPECT_FLOAT_EQ (gain.getTargetDb(), 0.0f);
    EXPECT_FLOAT_EQ (gain.getLevelDb(), follower);

    gain.update (-20.0f, true);
    const float before = gain.getLevelDb();
    // A NaN level still yields a finite gain.
    EXPECT_TRUE (std::isfinite (gain.update (std::numeric_limits<float>::quiet_NaN(), true)));
    EXPECT_FLOAT_EQ (gain.getLevelDb(), before) << "a level that is no number is not followed";
}

TEST (TessarelBlockLevel, MeasuresEveryFourthSample)
{
    std::vector<float> onlyOdd (512, 0.0f);
    for (size_t i = 1; i < onlyOdd.size(); i += 2)
        onlyOdd[i] = 1.0f;
    // Nonzero values sit only at odd indices; sampling indices 0, 4, 8 sees only zeros, giving the
    // -60 dB floor.
    EXPECT_FLOAT_EQ (blockLevelDb (onlyOdd.data(), 512), -60.0f);

    std::vector<float> full (512, 0.5f);
    // A constant 0.5 gives 20 · log10 (0.5) ≈ -6.0206 dB.
    EXPECT_NEAR (blockLevelDb (full.data(), 512), -6.0206f, 1.0e-3f);

    std::vector<float> quiet (512, 1.0e-5f);
    // 1e-5 would be -100 dB.
    EXPECT_FLOAT_EQ (blockLevelDb (quiet.data(), 512), -60.0f) << "floored at -60 dB";

    full[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (std::isfinite (blockLevelDb (full.data(), 512)));
    // With n = 0 nothing is measured; with n = 1 only index 0, the NaN, is read, and both give the
    // floor.
    EXPECT_FLOAT_EQ (blockLevelDb (full.data(), 0), -60.0f);
    EXPECT_FLOAT_EQ (blockLevelDb (full.data(), 1), -60.0f) << "one sample, and it is not a number";
}
} // namespace

TEST (TessarelStereoImager, FiniteInputNearTheTopOfTheFloatRangeStaysFinite)
{
    // Anti-phase ±2e38: the side signal alone is 4e38 before halving, beyond the float range.
    constexpr float largest = std::numeric_limits<float>::max();
    // Each case holds one constant left and right value, a width, and whether the width is
    // automatic.
    struct Case { const char* name; float left, right; float width; bool autoWidth; };
    const Case cases[] = {
        { "±2e38 anti-phase, automatic width", 2.0e38f, -2.0e38f, 100.0f, true },
        { "±2e38 anti-phase, 200 %", 2.0e38f, -2.0e38f, 200.0f, false },
        { "largest in phase, 200 %", largest, largest, 200.0f, false },
        { "largest against a small sample, 200 %", largest, -1.0f, 200.0f, false },
    };

    for (const auto& c : cases)
    {
        StereoImager imager;
        imager.prepare (sampleRate);
        StereoImager::Settings settings;
        settings.autoWidth = c.autoWidth;
        settings.manualWidth = c.width;
        imager.setSettings (settings);

        // 50 blocks is 500 ms, ten rise time constants, so the 200 % cases reach full width while
        // the output is checked.
        for (int block = 0; block < 50; ++block)
        {
            // A fresh buffer each block, since process overwrites it in place.
            Pair p { std::vector<float> (480, c.left), std::vector<float> (480, c.right) };
            imager.process (p.data(), 2, 480);
            for (size_t i = 0; i < 480; ++i)
                ASSERT_TRUE (std::isfinite (p.left[i]) && std::isfinite (p.right[i])) << c.name << ", block " << block;
        }
    }
}
