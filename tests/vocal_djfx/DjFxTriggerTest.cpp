// Requests and start timing of the DJ effects engine: half-bar and bar starts of the beat clock,
// at-once starts without a clock, the 3 s time-out and the tape stop's second trigger.
#include "tests/vocal_djfx/DjFxTestRig.h"

#include <gtest/gtest.h>

using namespace djfxtest;

namespace
{
    // With a steady input of 1 and "1/8 Note", the sample an effect starts on is the first one
    // that is no longer 1: the step fades in from 0 and the ramp adds the live voice at -40 dB.
    long long firstStartedSample (const Rig& rig, long long from)
    {
        for (auto i = from; i < (long long) rig.output.size(); ++i)
            if (rig.out (i) != 1.0f)
                return i;

        return -1;
    }

    // Preset "1/8 Note" and a running clock.
    void startClock (Rig& rig)
    {
        rig.engine.setPreset (0);
        rig.runBlock (one, { 1.0f, true });
        rig.runBlock (one, { 1.1f, true });
    }
}

struct StartCase
{
    float previous, phase;
    int blockSize;
    long long startSample;
};

class DjFxStartTiming : public ::testing::TestWithParam<StartCase> {};

TEST_P (DjFxStartTiming, EffectStartsOnTheAllowedBeatInsideTheBlock)
{
    const auto c = GetParam();
    Rig rig (44100.0, 256);
    startClock (rig);
    rig.runBlock (one, { c.previous, true });
    rig.engine.requestEffect();
    EXPECT_TRUE (rig.engine.isEffectPending());

    const auto blockStart = rig.processed;
    rig.runBlock (one, { c.phase, true }, c.blockSize);

    EXPECT_EQ (firstStartedSample (rig, blockStart), blockStart + c.startSample);
    EXPECT_NEAR (rig.out (blockStart + c.startSample), 0.01f, 1.0e-6f);
    EXPECT_FALSE (rig.engine.isEffectPending());
    EXPECT_TRUE (rig.engine.isEffectPlaying());
    EXPECT_TRUE (rig.engine.isAnyEffectActive());
}

INSTANTIATE_TEST_SUITE_P (Cases, DjFxStartTiming, ::testing::Values (
    StartCase { 1.9f, 2.3f, 512, 128 },
    StartCase { 3.8f, 0.2f, 512, 256 },     // bar wrap
    StartCase { 1.9f, 2.3f, 3000, 750 },    // a block longer than the scratch: starts in its 2nd chunk
    StartCase { 3.8f, 0.2f, 4096, 2048 }));

TEST (DjFxTrigger, NoAllowedBeatKeepsTheRequestPending)
{
    Rig rig;
    startClock (rig);
    rig.runBlock (one, { 0.5f, true });
    rig.engine.requestEffect();
    const auto blockStart = rig.processed;
    rig.runBlock (one, { 0.9f, true });

    EXPECT_EQ (firstStartedSample (rig, blockStart), -1);
    EXPECT_TRUE (rig.engine.isEffectPending());
    EXPECT_FALSE (rig.engine.isAnyEffectActive());
    EXPECT_EQ (rig.engine.getWaitCounter(), 512);
}

TEST (DjFxTrigger, JustPreparedClockFindsNoBeatUntilItHasRunOneBlock)
{
    Rig rig;
    rig.engine.setPreset (0);
    rig.runBlock (one, { 2.3f, true });   // first clock after prepare: no previous phase
    EXPECT_EQ (rig.engine.getPreviousPhase(), -1.0f);

    rig.engine.requestEffect();
    rig.runBlock (one, { 2.7f, true });
    EXPECT_TRUE (rig.engine.isEffectPending());

    const auto blockStart = rig.processed;
    rig.runBlock (one, { 3.5f, true });
    rig.runBlock (one, { 0.25f, true });  // bar start at int(0.5 / 0.75 * 512) of this block
    EXPECT_EQ (firstStartedSample (rig, blockStart), blockStart + 512 + 341);
}

TEST (DjFxTrigger, ClockReturningAfterAGapFindsNoBeatInItsFirstBlock)
{
    Rig rig;
    startClock (rig);
    rig.runBlock (one, { 1.5f, true });
    rig.engine.requestEffect();
    const auto gapStart = rig.processed;
    rig.runBlock (one, { 0.0f, false });  // the beat plug-in went away for a block: 1.5 -> 0 is no bar start
    EXPECT_EQ (firstStartedSample (rig, gapStart), -1);
    EXPECT_TRUE (rig.engine.isEffectPending());

    const auto blockStart = rig.processed;
    rig.runBlock (one, { 2.3f, true });

    EXPECT_EQ (firstStartedSample (rig, blockStart), -1);
    EXPECT_TRUE (rig.engine.isEffectPending());
}

