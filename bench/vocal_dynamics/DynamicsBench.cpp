// Benchmarks each dynamics block on stereo 512-sample blocks of a vocal-like signal; the items
// counted are stereo samples, so the time per item is the cost of one stereo sample.
#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/MatchEq.h"
#include "vocal/processor/dynamics/NoiseGate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Tone plus noise whose level swings above and below the thresholds, so every gain path runs.
    juce::AudioBuffer<float> makeSignal()
    {
        // 64 blocks of 512, so 32,768 samples per channel.
        juce::AudioBuffer<float> buffer (2, blockSize * 64);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // sin(i × 0.0004) repeats about every 15,700 samples, so the 32,768-sample signal
            // holds about two full swells between silence and full level.
            const float envelope = 0.5f + 0.5f * std::sin (static_cast<float> (i) * 0.0004f);
            // 0.06 rad per sample is about 458 Hz at 48 kHz.
            const float tone = std::sin (static_cast<float> (i) * 0.06f);
            const float s = envelope * (0.4f * tone + 0.1f * noise (random));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, 0.9f * s);
        }

        return buffer;
    }

    // Works with any block whose process takes the channel pointers, a channel count and a sample
    // count.
    template <typename Block>
    void runBlocks (benchmark::State& state, Block& block)
    {
        // Built before the loop, so generating the signal is not timed.
        const auto source = makeSignal();
        juce::AudioBuffer<float> work (2, blockSize);
        int offset = 0;

        for (auto _ : state)
        {
            // Fresh input for each block, so no block processes its own earlier output.
            work.copyFrom (0, 0, source, 0, offset, blockSize);
            work.copyFrom (1, 0, source, 1, offset, blockSize);
            block.process (work.getArrayOfWritePointers(), 2, blockSize);
            // Reading the last sample keeps the processing from being optimised away.
            benchmark::DoNotOptimize (work.getReadPointer (0)[blockSize - 1]);
            // The source length is a multiple of 512, so offset runs 0, 512, … 32,256 and wraps to
            // 0, and no copy ever reaches past the end.
            offset = (offset + blockSize) % source.getNumSamples();
        }

        state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * blockSize);
    }
}

static void NoiseGateStereo (benchmark::State& state)
{
    NoiseGate gate;
    gate.prepare (sampleRate, blockSize);
    runBlocks (state, gate);
}
BENCHMARK (NoiseGateStereo);

static void CompressorStereo (benchmark::State& state)
{
    Compressor compressor;
    // Unlike the gate and the de-esser, prepare takes only the sample rate here.
    compressor.prepare (sampleRate);
    compressor.setThreshold (-24.0f);
    compressor.setKnee (6.0f);
    runBlocks (state, compressor);
}
BENCHMARK (CompressorStereo);

// The chain's own compressor settings: hard knee, automatic make-up.
static void CompressorStereoHardKnee (benchmark::State& state)
{
    // The same as CompressorStereo, except that setKnee is not called.
    Compressor compressor;
    compressor.prepare (sampleRate);
    compressor.setThreshold (-24.0f);
    runBlocks (state, compressor);
}
BENCHMARK (CompressorStereoHardKnee);

static void MatchEqStereoAllSections (benchmark::State& state)
{
    MatchEq eq;
    eq.prepare (sampleRate);

    // Band gains alternate +3 and −3 from band 0, so every band has a nonzero gain.
    for (int b = 0; b < MatchEq::numBands; ++b)
        eq.setBandGain (b, b % 2 == 0 ? 3.0f : -3.0f);

    eq.setBrightness (4.0f);
    eq.setInputGain (2.0f);
    runBlocks (state, eq);
}
BENCHMARK (MatchEqStereoAllSections);

// As the chain runs it until a match: the low cut alone.
static void MatchEqStereoLowCut (benchmark::State& state)
{
    // No gains, brightness or input gain are set after prepare.
    MatchEq eq;
    eq.prepare (sampleRate);
    runBlocks (state, eq);
}
BENCHMARK (MatchEqStereoLowCut);

static void DeEsserStereo (benchmark::State& state)
{
    DeEsser deEsser;
    deEsser.prepare (sampleRate, blockSize);
    deEsser.setThreshold (-30.0f);
    runBlocks (state, deEsser);
}
BENCHMARK (DeEsserStereo);

static void DeEsserStereoUnlinkedWideband (benchmark::State& state)
{
    // The same threshold as DeEsserStereo, with stereo link off and wideband on.
    DeEsser deEsser;
    deEsser.prepare (sampleRate, blockSize);
    deEsser.setThreshold (-30.0f);
    deEsser.setStereoLink (false);
    deEsser.setWideband (true);
    runBlocks (state, deEsser);
}
BENCHMARK (DeEsserStereoUnlinkedWideband);
