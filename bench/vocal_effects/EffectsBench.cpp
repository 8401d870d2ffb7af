// Per-block cost of the vocal effect blocks on stereo 48 kHz audio.
#include "vocal/processor/effects/AirCompensator.h"
#include "vocal/processor/effects/BeatGate.h"
#include "vocal/processor/effects/Modulator.h"
#include "vocal/processor/effects/TempoDelay.h"
#include "vocal/processor/effects/VocalBandAnalyser.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;

    // Fixed seed 1234; the left channel takes the first values drawn and the right the next ones,
    // so the two channels differ.
    juce::AudioBuffer<float> makeNoise (int samples)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, dist (random));

        return buffer;
    }

    // Runs `process` on a fresh copy of the same noise block each iteration.
    template <typename Process>
    void runBlocks (benchmark::State& state, Process&& process)
    {
        // The block size comes from the benchmark's argument (512 or 64).
        const auto samples = (int) state.range (0);
        // The noise is made before the loop, so its generation is not timed.
        const auto source = makeNoise (samples);
        juce::AudioBuffer<float> work (2, samples);

        for (auto _ : state)
        {
            // The copy is inside the timed loop, so its cost is part of each result; true asks
            // JUCE to reuse the storage of work instead of reallocating.
            work.makeCopyOf (source, true);
            process (work);
            benchmark::DoNotOptimize (work.getReadPointer (0));
        }

        // Items are stereo samples, one per sample of the block.
        state.SetItemsProcessed (state.iterations() * samples);
    }
}

static void modulatorSine (benchmark::State& state)
{
    Modulator m;
    m.prepare (sampleRate);
    m.setLfoType (0);
    m.setCrossMix (30.0f);
    runBlocks (state, [&m] (juce::AudioBuffer<float>& b) { m.process (b); });
}
// Two block sizes show how much the per-block overhead adds to the cost per sample.
BENCHMARK (modulatorSine)->Arg (512)->Arg (64);

static void modulatorTriangleTape (benchmark::State& state)
{
    Modulator m;
    m.prepare (sampleRate);
    m.setTape (true);
    runBlocks (state, [&m] (juce::AudioBuffer<float>& b) { m.process (b); });
}
BENCHMARK (modulatorTriangleTape)->Arg (512);

static void tempoDelayAutomatic (benchmark::State& state)
{
    TempoDelay d;
    // Tempo is set before prepare; the two delay benchmarks differ only in the auto mode.
    d.setTempo (120.0);
    d.prepare (sampleRate);
    d.setAutoMode (true);
    runBlocks (state, [&d] (juce::AudioBuffer<float>& b) { d.process (b); });
}
BENCHMARK (tempoDelayAutomatic)->Arg (512)->Arg (64);

static void tempoDelayManual (benchmark::State& state)
{
    TempoDelay d;
    d.setTempo (120.0);
    d.prepare (sampleRate);
    d.setAutoMode (false);
    runBlocks (state, [&d] (juce::AudioBuffer<float>& b) { d.process (b); });
}
BENCHMARK (tempoDelayManual)->Arg (512);

static void beatGate (benchmark::State& state)
{
    BeatGate g;
    g.prepare (sampleRate);
    g.setEnabled (true);

    // Steps 0, 2, 4 and so on get 0; the odd steps keep what the gate starts with.
    for (int s = 0; s < BeatGate::numSteps; s += 2)
        g.setStep (s, 0.0f);

    // The tempo, 128, is passed with every block.
    runBlocks (state, [&g] (juce::AudioBuffer<float>& b) { g.process (b, 128.0); });
}
BENCHMARK (beatGate)->Arg (512)->Arg (64);

static void airCompensator (benchmark::State& state)
{
    AirCompensator a;
    a.prepare (sampleRate);
    a.setEnabled (true);
    a.setTargetLevel (0.0f);
    // Level detection and processing both run on each block, in that order.
    runBlocks (state, [&a] (juce::AudioBuffer<float>& b) { a.detectLevel (b); a.process (b); });
}
BENCHMARK (airCompensator)->Arg (512)->Arg (64);

static void vocalBandAnalyser (benchmark::State& state)
{
    VocalBandAnalyser v;
    v.prepare (sampleRate);
    runBlocks (state, [&v] (juce::AudioBuffer<float>& b) { v.process (b); });
}
BENCHMARK (vocalBandAnalyser)->Arg (512)->Arg (64);