TEST (DjFxTrigger, WithoutAClockTheStartIsSampleZeroOfTheNextBlock)
{
    Rig rig;
    rig.engine.setPreset (0);
    rig.runBlock (one);
    EXPECT_FALSE (rig.engine.isClockValid());

    rig.engine.requestEffect();
    const auto blockStart = rig.processed;
    rig.runBlock (one, { 0.5f, true });   // the clock coming back does not delay an at-once request
    EXPECT_EQ (firstStartedSample (rig, blockStart), blockStart);
}

TEST (DjFxTrigger, RequestWhoseBeatNeverComesStartsAfterThreeSeconds)
{
    Rig rig;
    startClock (rig);
    rig.runBlock (one, { 0.5f, true });
    rig.engine.requestEffect();
    EXPECT_EQ (rig.engine.getTimeoutSamples(), 132300);

    // A clock standing still at 0.5 never crosses a bar or half-bar start.
    for (int block = 1; block <= 258; ++block)
    {
        rig.runBlock (one, { 0.5f, true });
        ASSERT_TRUE (rig.engine.isEffectPending()) << block;
        ASSERT_FALSE (rig.engine.isAnyEffectActive()) << block;
    }

    // 259 * 512 = 132608 samples reach the 132300-sample time-out: start at sample 0.
    const auto blockStart = rig.processed;
    rig.runBlock (one, { 0.5f, true });
    EXPECT_FALSE (rig.engine.isEffectPending());
    EXPECT_TRUE (rig.engine.isEffectPlaying());
    EXPECT_EQ (firstStartedSample (rig, blockStart - 10), blockStart);
    EXPECT_EQ (rig.engine.getWaitCounter(), 0);
}

TEST (DjFxTrigger, TimeOutFollowsTheSampleRate)
{
    DjFxEngine engine;
    engine.prepare (192000.0, 512);
    EXPECT_EQ (engine.getTimeoutSamples(), 576000);
}

TEST (DjFxTrigger, PresetsEighteenAndAboveStartTheChopPlayer)
{
    for (const int preset : { 18, 19 })
    {
        Rig rig;
        rig.engine.setPreset (preset);
        rig.engine.requestEffect();
        rig.runBlock (one);
        EXPECT_TRUE (rig.engine.getChopper().isActive()) << preset;
        EXPECT_FALSE (rig.engine.getPatternPlayer().isActive()) << preset;
    }

    Rig rig;
    rig.engine.setPreset (9);
    rig.engine.requestEffect();
    rig.runBlock (one);
    EXPECT_TRUE (rig.engine.getPatternPlayer().isActive());
    EXPECT_FALSE (rig.engine.getChopper().isActive());
}

TEST (DjFxTrigger, SecondTapeStopTriggerRestartsTheRampButNotTheTapeStop)
{
    Rig rig;
    rig.engine.requestTapeStop();
    rig.runSamples (30000, zero);
    ASSERT_EQ (rig.engine.getTapeStop().getState(), DjFxTapeStop::slicing);
    const auto sliceBefore = rig.engine.getTapeStop().getSliceIndex();
    EXPECT_EQ (sliceBefore, 1);
    EXPECT_EQ (rig.engine.getRamp().getStage(), 1);

    rig.engine.requestTapeStop();
    rig.runBlock (zero);
    EXPECT_FALSE (rig.engine.isTapeStopPending());
    EXPECT_EQ (rig.engine.getTapeStop().getState(), DjFxTapeStop::slicing);
    EXPECT_EQ (rig.engine.getTapeStop().getSliceIndex(), sliceBefore);
    EXPECT_EQ (rig.engine.getRamp().getStage(), 0);
    EXPECT_EQ (rig.engine.getRamp().getCounter(), 512);
}

TEST (DjFxTrigger, AnEffectDuringATapeStopStopsNothingOfTheTapeStop)
{
    Rig rig;
    rig.engine.setPreset (0);
    rig.engine.requestTapeStop();
    rig.runBlock (zero);
    rig.engine.requestEffect();
    rig.runBlock (zero);

    EXPECT_TRUE (rig.engine.isTapeStopPlaying());
    EXPECT_TRUE (rig.engine.isEffectPlaying());
}

TEST (DjFxTrigger, ResetDropsRequestsAndStopsEverything)
{
    Rig rig;
    rig.engine.requestTapeStop();
    rig.runBlock (one);
    rig.engine.requestEffect();
    rig.engine.reset();

    EXPECT_FALSE (rig.engine.isAnyEffectActive());
    EXPECT_FALSE (rig.engine.isEffectPending());
    EXPECT_FALSE (rig.engine.isTapeStopPending());
    EXPECT_FALSE (rig.engine.getRamp().isActive());
    EXPECT_EQ (rig.engine.getPreviousPhase(), -1.0f);

    const auto blockStart = rig.processed;
    rig.runBlock (one);
    EXPECT_EQ (firstStartedSample (rig, blockStart), -1);
}
