// How loud a vocal sits and how much its level moves: percentiles and mean of its 50 ms window
// levels, taken only where the singer is heard (windows above -50 dBFS).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace melisorn
{
struct DynamicsStats
{
    float p10 = -60.0f;
    float p90 = -60.0f;
    float mean = -60.0f;
    float range = 0.0f;
    float lowCutHz = 0.0f;
    bool lowBandActive = false;
    bool valid = false;
};

/** Measures the first 120 s of a file; defaults (invalid) when it cannot. Callable from any
    thread; it shares nothing. */
DynamicsStats analyseDynamics (const juce::File& file);

/** The same measurement of audio already in memory. */
DynamicsStats analyseDynamics (const juce::AudioBuffer<float>& audio, double sampleRate);

/** The same, reusing the averaged magnitude spectrum (2049 values) that a band profile of the
    same audio has just computed; null computes it. */
DynamicsStats analyseDynamics (const juce::AudioBuffer<float>& audio, double sampleRate,
                               const std::vector<float>* averagedSpectrum);

/** The statistics of a list of window levels (already filtered to > -50 dB); invalid when empty. */
DynamicsStats statisticsOfWindowLevels (std::vector<float> levels);

} // namespace melisorn
