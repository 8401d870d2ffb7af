// The DJ effects engine under hostile input: fuzzed tempo, phase and block sizes, odd sample
// rates, oversized blocks (processed in chunks, no allocation), NaN audio and the unprepared engine.
#include "tests/support/AllocationCounter.h"
#include "tests/vocal_djfx/DjFxTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace djfxtest;

// A random mix of actions: re-prepares (including unusable rates and block sizes), resets, preset
// indexes outside 0 to 19, effect requests, out-of-range tempos and phases, and block sizes from
// negative to 20000. Every output sample must stay finite and within ±2, and the tempo must stay
// within the engine's limits. The fixed seed makes a failure repeat.
TEST (DjFxRobustness, FuzzedTempoPhaseBlocksAndRequestsStayFiniteAndBounded)
{
    std::mt19937 random (20260117u);
    const auto pick = [&] (auto lo, auto hi) { return std::uniform_real_distribution<double> (lo, hi) (random); };
    const auto chance = [&] (double p) { return pick (0.0, 1.0) < p; };

    // One draw in five takes a value from these tables; the rest come from the plain ranges below.
    const double badTempos[] = { 0.0, -120.0, std::nan (""), INFINITY, -INFINITY, 1.0e-30, 1.0e30, 0.5, 15.9, 299.99, 1.0e9 };
    const float badPhases[] = { -1.0f, -0.0001f, 4.0f, 4.5f, 1.0e9f, -1.0e9f, std::nanf (""), INFINITY, -INFINITY, 3.99999f };
    const double rates[] = { 44100.0, 48000.0, 8000.0, 96000.0, 1.0, 0.0, -44100.0, std::nan (""), 1.0e12, 22050.5 };

    DjFxEngine engine;
    engine.prepare (44100.0, 512);
    std::vector<float> left (20000), right (20000);
    long long samples = 0;

    for (int block = 0; block < 4000; ++block)
    {
        if (chance (0.003))
            engine.prepare (rates[random() % std::size (rates)], (int) pick (-16.0, 4096.0));
        if (chance (0.01))
            engine.reset();
        if (chance (0.05))
            engine.setPreset ((int) pick (-30.0, 60.0));
        if (chance (0.05))
            engine.requestEffect();
        if (chance (0.03))
            engine.requestTapeStop();

        engine.setTempo (chance (0.2) ? badTempos[random() % std::size (badTempos)] : pick (10.0, 400.0));
        const auto phase = chance (0.2) ? badPhases[random() % std::size (badPhases)] : (float) pick (0.0, 4.0);
        engine.setBeatClock (phase, chance (0.25), (int) pick (-1000.0, 1000.0), chance (0.8));

        // One block in twenty gets a size of zero or below, about one in ten gets a size of 2000
        // to 20000, and the rest get 1 to 1100. 20000 is the buffer size, so no draw exceeds it.
        const int n = chance (0.05) ? (int) pick (-4.0, 1.0) : (chance (0.1) ? (int) pick (2000.0, 20000.0) : (int) pick (1.0, 1100.0));

        // Only positive sizes are filled and checked; process itself receives n unchanged, even
        // when it is negative.
        for (int i = 0; i < std::max (n, 0); ++i)
        {
            left[(size_t) i] = (float) pick (-1.0, 1.0);
            right[(size_t) i] = (float) pick (-1.0, 1.0);
        }

        engine.process (left.data(), right.data(), n);

        for (int i = 0; i < std::max (n, 0); ++i)
        {
            ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i])) << "block " << block;
            ASSERT_LE (std::abs (left[(size_t) i]), 2.0f) << "block " << block;
            ASSERT_LE (std::abs (right[(size_t) i]), 2.0f) << "block " << block;
        }

        samples += std::max (n, 0);
        ASSERT_GE (engine.getTempo(), DjFxEngine::minimumTempo);
        ASSERT_LE (engine.getTempo(), DjFxEngine::maximumTempo);
    }

    // More than a million samples in all, so effects have time to start and finish between the
    // random changes.
    EXPECT_GT (samples, 1000000);
}

