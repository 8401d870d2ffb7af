// How an editor tells that its processor gets no more blocks: the watch's answers over time, for
// short and long host blocks, before the first block, and for a widget that watches nothing.
#include "platform/BlockActivity.h"

#include <gtest/gtest.h>

using veltrane::platform::BlockActivity;
using veltrane::platform::BlockArrivalWatch;

TEST (BlockArrivalWatch, BlocksArriveWhileTheCountMovedWithinThreeBlocksAtLeast100Ms)
{
    struct Case
    {
        const char* name;
        int blockSamples;
        double sampleRate;
        double waitMs;   // how long after the last block the watch still says "arriving"
    };
    const Case cases[] = {
        { "short blocks wait the shortest time", 512, 48000.0, 100.0 },
        { "long blocks wait three of them", 8192, 44100.0, 3.0 * 8192.0 * 1000.0 / 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BlockActivity activity;
        activity.blockArrived (c.blockSamples, c.sampleRate);
        BlockArrivalWatch watch (activity);

        // A watch that has not yet seen the count move takes the processor as idle.
        EXPECT_FALSE (watch.blocksArriving (1000.0));
        EXPECT_FALSE (watch.blocksArriving (1001.0));

        activity.blockArrived (c.blockSamples, c.sampleRate);
        EXPECT_TRUE (watch.blocksArriving (2000.0));
        EXPECT_TRUE (watch.blocksArriving (2000.0 + c.waitMs - 0.5));
        EXPECT_FALSE (watch.blocksArriving (2000.0 + c.waitMs + 0.5));
        EXPECT_FALSE (watch.blocksArriving (60000.0));

        // The next block, however late, counts at once.
        activity.blockArrived (c.blockSamples, c.sampleRate);
        EXPECT_TRUE (watch.blocksArriving (60001.0));
    }
}

TEST (BlockArrivalWatch, AWatchOfNothingAndABlockOfNothing)
{
    BlockArrivalWatch unwatched;
    EXPECT_TRUE (unwatched.blocksArriving (0.0));
    EXPECT_TRUE (unwatched.blocksArriving (1.0e9));

    // A block of no samples or at no sample rate still counts as a call; its length is not taken.
    BlockActivity activity;
    BlockArrivalWatch watch (activity);
    EXPECT_FALSE (watch.blocksArriving (0.0));
    activity.blockArrived (0, 0.0);
    EXPECT_EQ (activity.getBlockMs(), 0.0f);
    EXPECT_TRUE (watch.blocksArriving (10.0));
    EXPECT_TRUE (watch.blocksArriving (110.0));
    EXPECT_FALSE (watch.blocksArriving (111.0));
}
