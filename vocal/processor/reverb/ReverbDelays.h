// The reverb's two plain delay blocks: the tempo-synchronised pre-delay line (up to half a second)
// and the eight-tap early reflections (first 100 ms). Buffers are sized only in prepare.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

class PreDelayLine
{
public:
    /** Half a second plus one sample, zeroed. */
    void prepare (double sampleRate);

    /** Delays at or past the line's size are cut to size - 1. */
    void setDelay (int samples) noexcept;
    int getDelay() const noexcept { return delay; }
    int getSize() const noexcept { return size; }

    void clear() noexcept;

    float process (float x) noexcept
    {
        if (size < 1)
            return x;

        buffer[(size_t) writePos] = x;
        auto readPos = writePos - delay;
        if (readPos < 0)
            readPos += size;
        const auto y = buffer[(size_t) readPos];
        if (++writePos >= size)
            writePos = 0;
        return y;
    }

    /** A stretch in place, the same as process() sample by sample. */
    void process (float* samples, int count) noexcept;

private:
    std::vector<float> buffer;
    int size = 0;
    int writePos = 0;
    int delay = 0;
};

class EarlyReflections
{
public:
    static constexpr int numTaps = 8;
    static constexpr std::array<int, numTaps> tapTimesMs { 19, 23, 29, 37, 41, 47, 53, 59 };
    static constexpr std::array<float, numTaps> tapGains { 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.35f, 0.3f, 0.25f };

    void prepare (double sampleRate);
    void setLevel (float newLevel) noexcept;
    float getLevel() const noexcept { return level; }
    int getTapDelay (int tap) const noexcept { return tapDelays[(size_t) tap]; }
    void clear() noexcept;

    /** The reflections only: the direct sound is not part of the output. */
    float process (float x) noexcept
    {
        const auto n = size;
        if (n == 0)
            return x;

        buffer[(size_t) writePos] = x;
        if (writePos < maxStretch)
            buffer[(size_t) (n + writePos)] = x;
        float out = 0.0f;
        for (int i = 0; i < numTaps; ++i)
        {
            auto index = writePos - tapDelays[(size_t) i];
            if (index < 0)
                index += n;
            if (index >= 0 && index < n)
                out += buffer[(size_t) index] * tapGains[(size_t) i] * level;
        }
        if (++writePos >= n)
            writePos = 0;
        return out;
    }

    /** A stretch of samples at once, the same as process() sample by sample. */
    void process (const float* input, float* output, int count) noexcept;

private:
    // The line's first `maxStretch` samples are repeated after its end, so that every tap reads
    // a stretch of up to that length as one run.
    static constexpr int maxStretch = 64;

    std::vector<float> buffer;
    int size = 0;
    std::array<int, numTaps> tapDelays {};
    int writePos = 0;
    float level = 0.5f;
};
