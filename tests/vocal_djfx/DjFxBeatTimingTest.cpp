// Trigger timing: the sample of a block at which the next bar or half-bar start falls.
#include "vocal/processor/djfx/DjFxBeatTiming.h"

#include <gtest/gtest.h>

#include <cmath>

struct BeatCase
{
    float previous, phase;
    int samples;
    int expected;
};

class DjFxAllowedBeat : public ::testing::TestWithParam<BeatCase> {};

TEST_P (DjFxAllowedBeat, FindsTheFirstBarOrHalfBarStart)
{
    const auto c = GetParam();
    EXPECT_EQ (djfx::samplesToNextAllowedBeat (c.previous, c.phase, c.samples), c.expected)
        << c.previous << " -> " << c.phase << " over " << c.samples;
}

INSTANTIATE_TEST_SUITE_P (Cases, DjFxAllowedBeat, ::testing::Values (
    BeatCase { 1.9f, 2.3f, 512, 128 },     // half bar: int(0.1 / 0.4 * 512)
    BeatCase { 3.8f, 0.2f, 512, 256 },     // bar wrap: beat 4 at int(0.2 / 0.4 * 512)
    BeatCase { 0.5f, 0.9f, 512, -1 },      // no bar or half-bar start in the block
    BeatCase { 2.2f, 3.9f, 512, -1 },      // beat 3 is not allowed
    BeatCase { -1.0f, 2.3f, 512, -1 },     // no previous phase yet
    BeatCase { 1.9f, 2.3f, 0, -1 },
    BeatCase { 1.9f, 2.3f, -5, -1 },
    BeatCase { 2.0f, 2.5f, 512, -1 },      // a block that starts on beat 2 has already had it
    BeatCase { 0.0f, 0.5f, 512, -1 },
    BeatCase { 1.0f, 2.0f, 512, 511 },     // reached exactly at the block's end: clamped
    BeatCase { 1.5f, 1.5f, 512, -1 },      // stopped clock
    BeatCase { 2.9f, 0.1f, 512, 469 },     // wrap with beat 3 skipped: int(1.1 / 1.2 * 512)
    BeatCase { 3.2f, 2.5f, 512, 124 },     // a long wrap finds beat 4 first: int(0.8 / 3.3 * 512)
    BeatCase { 3.9995f, 2.5f, 1000, 800 }, // beat 4 already passed: beat 2 of the next bar
    BeatCase { 3.9995f, 1.5f, 1000, -1 }));

TEST (DjFxAllowedBeat, NonFinitePhasesFindNothing)
{
    for (const float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        EXPECT_EQ (djfx::samplesToNextAllowedBeat (bad, 2.3f, 512), -1);
        EXPECT_EQ (djfx::samplesToNextAllowedBeat (1.9f, bad, 512), -1);
    }
}

TEST (DjFxAllowedBeat, OffsetsStayInsideTheBlockForAnyPhases)
{
    for (float q = 0.0f; q < 12.0f; q += 0.173f)
        for (float p = -6.0f; p < 12.0f; p += 0.211f)
            for (const int n : { 1, 2, 511, 4096 })
            {
                const auto t = djfx::samplesToNextAllowedBeat (q, p, n);
                EXPECT_TRUE (t == -1 || (t >= 0 && t < n)) << q << " " << p << " " << n << " -> " << t;
            }
}