// A tempo that is not finite, or not above zero, is ignored and the previous 90 BPM stays. A
// positive tempo below the floor is clamped to minimumTempo.
TEST (DjFxRobustness, TempoIsCheckedOnTheWayIn)
{
    DjFxEngine engine;
    engine.prepare (44100.0, 512);
    engine.setTempo (90.0);

    for (const double bad : { std::nan (""), (double) INFINITY, (double) -INFINITY, 0.0, -5.0 })
    {
        engine.setTempo (bad);
        EXPECT_EQ (engine.getTempo(), 90.0) << bad;
    }

    // One beat at the floor still fits the 4 s rings.
    engine.setTempo (0.5);
    EXPECT_EQ (engine.getTempo(), DjFxEngine::minimumTempo);
    EXPECT_LT (engine.getSamplesPerBeat(), engine.getTapeStop().getRingLength());
    EXPECT_LT (engine.getSamplesPerBeat(), engine.getChopper().getRingLength());

    // At 120 BPM and 44.1 kHz, a beat is 44100 × 60 / 120 = 22050 samples, and the ramp takes over
    // that same beat length.
    engine.setTempo (120.0);
    EXPECT_EQ (engine.getSamplesPerBeat(), 22050);
    EXPECT_EQ (engine.getRamp().getBeatSamples(), 22050);
}

// A phase outside [0, 4), NaN or infinite marks the clock invalid and resets phase and bar count
// to zero, even straight after a valid clock was set. A phase of 3.5 is accepted along with its
// downbeat flag and bar 7.
TEST (DjFxRobustness, PhaseOutsideTheBarCountsAsNoClock)
{
    DjFxEngine engine;
    engine.prepare (44100.0, 512);

    for (const float bad : { -0.5f, 4.0f, 7.0f, std::nanf (""), INFINITY })
    {
        engine.setBeatClock (1.0f, true, 3, true);
        engine.setBeatClock (bad, true, 3, true);
        EXPECT_FALSE (engine.isClockValid()) << bad;
        EXPECT_EQ (engine.getPhase(), 0.0f) << bad;
        EXPECT_EQ (engine.getBarCount(), 0) << bad;
    }

    engine.setBeatClock (3.5f, true, 7, true);
    EXPECT_TRUE (engine.isClockValid());
    EXPECT_TRUE (engine.isDownbeat());
    EXPECT_EQ (engine.getBarCount(), 7);
}

// The allocation counter runs over every process call. Block sizes of up to 48000 (far above the
// prepared 256), effect and tape-stop requests and preset changes must together allocate nothing.
// An effect is still active after the last request.
TEST (DjFxRobustness, NoAllocationOnTheAudioThreadForAnyBlockSize)
{
    DjFxEngine engine;
    engine.prepare (48000.0, 256);
    engine.setPreset (8);
    std::vector<float> left (48000, 0.3f), right (48000, -0.3f);

    veltrane::test::AllocationScope scope;

    for (const int n : { 1, 64, 256, 511, 512, 513, 5000, 48000 })
    {
        engine.setTempo (127.0);
        engine.setBeatClock (1.0f, false, 0, true);
        engine.requestEffect();
        engine.process (left.data(), right.data(), n);
        engine.requestTapeStop();
        engine.setBeatClock (2.5f, false, 0, true);
        engine.process (left.data(), right.data(), n);
        engine.setPreset (19);
        engine.requestEffect();
        engine.process (left.data(), right.data(), n);
        engine.setPreset (3);
    }

    EXPECT_EQ (scope.count(), 0u);
    EXPECT_TRUE (engine.isAnyEffectActive());
}

TEST (DjFxRobustness, OversizedBlocksPlayLikeBlocksOfTheScratchSize)
{
    // Prepared for 256 samples: the scratch holds 512, so 8192-sample blocks run in 16 chunks.
    DjFxEngine whole, chunked;
    whole.prepare (44100.0, 256);
    chunked.prepare (44100.0, 256);

    std::vector<float> wl (8192), wr (8192), pl (8192), pr (8192);
    long long t = 0;

    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 8192; ++i, ++t)
        {
            wl[(size_t) i] = pl[(size_t) i] = std::sin (0.003f * (float) t);
            wr[(size_t) i] = pr[(size_t) i] = std::cos (0.002f * (float) t);
        }

        // Both engines receive the same tempo, clock, preset and request changes before each
        // block, so the only difference is whether the 8192 samples arrive in one call or in
        // sixteen.
        for (auto* engine : { &whole, &chunked })
        {
            engine->setTempo (100.0 + block);
            engine->setBeatClock (0.0f, false, 0, false);

            if (block == 5)
                engine->setPreset (3);
            if (block == 5 || block == 20)
                engine->requestEffect();
            if (block == 12)
                engine->requestTapeStop();
            if (block == 30)
            {
                engine->setPreset (19);
                engine->requestEffect();
            }
        }

        whole.process (wl.data(), wr.data(), 8192);

        for (int begin = 0; begin < 8192; begin += 512)
            chunked.process (pl.data() + begin, pr.data() + begin, 512);

        // Outputs must match bit for bit, so splitting a block into 512-sample chunks must not
        // change any state carried between samples.
        ASSERT_EQ (wl, pl) << "block " << block;
        ASSERT_EQ (wr, pr) << "block " << block;
    }
}

