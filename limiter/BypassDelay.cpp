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

    // Only the newest capacity samples can ever be read back, so older ones are not copied; the
    // copy is a plain one (at most two pieces around the wrap), and non-finite samples are
    // silenced where they are read.
    const auto n = std::min (numChannels, numLines);
    const auto kept = std::min (numSamples, capacity);
    const auto skipped = numSamples - kept;
    const auto start = (int) (((long long) writeIndex + skipped) % capacity);
    const auto firstPiece = std::min (kept, capacity - start);

    for (int c = 0; c < n; ++c)
    {
        const auto* source = channels[c] + skipped;
        auto* line = lines[(size_t) c].data();
        std::copy (source, source + firstPiece, line + start);
        std::copy (source + firstPiece, source + kept, line);
    }

    writeIndex = (int) (((long long) writeIndex + numSamples) % capacity);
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
            line[(size_t) index] = x;
            const auto y = line[(size_t) readIndex];
            channels[c][i] = std::isfinite (y) ? y : 0.0f;
        }

        if (++index >= capacity)
            index = 0;
    }

    writeIndex = index;
}
