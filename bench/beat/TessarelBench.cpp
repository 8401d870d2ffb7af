// Cost of the beat plug-in's audio path per stereo frame: the whole processBlock (with a live
// vocal peer so the ducker runs) and its heaviest blocks on their own (the ducker also with a
// moving key), at 64, 512 and 4096.
#include "beat/BandDucker.h"
#include "beat/TempoDetector.h"
#include "beat/TessarelProcessor.h"
#include "link/LinkClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// Keeps the benchmark's link file away from the user's own.
void useScratchLinkFolder()
{
    static const bool done = []
    {
        char pattern[] = "/tmp/tessarel-bench-XXXXXX";
        if (const char* folder = mkdtemp (pattern))
            setenv ("VELTRANE_HOME", folder, 1);
        return true;
    }();
    (void) done;
}

juce::AudioBuffer<float> noise (int n)
{
    juce::AudioBuffer<float> buffer (2, n);
    juce::Random random (42);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// The whole block with a vocal peer publishing steady band levels, so the ducker runs with a
// fixed reduction (its envelopes settle). The peer's heartbeat is stamped from the loop (every 16
// blocks, far within the freshness window even under valgrind), so the key never goes stale and
// the run is the same every time.
void fullProcessBlock (benchmark::State& state)
{
    useScratchLinkFolder();
    const int n = (int) state.range (0);

    veltrane::LinkClient vocal (veltrane::LinkRole::vocal);
    vocal.start();
    for (int band = 0; band < 5; ++band)
        vocal.setVocalBandLevel (band, -15.0f);
    vocal.stampHeartbeat();

    TessarelProcessor processor;
    processor.prepareToPlay (sampleRate, n);
    const auto source = noise (n);
    juce::AudioBuffer<float> block (2, n);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200 && ! processor.isVocalConnected(); ++i)
    {
        vocal.stampHeartbeat();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    double reduction = 0.0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        if (blocks++ % 16 == 0)
            vocal.stampHeartbeat();
        block.makeCopyOf (source, true);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        reduction += processor.bandDucker.bandReductionDb[0].load (std::memory_order_relaxed);
    }

    state.counters["ducking"] = processor.isVocalConnected() ? 1.0 : 0.0;
    state.counters["lowBandDb"] = reduction / std::max<double> (1.0, (double) state.iterations());
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * n,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bandDucker (benchmark::State& state)
{
    const int n = (int) state.range (0);
    juce::ScopedNoDenormals noDenormals; // as processBlock runs it
    BandDucker ducker;
    ducker.prepare (sampleRate, n);
    auto block = noise (n);
    const float keys[5] = { -15.0f, -15.0f, -15.0f, -15.0f, -15.0f };
    for (auto _ : state)
    {
        ducker.process (block.getArrayOfWritePointers(), 2, n, keys);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * n,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The ducker with band levels that rise and fall twice a second of audio across the threshold,
// like a singing voice: its envelopes never settle, so their gains are worked out every sample.
// (Through the processor the levels arrive by the link file, whose polling follows the wall
// clock, far slower than the benchmark runs: there the key barely moves.)
void bandDuckerMovingKey (benchmark::State& state)
{
    const int n = (int) state.range (0);
    juce::ScopedNoDenormals noDenormals;
    BandDucker ducker;
    ducker.prepare (sampleRate, n);
    const auto source = noise (n);
    juce::AudioBuffer<float> block (2, n);

    const int keySteps = std::max (1, (int) std::lround (sampleRate / 2.0 / n)); // one period
    std::vector<std::array<float, 5>> keys ((size_t) keySteps);
    for (int step = 0; step < keySteps; ++step)
        for (int band = 0; band < 5; ++band)
            keys[(size_t) step][(size_t) band] = -36.0f + 14.0f * (float) std::sin (2.0 * M_PI * 2.0 * step * n / sampleRate + band);

    size_t step = 0;
    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        ducker.process (block.getArrayOfWritePointers(), 2, n, keys[step++ % keys.size()].data());
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * n,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The ducker while it does not run (switched off, no vocal, bypassed): its envelopes still
// release once per block, so that no stale reduction is kept.
void bandDuckerReleasing (benchmark::State& state)
{
    const int n = (int) state.range (0);
    juce::ScopedNoDenormals noDenormals;
    BandDucker ducker;
    ducker.prepare (sampleRate, n);
    auto block = noise (n);
    const float keys[5] = { -5.0f, -5.0f, -5.0f, -5.0f, -5.0f };
    int64_t blocks = 0;
    for (auto _ : state)
    {
        if (blocks++ % 64 == 0)   // a reduction to release now and then, as after the vocal stops
            ducker.process (block.getArrayOfWritePointers(), 2, n, keys);
        ducker.release (n);
        benchmark::DoNotOptimize (ducker.bandReductionDb[0].load (std::memory_order_relaxed));
    }
    state.counters["ns/block"] = benchmark::Counter ((double) state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void tempoDetector (benchmark::State& state)
{
    const int n = (int) state.range (0);
    juce::ScopedNoDenormals noDenormals;
    TempoDetector detector;
    detector.prepare (sampleRate, n);
    const auto block = noise (n);
    for (auto _ : state)
        benchmark::DoNotOptimize (detector.process (block.getReadPointer (0), n));
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * n,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (fullProcessBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (bandDucker)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (bandDuckerMovingKey)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (bandDuckerReleasing)->Arg (512);
BENCHMARK (tempoDetector)->Arg (64)->Arg (512)->Arg (4096);
