// The dry path used while the host bypasses the limiter: the input delayed by the limiter's
// latency, so that toggling the host's bypass does not move the track in time. It is fed on
// every block, processed or bypassed, so the delayed dry signal is ready the moment bypass starts;
// while processing, feeding it is a plain copy of the block's newest samples.
#pragma once

#include <array>
#include <vector>

class BypassDelay
{
public:
    static constexpr int numLines = 2;

    /** Allocates the lines: delays up to capacity - 1 samples can be produced. */
    void prepare (int capacity);
    void reset() noexcept;

    /** Records the first two channels without changing them. */
    void push (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Records the first two channels and replaces them by the signal delaySamples earlier
        (limited to capacity - 1). Non-finite samples come back as silence. */
    void process (float* const* channels, int numChannels, int numSamples, int delaySamples) noexcept;

    int getCapacity() const noexcept { return capacity; }

private:
    std::array<std::vector<float>, numLines> lines;
    int capacity = 0;
    int writeIndex = 0;
};
