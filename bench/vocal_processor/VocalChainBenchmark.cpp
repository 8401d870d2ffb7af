// Full vocal chain cost: every block on, 48 kHz stereo, host blocks of 32, 512 and 4096 samples.
// Reports ns per stereo sample and the multiple of real time one core achieves.
#include "vocal/processor/OrbelinProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

struct RunningPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setPpqPosition (0.0);
        return info;
    }
};

void fullChain (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto blockSize = (int) state.range (0);

    OrbelinProcessor processor;
    RunningPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, blockSize);
    for (auto* id : { "gateEnabled", "preCompEnabled", "eqEnabled", "deEsserEnabled", "compEnabled", "airEnabled",
                      "delayEnabled", "reverbEnabled", "modulatorEnabled" })
        processor.setParameterNotifyingHost (id, 1.0f);
    processor.beatGate.setEnabled (true);

    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, noise (random));
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    // Seconds per stereo sample (shown with an SI prefix, "n" = ns), and seconds of audio per
    // second of one core.
    state.counters["per_stereo_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["times_realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
    processor.setPlayHead (nullptr);
}
} // namespace

BENCHMARK (fullChain)->Arg (32)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);
