// Sizing and clearing of the pre-delay line and the early reflections.
#include "ReverbDelays.h"

#include "ReverbLanes.h"

#include <algorithm>
#include <cstring>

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

void PreDelayLine::process (float* samples, int count) noexcept
{
    // Writing the whole stretch before reading it gives what sample by sample would, unless a
    // later sample of the stretch overwrites a place an earlier one still has to read: only with
    // a delay within `count` of the line's full length.
    if (size < 1 || delay > size - count)
    {
        for (int i = 0; i < count; ++i)
            samples[i] = process (samples[i]);
        return;
    }

    auto* line = buffer.data();
    const auto firstWrite = std::min (count, size - writePos);
    reverblanes::copyShort (samples, firstWrite, line + writePos);
    reverblanes::copyShort (samples + firstWrite, count - firstWrite, line);

    // Without a delay the line gives back what it was just given.
    if (delay > 0)
    {
        auto readPos = writePos - delay;
        if (readPos < 0)
            readPos += size;
        const auto firstRead = std::min (count, size - readPos);
        reverblanes::copyShort (line + readPos, firstRead, samples);
        reverblanes::copyShort (line, count - firstRead, samples + firstRead);
    }

    writePos += count;
    if (writePos >= size)
        writePos -= size;
}

void PreDelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}

//==============================================================================
void EarlyReflections::prepare (double sampleRate)
{
    size = std::max (0, (int) (sampleRate * 100.0 / 1000.0));
    buffer.assign ((size_t) (size + maxStretch), 0.0f);
    for (int i = 0; i < numTaps; ++i)
        tapDelays[(size_t) i] = (int) (tapTimesMs[(size_t) i] * sampleRate / 1000.0);
    clear();
}

void EarlyReflections::process (const float* input, float* output, int count) noexcept
{
    const auto n = size;

    // The whole stretch is written before any tap reads, which is only the same as sample by
    // sample while no tap reaches into the stretch itself: at usual rates always.
    if (n < maxStretch || count > maxStretch || count > tapDelays.front() || tapDelays.back() + count > n)
    {
        for (int i = 0; i < count; ++i)
            output[i] = process (input[i]);
        return;
    }

    auto* line = buffer.data();
    const auto firstPiece = std::min (count, n - writePos);
    reverblanes::copyShort (input, firstPiece, line + writePos);
    reverblanes::copyShort (input + firstPiece, count - firstPiece, line);
    if (writePos < maxStretch || firstPiece < count)
        reverblanes::copyShort (line, maxStretch, line + n);

    const float* taps[numTaps];
    for (int tap = 0; tap < numTaps; ++tap)
    {
        const auto start = writePos - tapDelays[(size_t) tap];
        taps[tap] = line + (start < 0 ? start + n : start);
    }

    // Every tap's reflection added in tap order, four samples at a time.
    const auto gainLevel = level;
    auto reflect = [&taps, output, gainLevel] (auto zero, int i)
    {
        using T = decltype (zero);
        T out = zero;
        for (int tap = 0; tap < numTaps; ++tap)
        {
            T x;
            std::memcpy (&x, taps[tap] + i, sizeof (T));
            out += x * tapGains[(size_t) tap] * gainLevel;
        }
        std::memcpy (output + i, &out, sizeof (T));
    };

    int i = 0;
    for (; i + 4 <= count; i += 4)
        reflect (reverblanes::Float4 {}, i);
    for (; i < count; ++i)
        reflect (0.0f, i);

    writePos += count;
    if (writePos >= n)
        writePos -= n;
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
