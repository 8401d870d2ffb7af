// The tank, the pre-delay line and the early reflections each process a block in one go; the
// result must be exactly what their sample-by-sample forms give, for every block size, rate and
// setting, including the stretches that cross a line's end and input that overflows the tank.
// The whole reverb, with settings held, must not depend on how the host cuts its blocks.
#include "vocal/processor/reverb/ReverbDelays.h"
#include "vocal/processor/reverb/ReverbSignalPath.h"
#include "vocal/processor/reverb/ReverbTank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Noise with a few blocks far louder than any real signal, a NaN and an infinity.
std::vector<float> testInput (int length, unsigned seed)
{
    // Samples 1500–1999, 5000–5499, 8500–8999 and so on (where i / 500 % 7 is 3) are scaled to
    // about 3e37, close to the float maximum, so sums in the tank can overflow. For 12000 samples,
    // the NaN lands at index 4000 and the infinity at index 6000.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const auto loud = (i / 500) % 7 == 3;
        input[(size_t) i] = noise (random) * (loud ? 3.0e37f : 0.5f);
    }
    input[(size_t) (length / 3)] = std::numeric_limits<float>::quiet_NaN();
    input[(size_t) (length / 2)] = std::numeric_limits<float>::infinity();
    return input;
}

// The same float, or NaN on both sides.
::testing::AssertionResult same (float expected, float actual, int index)
{
    // == alone would fail on NaN, which is never equal to itself, so a NaN on both sides is
    // accepted explicitly. +0 and -0 still compare equal.
    if (expected == actual || (std::isnan (expected) && std::isnan (actual)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sample " << index << ": " << actual << " instead of " << expected;
}

// Splits `length` samples into blocks of the given sizes, in turn.
template <typename Process>
void inBlocks (int length, const std::vector<int>& sizes, Process&& process)
{
    // Cycles through the sizes and shortens the last block to what remains. For example, a length
    // of 10 with sizes {4, 5} gives blocks of 4, 5 and 1.
    size_t next = 0;
    for (int start = 0; start < length;)
    {
        const auto count = std::min (sizes[next++ % sizes.size()], length - start);
        process (start, count);
        start += count;
    }
}

struct TankCase { double rate; float damping; float decay; std::vector<int> blocks; };
// Lets the test framework print a readable name for each case.
void PrintTo (const TankCase& c, std::ostream* os) { *os << c.rate << " Hz, damping " << c.damping << ", first block " << c.blocks.front(); }
} // namespace

class ReverbTankBlock : public testing::TestWithParam<TankCase> {};

TEST_P (ReverbTankBlock, GivesExactlyWhatSampleBySampleGives)
{
    const auto& c = GetParam();
    // The two tanks are configured identically, so any difference comes only from the block form.
    ReverbTank bySample, byBlock;
    for (auto* tank : { &bySample, &byBlock })
    {
        tank->prepare (c.rate);
        tank->setDamping (c.damping);
        tank->setDecay (c.decay);
        tank->setRoomSize (0.9f);
        tank->setDiffusion (0.6f);
        tank->setWidth (0.7f);
        tank->setInputGain (0.5f);
    }

    constexpr int length = 12000;
    const auto inputL = testInput (length, 3), inputR = testInput (length, 4);
    // Both forms work in place, so each one gets its own copy of the input.
    auto expectedL = inputL, expectedR = inputR, actualL = inputL, actualR = inputR;

    for (int i = 0; i < length; ++i)
        bySample.process (expectedL[(size_t) i], expectedR[(size_t) i]);
    inBlocks (length, c.blocks, [&] (int start, int count)
    {
        byBlock.process (actualL.data() + start, actualR.data() + start, count);
    });

    for (int i = 0; i < length; ++i)
    {
        ASSERT_TRUE (same (expectedL[(size_t) i], actualL[(size_t) i], i));
        ASSERT_TRUE (same (expectedR[(size_t) i], actualR[(size_t) i], i));
    }
}

// Each row pairs a rate and settings with a block pattern. Patterns of mixed, odd and
// single-sample sizes move where the block edges fall in the delay lines.
INSTANTIATE_TEST_SUITE_P (Table, ReverbTankBlock, testing::Values (
    TankCase { 48000.0, 0.3f, 3.0f, { 512 } },
    TankCase { 48000.0, 0.0f, 10.0f, { 64, 37, 1, 130 } },      // no damping: every memory checked
    TankCase { 44100.0, 1.0f, 0.1f, { 3, 4096 } },
    TankCase { 8000.0, 0.2f, 2.0f, { 256, 5 } },                 // lines shorter than a stretch
    TankCase { 96000.0, 1.0e-30f, 5.0f, { 32 } },                // a damping that keeps a trace of the memory
    TankCase { 48000.0, 1.0e-40f, 5.0f, { 512 } }));             // a subnormal one: every memory checked

struct DelayCase { int delay; std::vector<int> blocks; };
void PrintTo (const DelayCase& c, std::ostream* os) { *os << "delay " << c.delay << ", first block " << c.blocks.front(); }

class ReverbPreDelayBlock : public testing::TestWithParam<DelayCase> {};

TEST_P (ReverbPreDelayBlock, GivesExactlyWhatSampleBySampleGives)
{
    const auto& c = GetParam();
    PreDelayLine bySample, byBlock;
    for (auto* line : { &bySample, &byBlock })
    {
        // Both lines use the same rate and delay. The delay cases run from 0 up to the line's end,
        // including 4001 - 64 and 4001 - 63, where a 64-sample block just fits or crosses the
        // wrap.
        line->prepare (8000.0);
        line->setDelay (c.delay);
    }

    constexpr int length = 20000;
    const auto input = testInput (length, 5);
    auto expected = input, actual = input;
    for (auto& x : expected)
        x = bySample.process (x);
    // The block form overwrites its slice of actual in place.
    inBlocks (length, c.blocks, [&] (int start, int count) { byBlock.process (actual.data() + start, count); });

    for (int i = 0; i < length; ++i)
        ASSERT_TRUE (same (expected[(size_t) i], actual[(size_t) i], i));
}

// The line holds 4001 samples at 8 kHz.
INSTANTIATE_TEST_SUITE_P (Table, ReverbPreDelayBlock, testing::Values (
    DelayCase { 0, { 64 } }, DelayCase { 1, { 7, 64 } }, DelayCase { 333, { 64, 1, 500 } },
    DelayCase { 4001 - 64, { 64 } }, DelayCase { 4001 - 63, { 64 } }, DelayCase { 4000, { 64, 3 } }));

struct ReflectionCase { double rate; std::vector<int> blocks; };
void PrintTo (const ReflectionCase& c, std::ostream* os) { *os << c.rate << " Hz, first block " << c.blocks.front(); }

class ReverbReflectionsBlock : public testing::TestWithParam<ReflectionCase> {};

TEST_P (ReverbReflectionsBlock, GivesExactlyWhatSampleBySampleGives)
{
    const auto& c = GetParam();
    EarlyReflections bySample, byBlock;
    for (auto* unit : { &bySample, &byBlock })
    {
        unit->prepare (c.rate);
        unit->setLevel (0.7f);
    }

    constexpr int length = 20000;
    const auto input = testInput (length, 6);
    // The block form reads from input and writes to a separate output, so expected and actual
    // start empty.
    std::vector<float> expected ((size_t) length), actual ((size_t) length);
    for (int i = 0; i < length; ++i)
        expected[(size_t) i] = bySample.process (input[(size_t) i]);

    // A mix of both forms on the same unit must also agree.
    int block = 0;
    inBlocks (length, c.blocks, [&] (int start, int count)
    {
        // Every fifth block goes through the per-sample call on the block unit, so both forms must
        // share and advance the same state.
        if (block++ % 5 == 4)
            for (int i = start; i < start + count; ++i)
                actual[(size_t) i] = byBlock.process (input[(size_t) i]);
        else
            byBlock.process (input.data() + start, actual.data() + start, count);
    });

    for (int i = 0; i < length; ++i)
        ASSERT_TRUE (same (expected[(size_t) i], actual[(size_t) i], i));
}

INSTANTIATE_TEST_SUITE_P (Table, ReverbReflectionsBlock, testing::Values (
    ReflectionCase { 48000.0, { 64 } }, ReflectionCase { 44100.0, { 64, 13, 1 } },
    ReflectionCase { 8000.0, { 37, 64, 65 } }, ReflectionCase { 192000.0, { 200, 64 } }));

TEST (ReverbSignalPathBlocks, HostBlockSizesDoNotChangeTheOutput)
{
    ReverbParameterValues values;
    values.lowPreDelay = 3;
    values.highPreDelay = 7;
    values.dryWet = 70.0f;

    constexpr int length = 9000;
    auto render = [&] (const std::vector<int>& blocks, int numChannels)
    {
        ReverbSignalPath reverb;
        reverb.prepare (44100.0, 700.0f);
        std::vector<float> left = testInput (length, 8), right = testInput (length, 9);
        // Unlike the unit tests, the whole path gets only finite audio: values are clamped to [-1,
        // 1] and NaN or infinity becomes 0.
        for (auto* channel : { &left, &right })
            for (auto& x : *channel)
                x = std::isfinite (x) ? std::max (-1.0f, std::min (1.0f, x)) : 0.0f;

        inBlocks (length, blocks, [&] (int start, int count)
        {
            float* channels[] = { left.data() + start, right.data() + start };
            // With one channel, the right vector is never passed, so both renders keep the clamped
            // right input unchanged.
            reverb.process (channels, numChannels, count, values, 100.0f);
        });
        // Appends the right channel after the left, so a single comparison covers both.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        // The 512-sample render is the reference that every other block pattern must match
        // exactly.
        const auto expected = render ({ 512 }, numChannels);
        for (const auto& blocks : std::vector<std::vector<int>> { { 1 }, { 2, 3 }, { 64, 65, 1 }, { 4096 }, { 5, 200, 63 } })
        {
            SCOPED_TRACE (blocks.front());
            const auto actual = render (blocks, numChannels);
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ (expected[i], actual[i]) << "sample " << i;
        }
    }
}
