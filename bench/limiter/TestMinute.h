// The limiter comparisons' minute of test audio: a loud, dense signal that keeps a limiter
// working (a sweeping tone, a pulse that comes and goes, and noise, peaking near full scale).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

namespace limiterbench
{
constexpr double testRate = 48000.0;

inline juce::AudioBuffer<float> makeTestMinute()
{
    const int frames = (int) testRate * 60;
    juce::AudioBuffer<float> audio (2, frames);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    for (int i = 0; i < frames; ++i)
    {
        const auto t = (double) i / testRate;
        const auto tone = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 40.0 * std::sin (t)) * t);
        const auto pulse = std::fmod (t, 0.5) < 0.1 ? 0.25 : 0.0;
        audio.setSample (0, i, (float) (tone + pulse) + noise (random));
        audio.setSample (1, i, (float) (0.8 * tone - pulse) + noise (random));
    }
    return audio;
}
} // namespace limiterbench
