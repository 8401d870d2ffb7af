// Settings written on one thread reach a processing thread whole, and the learner's start and
// finish on the editor thread can overlap the gate's blocks without corrupting its estimate.
#include "vocal/processor/dynamics/MatchEq.h"
#include "vocal/processor/dynamics/NoiseGate.h"
#include "vocal/processor/dynamics/SettingsHandOver.h"
#include "tests/vocal_dynamics/DynamicsTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace dynamicstest;

namespace
{
    // Every field carries the same number: a record mixed from two writes shows up at once.
    struct Stamped
    {
        std::array<std::uint32_t, 16> fields {};
    };
}

TEST (VocalDynamicsHandOver, AdoptedRecordIsNeverMixed)
{
    SettingsHandOver<Stamped> handOver;
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        for (std::uint32_t n = 1; n <= 200000; ++n)
            handOver.modify ([n] (Stamped& s) { s.fields.fill (n); });

        done.store (true);
    });

    Stamped active;
    std::uint32_t seen = 0, adoptions = 0, last = 0;

    while (! done.load() || adoptions == 0)
    {
        if (handOver.adoptInto (active, seen))
        {
            ++adoptions;

            for (auto f : active.fields)
                ASSERT_EQ (f, active.fields[0]);

            ASSERT_GE (active.fields[0], last) << "records arrive in the order they were written";
            last = active.fields[0];
        }
    }

    writer.join();

    ASSERT_TRUE (handOver.adoptInto (active, seen) || last == 200000u);
    EXPECT_EQ (active.fields[0], 200000u);
    EXPECT_GT (adoptions, 0u);
}

TEST (VocalDynamicsHandOver, EqualiserSettingsFromAnotherThreadKeepOutputBounded)
{
    MatchEq eq;
    eq.prepare (48000.0);
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        for (int n = 0; n < 20000; ++n)
        {
            eq.setBandGain (n % 6, (n % 2 == 0) ? 18.0f : -18.0f);
            eq.setBandFrequency (n % 6, 100.0f + static_cast<float> (n % 100) * 150.0f);
            eq.setBrightness (static_cast<float> (n % 36) - 18.0f);

            if (n % 500 == 0)
            {
                MatchCurve curve {};
                curve[static_cast<size_t> (n % 29)] = 12.0f;
                eq.applyMatchedBands (curve);
            }
        }

        done.store (true);
    });

    auto buffer = sineBuffer (2, 256, 48000.0, 1000.0, 0.5f);

    while (! done.load())
    {
        auto block = buffer;
        eq.process (block);
        ASSERT_TRUE (allFinite (block));
        ASSERT_LE (block.getMagnitude (0, block.getNumSamples()), 2.0f);
    }

    writer.join();
}

TEST (VocalDynamicsHandOver, LearnerStartAndFinishOverlappingBlocksKeepEstimateValid)
{
    NoiseGate gate;
    gate.prepare (48000.0, 512);
    std::atomic<bool> done { false };

    std::thread editor ([&]
    {
        auto& learner = gate.getLearner();

        for (int n = 0; n < 5000; ++n)
        {
            learner.start();
            std::this_thread::yield();
            learner.finish();
        }

        done.store (true);
    });

    // Quiet blocks at -40 dB RMS: every collected level is -40 dB.
    auto quiet = constantBuffer (2, 512, 0.01f);

    while (! done.load())
    {
        auto block = quiet;
        gate.process (block);

        const float floorDb = gate.getLearner().getNoiseFloorDb();
        // Learned (-40), reset by a start (-60) or tracked between them: never anything else.
        ASSERT_GE (floorDb, -60.001f);
        ASSERT_LE (floorDb, -39.999f);
    }

    editor.join();
    EXPECT_FALSE (gate.getLearner().isLearning());
}
