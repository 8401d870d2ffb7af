// Whole-block sample work of the beat plug-in's processor (see BlockGains.h).
#include "beat/BlockGains.h"

#include <cmath>
#include <limits>

namespace blockgains
{
float applySmoothedGain (float* const* channels, int numChannels, int numSamples, float smoothed, float target,
                         float coef) noexcept
{
    const float step = 1.0f - coef;
    int i = 0;
    for (; i < numSamples; ++i)
    {
        const float next = coef * smoothed + step * target;
        // A step that leaves the gain where it was repeats forever: the rest of the block
        // gets that gain as a constant (no work at all when it is exactly 1).
        if (next == smoothed)
            break;
        smoothed = next;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= smoothed;
    }

    if (i < numSamples && smoothed != 1.0f)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = channels[ch];
            for (int j = i; j < numSamples; ++j)
                samples[j] *= smoothed;
        }
    }
    return smoothed;
}

void zeroNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
}

void boundToFloatRange (float* samples, int numSamples) noexcept
{
    constexpr float largest = std::numeric_limits<float>::max();
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float bounded = x < -largest ? -largest : (largest < x ? largest : x);
        samples[i] = x != x ? 0.0f : bounded;
    }
}
} // namespace blockgains
