// Helpers shared by the limiter tests.
#include "LimiterTestSupport.h"

#include <algorithm>
#include <cmath>

namespace limitertest
{
// The engine works on a copy of the input in place: each block hands it one pointer per channel,
// moved on by `start`, so the returned buffer holds the processed signal.
Planar runEngine (LimiterEngine& engine, const Planar& input, int blockSize)
{
    auto output = input;
    // Every channel is taken to be as long as channel 0; with no channels nothing is processed and
    // an empty buffer comes back.
    const auto numSamples = output.empty() ? 0 : (int) output[0].size();
    std::vector<float*> pointers (output.size());

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block takes what is left: 1000 samples in blocks of 256 run as 256, 256, 256
        // and 232.
        const auto length = std::min (blockSize, numSamples - start);
        for (size_t c = 0; c < output.size(); ++c)
            pointers[c] = output[c].data() + start;
        engine.process (pointers.data(), (int) pointers.size(), length);
    }

    return output;
}

Planar delayed (const Planar& input, int delay)
{
    auto output = input;
    for (size_t c = 0; c < input.size(); ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            output[c][i] = (int) i >= delay ? input[c][i - (size_t) delay] : 0.0f;
    return output;
}

float peakOf (const Planar& audio, int start, int end)
{
    float peak = 0.0f;
    for (const auto& channel : audio)
    {
        // A negative `end` means the channel's end, and an `end` past the channel is cut back to
        // it, so the default arguments cover every sample.
        const auto last = end < 0 ? (int) channel.size() : std::min (end, (int) channel.size());
        for (int i = std::max (0, start); i < last; ++i)
            peak = std::max (peak, std::abs (channel[(size_t) i]));
    }
    return peak;
}

float toDb (float linear)
{
    // The floor gives -200 dB for silence instead of minus infinity.
    return 20.0f * std::log10 (std::max (1.0e-10f, linear));
}

Planar sine (int numChannels, int numSamples, double sampleRate, double frequency, float amplitude)
{
    Planar audio ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
    for (auto& channel : audio)
        for (int i = 0; i < numSamples; ++i)
            channel[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / sampleRate);
    return audio;
}

Planar noise (int numChannels, int numSamples, float amplitude, uint32_t seed)
{
    Random random (seed);
    Planar audio ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
    for (auto& channel : audio)
        for (auto& sample : channel)
            sample = amplitude * (float) (random.unit() * 2.0 - 1.0);
    return audio;
}

uint64_t Random::next()
{
    // Three shift-and-xor steps move the state; the multiplied value is only returned, and the
    // state stays unmultiplied.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
}

double Random::unit()
{
    // The shift leaves 53 bits, and the quotient stays below 1.
    return (double) (next() >> 11) / 9007199254740992.0;
}

int Random::between (int low, int high)
{
    // `between (3, 5)` takes the draw modulo 3 and adds 3, giving 3, 4 or 5; `high` must not be
    // below `low`.
    return low + (int) (next() % (uint64_t) (high - low + 1));
}

float Random::between (float low, float high)
{
    return low + (float) unit() * (high - low);
}
} // namespace limitertest
