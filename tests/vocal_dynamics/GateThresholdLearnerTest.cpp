// Threshold learner: pass-through while learning, automatic end, percentile, tracking.
#include "vocal/processor/dynamics/NoiseGate.h"
#include "tests/vocal_dynamics/DynamicsTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dynamicstest;

namespace
{
    // Rate and host block size for the gate tests; the learner limits checked below are stated for
    // this rate.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Feeds one block of constant magnitude whose RMS level is levelDb.
    void feedLevel (GateThresholdLearner& learner, float levelDb, int numSamples = blockSize)
    {
        // A constant magnitude makes the block's RMS equal that magnitude, e.g. -50 dB gives about
        // 0.00316 on every sample of its single channel.
        std::vector<float> samples (static_cast<size_t> (numSamples), std::pow (10.0f, levelDb / 20.0f));
        const float* channels[] = { samples.data() };
        learner.addBlock (channels, 1, numSamples);
    }
}

TEST (VocalDynamicsGateLearner, OutputEqualsInputWhileLearning)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);
    // Auto threshold off and learning started: the gate must pass the quiet 0.002 sine through
    // untouched for the whole run.
    gate.setAutoThreshold (false);
    gate.getLearner().start();

    auto buffer = sineBuffer (2, blockSize * 20, sampleRate, 300.0, 0.002f);
    const auto original = buffer;
    processInBlocks (buffer, blockSize, [&] (float* const* p, int c, int n) { gate.process (p, c, n); });

    // 10240 samples in total, far below the three-second limit, so learning is still running when
    // the output is compared.
    ASSERT_TRUE (gate.getLearner().isLearning());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (VocalDynamicsGateLearner, EndsByItselfAfterThreeSecondsKeepingMinus60WithoutQuietBlocks)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);
    auto& learner = gate.getLearner();
    // 144000 samples is three seconds at 48 kHz.
    EXPECT_EQ (learner.getLearnLimitSamples(), 144000);
    learner.start();

    // Loud audio: no block is quiet, so nothing is collected.
    auto buffer = constantBuffer (2, 144000, 0.5f);
    // 281 full blocks and a last one of 128 reach exactly the limit; learning stops only once the
    // count goes past it.
    processInBlocks (buffer, blockSize, [&] (float* const* p, int c, int n) { gate.process (p, c, n); });
    EXPECT_TRUE (learner.isLearning()) << "exactly the limit has not passed it yet";

    auto more = constantBuffer (2, blockSize, 0.5f);
    gate.process (more);

    EXPECT_FALSE (learner.isLearning());
    // With no block collected the floor keeps its -60 dB starting value and hasNoiseFloor stays
    // false.
    EXPECT_EQ (learner.getNoiseFloorDb(), -60.0f);
    EXPECT_FALSE (learner.hasNoiseFloor());
}

TEST (VocalDynamicsGateLearner, QuietBlocksThenFinishGiveTheirLevel)
{
    GateThresholdLearner learner;
    learner.prepare (sampleRate);
    learner.start();

    for (int i = 0; i < 60; ++i)
        feedLevel (learner, -50.0f);

    ASSERT_TRUE (learner.isLearning());
    learner.finish();

    EXPECT_FALSE (learner.isLearning());
    // Sixty identical levels give -50 at any percentile.
    EXPECT_NEAR (learner.getNoiseFloorDb(), -50.0f, 1.0e-3);
    EXPECT_TRUE (learner.hasNoiseFloor());
}

TEST (VocalDynamicsGateLearner, EstimateIsTenthPercentileOfCollectedLevels)
{
    GateThresholdLearner learner;
    learner.prepare (sampleRate);
    learner.start();

    // 25 quiet levels fed in descending order, plus blocks outside -70..-20 that must be ignored.
    for (int i = 0; i < 25; ++i)
    {
        // From -22 at i = 0 down to -58 at i = 24; the -10 and -80 blocks lie outside the
        // collected range, and if they counted there would be 75 levels and index 7 would land on
        // -80.
        feedLevel (learner, -22.0f - static_cast<float> (i) * 1.5f);
        feedLevel (learner, -10.0f);
        feedLevel (learner, -80.0f);
    }

    learner.finish();

    // Ascending, index 25 / 10 = 2: the third smallest, -22 - 22 * 1.5 = -55.
    EXPECT_NEAR (learner.getNoiseFloorDb(), -55.0f, 1.0e-3);
}

