// Cost of the tempo detector per sample on real music: a groove of the tests' standard set
// (tests/support/Grooves.h) played round and round at 48 kHz, so that every part of the analysis
// runs as it does in a song (onsets, periodicity, the period and level choice, the bar grid), at
// 64, 512 and 4096 samples per block. The groove at 62.5 BPM keeps the choice between a slow
// tempo and its double busy.
#include "beat/TempoDetector.h"
#include "tests/support/Grooves.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

const std::vector<float>& groove()
{
    static const std::vector<float> audio = []
    {
        const grooves::KitLibrary kits (sampleRate);
        if (! kits.missing().empty())
            return std::vector<float>();
        return grooves::render (kits, grooves::standardSet().front());
    }();
    return audio;
}

void tempoDetectorOnGroove (benchmark::State& state)
{
    const auto& audio = groove();
    if (audio.empty())
    {
        state.SkipWithError ("drum kits missing (tools/install-deps.sh installs them)");
        return;
    }
    const int n = (int) state.range (0);
    TempoDetector detector;
    detector.prepare (sampleRate, n);
    const size_t usable = audio.size() - audio.size() % (size_t) n;
    size_t position = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (detector.process (audio.data() + position, n));
        position += (size_t) n;
        if (position >= usable)
            position = 0;
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * n,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bpm"] = detector.bpm.load();
}
} // namespace

BENCHMARK (tempoDetectorOnGroove)->Arg (64)->Arg (512)->Arg (4096)->MinTime (2.0);
