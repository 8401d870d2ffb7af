// Cost of the internal reverb per stereo sample, at the host block sizes the vocal plug-in meets,
// with settings held and with a filter redesign in every block.
#include "vocal/processor/reverb/QuillmarReverbAudioProcessor.h"
#include "vocal/processor/reverb/ReverbParameterIds.h"
#include "vocal/processor/reverb/ReverbPresets.h"

#include <benchmark/benchmark.h>

namespace
{
    // Two channels of uniform noise in [-0.5, 0.5); the fixed seed gives every run and every block
    // size the same input.
    juce::AudioBuffer<float> makeNoise (int samples)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        return buffer;
    }

    void runReverb (benchmark::State& state, bool moveSettings)
    {
        const auto blockSize = (int) state.range (0);
        QuillmarReverbAudioProcessor reverb;
        applyReverbPreset (reverb, embeddedReverbPresetText ("Default"));
        reverb.prepareToPlay (48000.0, blockSize);
        reverb.setExternalTempo (92.0);

        // Made once; processBlock works in place, so each iteration copies it back into buffer and
        // every block sees the same noise, not the previous block's output.
        const auto source = makeNoise (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float crossover = 700.0f;

        for (auto _ : state)
        {
            if (moveSettings)
            {
                // The parameter changes stay out of the timing, so only processBlock is measured.
                state.PauseTiming();
                // Steps 5 Hz per block and wraps after passing 900: 900 → 905 → 700. The value
                // therefore changes in every block.
                crossover = crossover > 900.0f ? 700.0f : crossover + 5.0f;
                reverb.setParameterValue (ReverbParameterIds::crossoverFreq, crossover);
                reverb.setParameterValue (ReverbParameterIds::eq1Freq, crossover);
                // Runs from -5 at 700 Hz to 5.25 at 905 Hz.
                reverb.setParameterValue (ReverbParameterIds::lowBoost, (crossover - 800.0f) / 20.0f);
                state.ResumeTiming();
            }
            buffer.makeCopyOf (source, true);
            reverb.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
        // A rate (samples per second) that is then inverted gives the time per stereo sample.
        state.counters["ns_per_stereo_sample"] = benchmark::Counter (
            (double) state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

static void BM_ReverbSteady (benchmark::State& state) { runReverb (state, false); }
static void BM_ReverbRedesignEveryBlock (benchmark::State& state) { runReverb (state, true); }

// Each block size reaches runReverb as state.range (0).
BENCHMARK (BM_ReverbSteady)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK (BM_ReverbRedesignEveryBlock)->Arg (64)->Arg (256)->Arg (1024);
