// Audio-thread cost of the DJ effects engine per 512-sample stereo block at 48 kHz: idle (the
// players only record), waiting for a beat, and while a pattern, a pitched pattern, a chop or a
// tape stop plays (restarted whenever it ends, so every block measures a playing effect).
#include "vocal/processor/djfx/DjFxEngine.h"
#include "vocal/processor/djfx/DjFxOutputGain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;

    enum class Effect { none, pending, pattern, pitchedPattern, chop, tapeStop };

    struct Block
    {
        Block() : left ((size_t) blockSize), right ((size_t) blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = 0.3f * std::sin (0.05f * (float) i);
                right[(size_t) i] = 0.3f * std::cos (0.03f * (float) i);
            }
        }

        std::vector<float> left, right;
    };

    void runEngine (benchmark::State& state, Effect effect)
    {
        DjFxEngine engine;
        engine.prepare (sampleRate, blockSize);
        engine.setPreset (effect == Effect::pitchedPattern ? 14 : effect == Effect::chop ? 19 : 3);
        Block input, work;
        float phase = 0.0f;

        const auto trigger = [&]
        {
            if (effect == Effect::tapeStop)
                engine.requestTapeStop();
            else if (effect != Effect::none)
                engine.requestEffect();
        };

        for (auto _ : state)
        {
            state.PauseTiming();
            work = input;

            if (effect == Effect::pending && ! engine.isEffectPending())
            {
                // The time-out started it: back to a waiting request with nothing playing.
                engine.reset();
                trigger();
            }
            else if (effect != Effect::pending && ! engine.isAnyEffectActive())
            {
                trigger();
            }

            state.ResumeTiming();

            // A clock that never reaches a bar start keeps a request waiting in the pending case.
            phase = effect == Effect::pending ? 0.5f : std::fmod (phase + 0.021f, 4.0f);
            engine.setTempo (124.0);
            // Effects run without a clock, so each request starts at once.
            engine.setBeatClock (phase, false, 0, effect == Effect::none || effect == Effect::pending);
            engine.process (work.left.data(), work.right.data(), blockSize);
            benchmark::DoNotOptimize (work.left.data());
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void BM_DjFxIdle (benchmark::State& s)            { runEngine (s, Effect::none); }
    void BM_DjFxPending (benchmark::State& s)         { runEngine (s, Effect::pending); }
    void BM_DjFxPattern (benchmark::State& s)         { runEngine (s, Effect::pattern); }
    void BM_DjFxPitchedPattern (benchmark::State& s)  { runEngine (s, Effect::pitchedPattern); }
    void BM_DjFxChop (benchmark::State& s)            { runEngine (s, Effect::chop); }
    void BM_DjFxTapeStop (benchmark::State& s)        { runEngine (s, Effect::tapeStop); }

    void BM_DjFxOutputGainRamp (benchmark::State& state)
    {
        Block block;
        float* channels[] = { block.left.data(), block.right.data() };
        float gain = 1.0f;
        bool active = false;

        for (auto _ : state)
        {
            active = ! active;
            djfx::applyOutputGain (channels, 2, blockSize, active, gain);
            benchmark::DoNotOptimize (block.left.data());
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }
}

BENCHMARK (BM_DjFxIdle);
BENCHMARK (BM_DjFxPending);
BENCHMARK (BM_DjFxPattern);
BENCHMARK (BM_DjFxPitchedPattern);
BENCHMARK (BM_DjFxChop);
BENCHMARK (BM_DjFxTapeStop);
BENCHMARK (BM_DjFxOutputGainRamp);