TEST (VocalDynamicsGateLearner, EndsByItselfAtFiveHundredLevels)
{
    GateThresholdLearner learner;
    learner.prepare (sampleRate);
    learner.start();

    // 499 blocks of 16 samples, 7984 samples in all, far below the sample limit, so it is the
    // 500th level that ends learning.
    for (int i = 0; i < 499; ++i)
        feedLevel (learner, -40.0f, 16);

    EXPECT_TRUE (learner.isLearning());
    feedLevel (learner, -40.0f, 16);
    EXPECT_FALSE (learner.isLearning());
    EXPECT_NEAR (learner.getNoiseFloorDb(), -40.0f, 1.0e-3);
}

TEST (VocalDynamicsGateLearner, FinishWithoutLevelsKeepsPreviousEstimate)
{
    GateThresholdLearner learner;
    learner.prepare (sampleRate);
    learner.start();
    feedLevel (learner, -45.0f);
    learner.finish();
    ASSERT_NEAR (learner.getNoiseFloorDb(), -45.0f, 1.0e-3);

    // A second finish with nothing new collected changes nothing.
    learner.finish();
    EXPECT_NEAR (learner.getNoiseFloorDb(), -45.0f, 1.0e-3);
}

TEST (VocalDynamicsGateLearner, DoesNotAdvanceWhileGateIsSwitchedOff)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);
    gate.setEnabled (false);
    gate.getLearner().start();

    // Four seconds, past the three-second limit; learning still being on afterwards shows the
    // disabled gate did not feed the learner.
    auto buffer = constantBuffer (2, static_cast<int> (sampleRate * 4), 0.5f);
    processInBlocks (buffer, blockSize, [&] (float* const* p, int c, int n) { gate.process (p, c, n); });

    EXPECT_TRUE (gate.getLearner().isLearning());
}

TEST (VocalDynamicsGateLearner, PrepareReturnsToIdle)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);
    gate.getLearner().start();
    // Re-preparing at 44.1 kHz stops learning, restores the -60 dB floor and rescales both limits:
    // 132300 is three seconds at this rate, and the tracking count drops from 46 to 43.
    gate.prepare (44100.0, blockSize);

    EXPECT_FALSE (gate.getLearner().isLearning());
    EXPECT_EQ (gate.getLearner().getNoiseFloorDb(), -60.0f);
    EXPECT_EQ (gate.getLearner().getLearnLimitSamples(), 132300);
    EXPECT_EQ (gate.getLearner().getTrackingThresholdBlocks(), 43);
}

TEST (VocalDynamicsGateLearner, TracksFloorFromQuietBlockPeaksWhileIdle)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);
    const int threshold = gate.getLearner().getTrackingThresholdBlocks();   // 46 at 48 kHz
    ASSERT_EQ (threshold, 46);

    // Peaks at -50 dB: the floor starts moving only after more than `threshold` quiet blocks.
    const float amplitude = std::pow (10.0f, -50.0f / 20.0f);

    // Exactly threshold quiet blocks, not yet more than threshold, so the floor must not move.
    for (int b = 0; b < threshold; ++b)
    {
        auto block = constantBuffer (2, blockSize, amplitude);
        gate.process (block);
    }

    EXPECT_FALSE (gate.getLearner().hasNoiseFloor());

    auto block = constantBuffer (2, blockSize, amplitude);
    gate.process (block);
    EXPECT_TRUE (gate.getLearner().hasNoiseFloor());
    // One more quiet block moves the floor a tenth of the way from -60 toward -50, to -59.
    EXPECT_NEAR (gate.getLearner().getNoiseFloorDb(), 0.9f * -60.0f + 0.1f * -50.0f, 1.0e-3);

    // A loud block restarts the count.
    auto loud = constantBuffer (2, blockSize, 0.5f);
    gate.process (loud);
    const float before = gate.getLearner().getNoiseFloorDb();
    // A single quiet block after the loud one is far below the threshold count, so the floor stays
    // bit-identical.
    gate.process (block);
    EXPECT_EQ (gate.getLearner().getNoiseFloorDb(), before);
}