// Rates of zero, below zero, not finite or too large leave the engine unprepared with no ring
// memory. Process then passes the audio through untouched, and a tape-stop request does not make
// any effect active.
TEST (DjFxRobustness, UnusableSampleRatesLeaveTheAudioUnchanged)
{
    for (const double rate : { 0.0, -48000.0, std::nan (""), (double) INFINITY, 1.0e12 })
    {
        DjFxEngine engine;
        engine.prepare (rate, 512);
        EXPECT_FALSE (engine.isPrepared()) << rate;
        EXPECT_EQ (engine.getRingMemoryBytes(), 0u);

        std::vector<float> left (512, 0.7f), right (512, -0.7f);
        engine.requestTapeStop();
        engine.process (left.data(), right.data(), 512);
        EXPECT_EQ (left, std::vector<float> (512, 0.7f)) << rate;
        EXPECT_EQ (right, std::vector<float> (512, -0.7f)) << rate;
        EXPECT_FALSE (engine.isAnyEffectActive());
    }
}

// The unprepared engine also accepts a null left channel and a zero-length block, and leaves the
// buffers as they were.
TEST (DjFxRobustness, UnpreparedEnginePassesAudioThrough)
{
    DjFxEngine engine;
    std::vector<float> left (64, 0.5f), right (64, 0.25f);
    engine.requestEffect();
    engine.process (left.data(), right.data(), 64);
    engine.process (nullptr, right.data(), 64);
    engine.process (left.data(), right.data(), 0);

    EXPECT_EQ (left, std::vector<float> (64, 0.5f));
    EXPECT_EQ (right, std::vector<float> (64, 0.25f));
}

// At 100 Hz with 16-sample blocks, 2000 samples is 20 seconds. Both the tape stop and pitched
// pattern 14 must finish within that time, and so must the ramp.
TEST (DjFxRobustness, TinySampleRatePlaysEveryEffectToTheEnd)
{
    Rig rig (100.0, 16);
    rig.engine.setPreset (14);
    rig.engine.requestTapeStop();
    rig.runSamples (2000, one);
    rig.engine.requestEffect();
    rig.runSamples (2000, one);
    EXPECT_FALSE (rig.engine.isAnyEffectActive());
    EXPECT_FALSE (rig.engine.getRamp().isActive());
}

// NaN on every seventh history sample, then infinity on every fifth sample while both an effect
// and the tape stop run. Afterwards the effects have ended, and a plain 1.0 input comes out
// unchanged, so no non-finite value is left stored.
TEST (DjFxRobustness, NanInputCannotBreakTheEngine)
{
    Rig rig;
    rig.engine.setPreset (0);
    rig.runSamples (30000, [] (long long i) { return i % 7 == 0 ? std::nanf ("") : 0.5f; });
    rig.engine.requestEffect();
    rig.engine.requestTapeStop();
    rig.runSamples (200000, [] (long long i) { return i % 5 == 0 ? INFINITY : 0.5f; });

    // After the effects the engine plays the live voice again.
    EXPECT_FALSE (rig.engine.isAnyEffectActive());
    const auto after = rig.processed;
    rig.runSamples (64, one);
    EXPECT_EQ (rig.out (after + 10), 1.0f);
}

struct MemoryCase
{
    double rate;
    std::size_t bytes;
};

class DjFxRingMemory : public ::testing::TestWithParam<MemoryCase> {};

// Forty seconds of 4-byte floats per rate: 44100 × 40 × 4 = 7056000 bytes, 48000 × 160 = 7680000
// and 192000 × 160 = 30720000. The pattern history alone takes 8 seconds and the tape-stop ring 4
// seconds.
TEST_P (DjFxRingMemory, RingsTakeFortySecondsOfFloatsPerRate)
{
    const auto c = GetParam();
    EXPECT_EQ (DjFxEngine::ringMemoryBytes (c.rate), c.bytes);

    DjFxEngine engine;
    engine.prepare (c.rate, 512);
    EXPECT_EQ (engine.getRingMemoryBytes(), c.bytes);
    EXPECT_EQ (engine.getPatternPlayer().getHistoryLength(), (int) (8.0 * c.rate));
    EXPECT_EQ (engine.getTapeStop().getRingLength(), (int) (4.0 * c.rate));
}

INSTANTIATE_TEST_SUITE_P (Rates, DjFxRingMemory, ::testing::Values (
    MemoryCase { 44100.0, 7056000u },    // about 6.7 MiB
    MemoryCase { 48000.0, 7680000u },
    MemoryCase { 192000.0, 30720000u })); // about 29.3 MiB
