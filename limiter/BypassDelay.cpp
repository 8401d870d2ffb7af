// The bypassed path's latency-matching delay; see BypassDelay.h.
#include "BypassDelay.h"

#include <algorithm>
#include <cmath>

void BypassDelay::prepare (int newCapacity)
{
    capacity = std::max (1, newCapacity);
    for (auto& line : lines)
        line.assign ((size_t) capacity, 0.0f);
    writeIndex = 0;
}

void BypassDelay::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
}

void BypassDelay::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (capacity <= 0 || channels == nullptr || numSamples <= 0)
        return;

    const auto n = std::min (numChannels, numLines);
    auto index = writeIndex;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < n; ++c)
        {
            const auto x = channels[c][i];
            lines[(size_t) c][(size_t) index] = std::isfinite (x) ? x : 0.0f;
        }

        if (++index >= capacity)
            index = 0;
    }

    writeIndex = index;
}

void BypassDelay::process (float* const* channels, int numChannels, int numSamples, int delaySamples) noexcept
{
    if (capacity <= 0 || channels == nullptr || numSamples <= 0)
        return;

    const auto n = std::min (numChannels, numLines);
    const auto delay = std::clamp (delaySamples, 0, capacity - 1);
    auto index = writeIndex;

    for (int i = 0; i < numSamples; ++i)
    {
        auto readIndex = index - delay;
        if (readIndex < 0)
            readIndex += capacity;

        for (int c = 0; c < n; ++c)
        {
            auto& line = lines[(size_t) c];
            const auto x = channels[c][i];
            line[(size_t) index] = std::isfinite (x) ? x : 0.0f;
            channels[c][i] = line[(size_t) readIndex];
        }

        if (++index >= capacity)
            index = 0;
    }

    writeIndex = index;
}
