// Nanoseconds per stereo frame of the limiter: the engine alone and the processor's block (engine,
// dry-path feed and output gain), with Hot Mode on and off, and the processor's bypassed path;
// and what a change of the saturation amount costs the block it lands in (the curve's rebuild).
#include "limiter/LimiterEngine.h"
#include "limiter/LimiterParameterIds.h"
#include "limiter/PellarinLimiterProcessor.h"
#include "limiter/SaturationCurve.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr int blockSize = 512;

// Seeded with a fixed value, so every run and every benchmark gets the same noise; an amplitude of
// 2.0 reaches about +6 dBFS.
void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude)
{
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, distribution (generator));
}

void engineBlock (benchmark::State& state)
{
    LimiterEngine engine;
    engine.setHotMode (state.range (0) != 0);
    // The noise peaks lie well above this -6 dB threshold, so the limiter has work to do in every
    // block.
    engine.setThreshold (-6.0f);
    engine.prepare (48000.0, blockSize);

    juce::AudioBuffer<float> source (2, blockSize), block (2, blockSize);
    fillNoise (source, 2.0f);

    for (auto _ : state)
    {
        // Processing works in place, so the source is copied back each iteration; otherwise later
        // iterations would process audio that was already limited.
        block.makeCopyOf (source, true);
        engine.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // A rate of frames inverted gives the time per frame.
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void processorBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    PellarinLimiterProcessor processor;
    auto* hotMode = processor.getParameters().getParameter (LimiterParameterIds::hotMode);
    auto* outputGain = processor.getParameters().getParameter (LimiterParameterIds::outputGain);
    // Parameters take normalised values from 0 to 1, so the output gain's -1 dB is converted
    // first; Hot Mode's 0 or 1 already lies in that range.
    hotMode->setValueNotifyingHost (state.range (0) != 0 ? 1.0f : 0.0f);
    outputGain->setValueNotifyingHost (outputGain->convertTo0to1 (-1.0f));
    processor.prepareToPlay (48000.0, blockSize);

    // The second argument picks between the bypassed path and the full block; the combinations run
    // are registered at the bottom.
    const auto bypassed = state.range (1) != 0;
    juce::AudioBuffer<float> source (2, blockSize), block (2, blockSize);
    fillNoise (source, 2.0f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    processor.releaseResources();
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void saturationCurveBuild (benchmark::State& state)
{
    SaturationCurve curve;
    float amount = 0.25f;
    for (auto _ : state)
    {
        // The amount steps by 0.01 from 0.25 and starts again at 0.25 near 0.9, so each iteration
        // builds the curve for a new amount.
        amount = amount < 0.9f ? amount + 0.01f : 0.25f;
        curve.build (amount);
        // Reading a value from the curve keeps the build from being optimised away.
        benchmark::DoNotOptimize (curve.apply (0.5f));
    }
}
} // namespace

BENCHMARK (saturationCurveBuild);
BENCHMARK (engineBlock)->ArgName ("hotMode")->Arg (0)->Arg (1);
// Bypass is measured only with Hot Mode on.
BENCHMARK (processorBlock)->ArgNames ({ "hotMode", "bypassed" })->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 1, 1 });
