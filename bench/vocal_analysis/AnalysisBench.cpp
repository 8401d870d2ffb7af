// Analysing a 120 s stereo 44.1 kHz vocal (band profile and level statistics, from a file and from
// memory), and the audio-thread cost of capturing a live take per stereo sample.
#include "vocal/analysis/DynamicsStats.h"
#include "vocal/analysis/ProfileAnalyser.h"
#include "vocal/analysis/TakeRecorder.h"
#include "vocal/analysis/TempFileManager.h"
#include "vocal/analysis/VocalFileAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
// Sample rate of the generated vocal and of the file written from it.
constexpr double sampleRate = 44100.0;
constexpr int vocalSeconds = 120;

juce::AudioBuffer<float> makeVocal()
{
    // Two channels of 44,100 × 120 = 5,292,000 samples each.
    juce::AudioBuffer<float> audio (2, (int) sampleRate * vocalSeconds);
    // A fixed seed, so every run analyses the same noise.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = (float) i / (float) sampleRate;
        // A slow swell between 0 and 1: sin(t × 1.7) repeats about every 3.7 s, so the level moves
        // through loud and quiet parts.
        const auto envelope = 0.5f + 0.5f * std::sin (t * 1.7f);
        // A 140 Hz sine at 0.3 plus noise at 0.02, so no sample is larger than 0.32 either way.
        const auto s = envelope * (0.3f * std::sin (t * 2.0f * 3.14159265f * 140.0f) + 0.02f * noise (random));
        audio.setSample (0, i, s);
        audio.setSample (1, i, 0.9f * s);
    }
    return audio;
}

const juce::AudioBuffer<float>& vocal()
{
    // Built on the first call, then shared by every benchmark in the file.
    static const auto audio = makeVocal();
    return audio;
}

const juce::File& vocalFile()
{
    // The WAV file is written once, on the first call, from the same buffer.
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile (".wav");
        melisorn::TempFileManager::writeWav (f, vocal(), sampleRate);
        return f;
    }();
    return file;
}

void BM_AnalyseVocalFile (benchmark::State& state)
{
    const auto& file = vocalFile();
    // The analyser is built inside the loop, and the profile and the dynamics each read the file
    // on their own; BM_AnalyseVocalFileOnce times the single-decode path against this.
    for (auto _ : state)
    {
        melisorn::ProfileAnalyser analyser;
        auto profile = analyser.analyseFile (file);
        auto stats = melisorn::analyseDynamics (file);
        benchmark::DoNotOptimize (profile);
        benchmark::DoNotOptimize (stats);
    }
}
BENCHMARK (BM_AnalyseVocalFile)->Unit (benchmark::kMillisecond);

// What the analysis jobs run: one decode for both results.
void BM_AnalyseVocalFileOnce (benchmark::State& state)
{
    const auto& file = vocalFile();
    for (auto _ : state)
    {
        melisorn::ProfileAnalyser analyser;
        auto analysis = melisorn::analyseVocalFile (file, analyser);
        benchmark::DoNotOptimize (analysis);
    }
}
BENCHMARK (BM_AnalyseVocalFileOnce)->Unit (benchmark::kMillisecond);

void BM_AnalyseVocalInMemory (benchmark::State& state)
{
    const auto& audio = vocal();
    // Built once outside the loop, so only the two computations are timed.
    melisorn::ProfileAnalyser analyser;
    for (auto _ : state)
    {
        auto profile = analyser.computeBandProfile (audio, sampleRate, "bench");
        auto stats = melisorn::analyseDynamics (audio, sampleRate);
        benchmark::DoNotOptimize (profile);
        benchmark::DoNotOptimize (stats);
    }
}
BENCHMARK (BM_AnalyseVocalInMemory)->Unit (benchmark::kMillisecond);

// The two halves of the in-memory analysis on their own.
void BM_BandProfileInMemory (benchmark::State& state)
{
    melisorn::ProfileAnalyser analyser;
    for (auto _ : state)
    {
        auto profile = analyser.computeBandProfile (vocal(), sampleRate, "bench");
        benchmark::DoNotOptimize (profile);
    }
}
BENCHMARK (BM_BandProfileInMemory)->Unit (benchmark::kMillisecond);

void BM_DynamicsInMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto stats = melisorn::analyseDynamics (vocal(), sampleRate);
        benchmark::DoNotOptimize (stats);
    }
}
BENCHMARK (BM_DynamicsInMemory)->Unit (benchmark::kMillisecond);

// Items are stereo samples: the time per item is the capture's cost for one stereo sample.
void BM_TakeCapture (benchmark::State& state)
{
    // The state the recorder is built from; every flag starts false and the buffer starts empty.
    std::atomic<bool> armed { false }, recording { false }, suspended { false }, below { false };
    std::vector<float> buffer;
    std::atomic<int> collected { 0 };
    melisorn::TakeRecorder recorder ({ armed, recording, suspended, below, buffer, collected });

    constexpr int blockSize = 512;
    const auto& audio = vocal();
    const float* channels[] = { audio.getReadPointer (0), audio.getReadPointer (1) };
    // The take limit is derived from the sample rate.
    const auto limit = melisorn::TakeRecorder::limitFor (sampleRate);

    // Armed and given one block before timing, so the loop's first block is not the first after
    // arming.
    recorder.arm (limit);
    recorder.capture (channels, 2, blockSize, -10.0f, limit);

    for (auto _ : state)
    {
        // Every block captures the same first 512 samples of each channel. When the limit is
        // reached, the take is claimed and the recorder re-armed with timing paused, so that reset
        // stays out of the figures.
        if (recorder.capture (channels, 2, blockSize, -10.0f, limit) == melisorn::TakeRecorder::limitReached)
        {
            state.PauseTiming();
            recorder.claimTake();
            recorder.arm (limit);
            recorder.capture (channels, 2, blockSize, -10.0f, limit);
            state.ResumeTiming();
        }
    }
    // One item per block sample: 512 stereo samples per iteration.
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_TakeCapture);
} // namespace
