// Cost of the beat plug-in's audio path per stereo frame: the whole processBlock (with a live
// vocal peer so the ducker runs) and its heaviest blocks on their own, at 64, 512 and 4096.
#include "beat/BandDucker.h"
#include "beat/TempoDetector.h"
#include "beat/TessarelProcessor.h"
#include "link/LinkClient.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

void fullProcessBlock (benchmark::State& state)
{
    useScratchLinkFolder();
    const int n = (int) state.range (0);

    // A vocal plug-in in the same process keeps the ducker keyed.
    veltrane::LinkClient vocal (veltrane::LinkRole::vocal);
    vocal.start();
    std::atomic<bool> stop { false };
    std::thread heartbeat ([&]
    {
        while (! stop)
        {
            for (int band = 0; band < 5; ++band)
                vocal.setVocalBandLevel (band, -15.0f);
            vocal.stampHeartbeat();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    TessarelProcessor processor;
    processor.prepareToPlay (sampleRate, n);
    const auto source = noise (n);
    juce::AudioBuffer<float> block (2, n);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200 && ! processor.isVocalConnected(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["ducking"] = processor.isVocalConnected() ? 1.0 : 0.0;
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * n,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    stop = true;
    heartbeat.join();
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
BENCHMARK (tempoDetector)->Arg (64)->Arg (512)->Arg (4096);
