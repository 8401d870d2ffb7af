// A fixed-length history of one audio channel for the DJ effects: written one sample at a time,
// read a number of samples back. Every read wraps by modulo, so no offset can leave the array.
#pragma once

#include <cstddef>
#include <vector>

class DjFxRingBuffer
{
public:
    // Message thread (prepare): new length, contents zeroed, write index 0. Negative gives 0.
    void resize (int newLength);

    // Zeroes the contents and the write index; keeps the length.
    void clear() noexcept;

    // Stores at the write index and advances it; nothing when the length is 0.
    void write (float value) noexcept
    {
        if (length <= 0)
            return;

        data[(std::size_t) writeIndex] = value;
        writeIndex = writeIndex + 1 < length ? writeIndex + 1 : 0;
    }

    // The same as write() for each of `count` samples in turn, copied in at most two runs.
    void writeBlock (const float* values, int count) noexcept;

    // The sample written d samples ago (d = 1 is the newest; d = length and d = 0 the oldest).
    float read (int samplesBack) const noexcept
    {
        if (length <= 0)
            return 0.0f;

        return data[(std::size_t) wrap ((long long) writeIndex - (long long) samplesBack)];
    }

    // Linear interpolation between x and x + 1 samples back; 0 for an empty buffer or a
    // non-finite or negative offset.
    float readInterpolated (double samplesBack) const noexcept;

    int getLength() const noexcept      { return length; }
    int getWriteIndex() const noexcept  { return writeIndex; }

private:
    int wrap (long long index) const noexcept
    {
        auto wrapped = index % (long long) length;
        return (int) (wrapped < 0 ? wrapped + length : wrapped);
    }

    std::vector<float> data;
    int writeIndex = 0;
    int length = 0;
};
