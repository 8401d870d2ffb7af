// De-esser of the vocal chain: a fourth-order Linkwitz-Riley split at the crossover, a detector on
// the high band, and a cut of the high band (or of the whole signal) above the threshold.
#pragma once

#include "vocal/processor/dynamics/DecibelStretch.h"
#include "vocal/processor/dynamics/SettingsHandOver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

struct DeEsserSettings
{
    float bandLowerHz = 3500.0f;   // sibilance band found by the match; carried, not used here
    float bandUpperHz = 6800.0f;
    float frequencyHz = 5150.0f;   // crossover; the filters use it within 3000 .. 9000 Hz
    float thresholdDb = -39.0f;
    float attackMs = 2.0f;         // at least 0.1 ms is used
    float releaseMs = 39.0f;       // at least 5 ms is used
    float ratio = 9.0f;
    float maxReductionDb = 12.0f;
    bool wideband = false;
    bool listen = false;
    bool stereoLink = true;
    bool frequencyShown = false;
    bool enabled = true;
};

// The de-esser's fourth-order Linkwitz-Riley split of two channels into low and high: the same
// arithmetic as a separate low-pass and high-pass, whose identical first sections run once. The
// two channels' first sections share one SSE register and the four second sections (low and high
// of each channel) another, so one pass of the recursion splits a stereo sample.
class DeEsserCrossover
{
public:
    void setCutoff (double sampleRate, float cutoffHz) noexcept;
    float getCutoff() const noexcept { return cutoff; }
    void reset() noexcept { first1 = {}; first2 = {}; second1 = {}; second2 = {}; }

    // Splits numSamples samples of the left (and, unless null, the right) channel; bands receives
    // four values per sample: low left, low right, high left, high right, and after each sample
    // afterEachSample (index, those four values) runs. Without a right channel its state is left
    // as it was.
    template <typename AfterEachSample>
    void process (const float* left, const float* right, int numSamples, float* bands,
                  AfterEachSample&& afterEachSample) noexcept;

private:
    float cutoff = 2000.0f, g = 0.0f, r2 = 0.0f, h = 0.0f;

    // State variables by lane: the first section's per channel (lanes 2 and 3 stay zero), the
    // second sections' as low left, low right, high left, high right.
    alignas (16) std::array<float, 4> first1 {};
    alignas (16) std::array<float, 4> first2 {};
    alignas (16) std::array<float, 4> second1 {};
    alignas (16) std::array<float, 4> second2 {};
};

class DeEsser
{
public:
    static constexpr float minCrossoverHz = 3000.0f, maxCrossoverHz = 9000.0f;
    static constexpr float minAttackMs = 0.1f, minReleaseMs = 5.0f;

    DeEsser() = default;

    void prepare (double sampleRate, int blockSize);

    // Clears the filters, envelopes and meter before the next block; safe from any thread.
    void reset() noexcept;

    // Audio thread, in place, on the first two channels; does nothing until prepared.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept
    {
        process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }

    // Setters: any thread; the record (and any filter redesign it needs) reaches the audio thread
    // whole at the start of a block. Values are stored as given.
    void setParameters (const DeEsserSettings& newSettings);   // a non-finite field takes its default
    DeEsserSettings getParameters() const;

    void setThreshold (float thresholdDb);
    void setRatio (float ratio);
    void setMaxReduction (float reductionDb);
    void setAttack (float attackMs);
    void setRelease (float releaseMs);
    void setCrossoverFrequency (float hz);
    void setWideband (bool shouldCutWholeSignal);
    void setListen (bool shouldListen);
    void setStereoLink (bool shouldLink);
    void setFrequencyShown (bool shown);
    void setEnabled (bool shouldBeEnabled);

    // Redesign requests; the setters already do this.
    void updateFilterCoefficients();
    void updateEnvelopeCoefficients();

    // Deepest reduction of the last processed block, dB (0 or more).
    float getGainReductionDb() const noexcept   { return gainReductionDb.load(); }
    // For a block the de-esser does not process (switched off, or not run by the chain): 0.
    void restMeter() noexcept                   { gainReductionDb.store (0.0f, std::memory_order_release); }

    // The crossover the filters work at for a stored frequency and sample rate.
    static float crossoverInUse (float frequencyHz, double sampleRate) noexcept;

