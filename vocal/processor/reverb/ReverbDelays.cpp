// Sizing and clearing of the pre-delay line and the early reflections.
#include "ReverbDelays.h"

#include <algorithm>

void PreDelayLine::prepare (double sampleRate)
{
    size = std::max (0, 1 - (int) (-500.0 * sampleRate / 1000.0));
    buffer.assign ((size_t) size, 0.0f);
    writePos = 0;
    delay = std::min (delay, std::max (0, size - 1));
}

void PreDelayLine::setDelay (int samples) noexcept
{
    delay = samples >= size ? std::max (0, size - 1) : std::max (0, samples);
}

void PreDelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}

//==============================================================================
void EarlyReflections::prepare (double sampleRate)
{
    const auto length = std::max (0, (int) (sampleRate * 100.0 / 1000.0));
    buffer.assign ((size_t) length, 0.0f);
    for (int i = 0; i < numTaps; ++i)
        tapDelays[(size_t) i] = (int) (tapTimesMs[(size_t) i] * sampleRate / 1000.0);
    clear();
}

void EarlyReflections::setLevel (float newLevel) noexcept
{
    level = std::clamp (newLevel, 0.0f, 1.0f);
}

void EarlyReflections::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}
