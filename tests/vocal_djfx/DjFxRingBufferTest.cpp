// Ring buffer of the DJ effects: reads back by offset, wrapping, interpolation and the empty ring.
#include "vocal/processor/djfx/DjFxRingBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // Writes the values 1 to count in order, so each stored value equals its write number. When
    // count is above length, the earliest values are overwritten.
    DjFxRingBuffer filled (int length, int count)
    {
        DjFxRingBuffer ring;
        ring.resize (length);

        for (int i = 1; i <= count; ++i)
            ring.write ((float) i);

        return ring;
    }
}

TEST (DjFxRingBuffer, ReadsBackFromTheNewestSample)
{
    // Eleven writes into eight slots: 11 mod 8 = 3 is the next write index, and the slots hold 4
    // to 11. Offset 1 is the newest sample.
    const auto ring = filled (8, 11); // holds 4 .. 11, next write at index 3
    EXPECT_EQ (ring.getWriteIndex(), 3);
    EXPECT_EQ (ring.read (1), 11.0f);
    EXPECT_EQ (ring.read (3), 9.0f);
    EXPECT_EQ (ring.read (8), 4.0f);   // the oldest
    EXPECT_EQ (ring.read (0), 4.0f);   // the slot written next is the oldest too
}

// Offsets are taken modulo the length, including negative values and both ends of the int range,
// so every read lands on a stored sample: 9 reads like 1 and -1 reads like 7.
TEST (DjFxRingBuffer, OffsetsOutsideTheRingWrapInsteadOfLeavingIt)
{
    const auto ring = filled (8, 11);

    for (const int back : { 9, 17, -1, -7, 1000003, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
    {
        const auto value = ring.read (back);
        EXPECT_GE (value, 4.0f) << back;
        EXPECT_LE (value, 11.0f) << back;
    }

    EXPECT_EQ (ring.read (9), ring.read (1));
    EXPECT_EQ (ring.read (-1), ring.read (7));
}

// Fractional offsets blend linearly toward the older neighbour. For 1.25 the result is 11 + 0.25 ×
// (10 − 11) = 10.75, and 9.5 wraps to the same place as 1.5.
TEST (DjFxRingBuffer, InterpolatesTowardsTheOlderSample)
{
    const auto ring = filled (8, 11);
    EXPECT_FLOAT_EQ (ring.readInterpolated (1.0), 11.0f);
    EXPECT_FLOAT_EQ (ring.readInterpolated (1.25), 10.75f);
    EXPECT_FLOAT_EQ (ring.readInterpolated (2.5), 9.5f);
    EXPECT_FLOAT_EQ (ring.readInterpolated (9.5), ring.readInterpolated (1.5));
}

// NaN, infinite and negative offsets read zero. A huge finite offset still has to give a finite
// value.
TEST (DjFxRingBuffer, BadInterpolationOffsetsReadZero)
{
    const auto ring = filled (8, 11);

    for (const double bad : { std::nan (""), (double) INFINITY, (double) -INFINITY, -0.5 })
        EXPECT_EQ (ring.readInterpolated (bad), 0.0f);

    EXPECT_TRUE (std::isfinite (ring.readInterpolated (1.0e300)));
}

// A ring that was never sized, or was sized negative, has length 0: writes are dropped and every
// read gives zero.
TEST (DjFxRingBuffer, EmptyRingReadsZeroAndIgnoresWrites)
{
    DjFxRingBuffer ring;
    ring.write (5.0f);
    EXPECT_EQ (ring.getLength(), 0);
    EXPECT_EQ (ring.read (1), 0.0f);
    EXPECT_EQ (ring.readInterpolated (1.5), 0.0f);

    ring.resize (-4);
    EXPECT_EQ (ring.getLength(), 0);
}

// clear keeps the allocated length but zeroes every slot and the write index.
TEST (DjFxRingBuffer, ClearZeroesContentsAndWriteIndex)
{
    auto ring = filled (8, 5);
    ring.clear();
    EXPECT_EQ (ring.getWriteIndex(), 0);
    EXPECT_EQ (ring.getLength(), 8);

    for (int back = 0; back <= 8; ++back)
        EXPECT_EQ (ring.read (back), 0.0f);
}

// Each value encodes the write index at the start of its run (times 1000) plus its position in the
// run, so a sample stored in the wrong slot shows up. Runs of 150 overrun every length, and 64
// exactly fills the 64-slot ring.
TEST (DjFxRingBuffer, BlockWritesLeaveTheRingAsSampleWritesDo)
{
    // Runs that fit, that wrap, that fill the ring exactly, that overrun it, and empty runs.
    for (const int length : { 1, 7, 64 })
    {
        DjFxRingBuffer bySample, byBlock;
        bySample.resize (length);
        byBlock.resize (length);
        std::vector<float> values;

        for (const int count : { 3, 0, 5, 64, 1, 150, 7, 13, 2 })
        {
            SCOPED_TRACE (::testing::Message() << "length " << length << ", run of " << count);
            values.resize ((size_t) count);

            for (auto& v : values)
                v = (float) (bySample.getWriteIndex() * 1000 + (&v - values.data()));

            for (const auto v : values)
                bySample.write (v);

            byBlock.writeBlock (values.data(), count);

            ASSERT_EQ (byBlock.getWriteIndex(), bySample.getWriteIndex());
            for (int back = 0; back <= length; ++back)
                ASSERT_EQ (byBlock.read (back), bySample.read (back)) << back;
        }
    }

    // A block write into a zero-length ring is dropped the same way a single write is.
    DjFxRingBuffer empty;
    const float one = 1.0f;
    empty.writeBlock (&one, 1);
    EXPECT_EQ (empty.getWriteIndex(), 0);
    EXPECT_EQ (empty.read (1), 0.0f);
}