    bool isPrepared() const noexcept            { return prepared; }

private:
    // Samples split, followed and cut per pass: the crossover and envelope recursions run over a
    // stretch first, then the decibel maths vectorised over it, then the cut.
    static constexpr int stretchLength = 64;

    void adoptSettings() noexcept;
    void deriveCoefficients() noexcept;
    void clearState() noexcept;
    void processStretch (float* const* channels, int numChannels, int start, int numSamples,
                         std::array<float, 2>& deepest) noexcept;

    SettingsHandOver<DeEsserSettings> settings;
    std::atomic<bool> resetPending { false };
    std::atomic<float> gainReductionDb { 0.0f };

    // Audio-thread copies.
    DeEsserSettings active;
    std::uint32_t seenVersion = 0;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    DeEsserCrossover crossover;
    float crossoverHz = 5150.0f;
    std::array<float, 2> envelope { 0.0f, 0.0f };
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float gainFactor = 8.0f / 9.0f;
};

template <typename AfterEachSample>
void DeEsserCrossover::process (const float* left, const float* right, int numSamples, float* bands,
                                AfterEachSample&& afterEachSample) noexcept
{
   #if VELTRANE_DYNAMICS_SSE2
    const auto kept1 = first1[1], kept2 = first2[1];
    const auto keptLow1 = second1[1], keptLow2 = second2[1], keptHigh1 = second1[3], keptHigh2 = second2[3];

    const auto G = _mm_set1_ps (g), RG = _mm_set1_ps (r2 + g), H = _mm_set1_ps (h);
    const auto lowLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
    auto a1 = _mm_load_ps (first1.data()), a2 = _mm_load_ps (first2.data());
    auto b1 = _mm_load_ps (second1.data()), b2 = _mm_load_ps (second2.data());

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = _mm_setr_ps (left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f);

        const auto yH = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (RG, a1)), a2), H);
        const auto yB = _mm_add_ps (_mm_mul_ps (G, yH), a1);
        a1 = _mm_add_ps (_mm_mul_ps (G, yH), yB);
        const auto yL = _mm_add_ps (_mm_mul_ps (G, yB), a2);
        a2 = _mm_add_ps (_mm_mul_ps (G, yB), yL);

        // Low of both channels into the low sections, high into the high ones.
        const auto v = _mm_movelh_ps (yL, yH);
        const auto zH = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (v, _mm_mul_ps (RG, b1)), b2), H);
        const auto zB = _mm_add_ps (_mm_mul_ps (G, zH), b1);
        b1 = _mm_add_ps (_mm_mul_ps (G, zH), zB);
        const auto zL = _mm_add_ps (_mm_mul_ps (G, zB), b2);
        b2 = _mm_add_ps (_mm_mul_ps (G, zB), zL);

        _mm_storeu_ps (bands + 4 * i, dynamicsdsp::sse::select (lowLanes, zL, zH));
        afterEachSample (i, bands + 4 * i);
    }

    _mm_store_ps (first1.data(), a1);
    _mm_store_ps (first2.data(), a2);
    _mm_store_ps (second1.data(), b1);
    _mm_store_ps (second2.data(), b2);

    if (right == nullptr)
    {
        first1[1] = kept1;
        first2[1] = kept2;
        second1[1] = keptLow1;
        second2[1] = keptLow2;
        second1[3] = keptHigh1;
        second2[3] = keptHigh2;
    }
   #else
    const int numChannels = right != nullptr ? 2 : 1;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const float x = (c == 0 ? left : right)[i];
            const auto yH = (x - (r2 + g) * first1[c] - first2[c]) * h;
            const auto yB = g * yH + first1[c];
            first1[c] = g * yH + yB;
            const auto yL = g * yB + first2[c];
            first2[c] = g * yB + yL;

            for (const int lane : { c, c + 2 })
            {
                const float v = lane < 2 ? yL : yH;
                const auto zH = (v - (r2 + g) * second1[lane] - second2[lane]) * h;
                const auto zB = g * zH + second1[lane];
                second1[lane] = g * zH + zB;
                const auto zL = g * zB + second2[lane];
                second2[lane] = g * zB + zL;
                bands[4 * i + lane] = lane < 2 ? zL : zH;
            }
        }

        afterEachSample (i, bands + 4 * i);
    }
   #endif
}
