// Test signals for the beat plug-in: click tracks with an accented beat in every bar, so that
// tempo, bar grid and downbeat detection have something definite to find.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace beattest
{
struct ClickTrackSpec
{
    double sampleRate = 44100.0;
    double bpm = 120.0;
    double seconds = 30.0;
    int leadInSamples = 1000;   // silence before the first click
    int accentedClick = 0;      // which click of each group of four is loud
    float loud = 0.8f;
    float soft = 0.3f;
};

/** Mono clicks: decaying 1 kHz bursts of 10 ms that start at their peak (a sharp attack),
    one per beat. */
inline std::vector<float> makeAccentedClicks (const ClickTrackSpec& spec)
{
    const auto total = (size_t) (spec.seconds * spec.sampleRate);
    std::vector<float> out (total, 0.0f);
    const double period = spec.sampleRate * 60.0 / spec.bpm;
    const int clickLength = (int) (0.010 * spec.sampleRate);
    int index = 0;
    for (double start = spec.leadInSamples; start < (double) total; start += period, ++index)
    {
        const auto first = (size_t) std::lround (start);
        const float amplitude = (index % 4 == spec.accentedClick) ? spec.loud : spec.soft;
        for (int i = 0; i < clickLength && first + (size_t) i < total; ++i)
        {
            const float envelope = std::exp (-5.0f * (float) i / (float) clickLength);
            out[first + (size_t) i] = amplitude * envelope * (float) std::cos (2.0 * M_PI * 1000.0 * i / spec.sampleRate);
        }
    }
    return out;
}

/** Feeds `signal` to `process` in blocks of `blockSize` (the last one shorter). */
inline void forEachBlock (const std::vector<float>& signal, int blockSize,
                          const std::function<void (const float*, int, size_t)>& process)
{
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int length = (int) std::min<size_t> ((size_t) blockSize, signal.size() - start);
        process (signal.data() + start, length, start);
    }
}
} // namespace beattest
