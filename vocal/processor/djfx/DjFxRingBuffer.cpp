// Sizing, clearing and interpolated reads of the DJ effects' channel histories.
#include "DjFxRingBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void DjFxRingBuffer::resize (int newLength)
{
    length = std::max (0, newLength);
    data.assign ((std::size_t) length, 0.0f);
    writeIndex = 0;
}

void DjFxRingBuffer::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    writeIndex = 0;
}

void DjFxRingBuffer::writeBlock (const float* values, int count) noexcept
{
    if (length <= 0 || count <= 0)
        return;

    // The usual host block lands clear of the end: one copy, no wrap.
    if (count < length - writeIndex)
    {
        std::memcpy (data.data() + writeIndex, values, sizeof (float) * (std::size_t) count);
        writeIndex += count;
        return;
    }

    // Only the newest `length` samples survive a longer block (a rare case, left to the
    // divisions; the usual block wraps by one subtraction).
    if (count > length)
    {
        const auto skipped = count - length;
        writeIndex = (int) (((long long) writeIndex + skipped) % length);
        values += skipped;
        count = length;
    }

    // writeIndex < length and count <= length (rings hold seconds, far below 2^30 samples).
    auto newIndex = writeIndex + count;
    if (newIndex >= length)
        newIndex -= length;

    const auto firstRun = std::min (count, length - writeIndex);
    std::memcpy (data.data() + writeIndex, values, sizeof (float) * (std::size_t) firstRun);
    std::memcpy (data.data(), values + firstRun, sizeof (float) * (std::size_t) (count - firstRun));
    writeIndex = newIndex;
}

float DjFxRingBuffer::readInterpolated (double samplesBack) const noexcept
{
    if (length <= 0 || ! std::isfinite (samplesBack) || samplesBack < 0.0)
        return 0.0f;

    // Whole turns of the ring land on the same sample, so the offset is reduced first: this
    // keeps the integer part representable whatever the caller accumulated.
    const auto reduced = std::fmod (samplesBack, (double) length);
    const auto whole = (long long) reduced;
    const auto fraction = (float) (reduced - (double) whole);

    const auto i0 = wrap ((long long) writeIndex - whole);
    const auto i1 = wrap ((long long) i0 - 1);
    const auto p0 = data[(std::size_t) i0];
    return p0 + (data[(std::size_t) i1] - p0) * fraction;
}
