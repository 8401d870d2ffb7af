// Helpers shared by the limiter tests: planar buffers run through the engine in chosen blocks.
#pragma once

#include "limiter/LimiterEngine.h"

#include <cstdint>
#include <vector>

namespace limitertest
{
using Planar = std::vector<std::vector<float>>;

/** Runs the signal through the engine in blocks of blockSize (the last one shorter) and returns
    the output; the engine must be prepared. */
Planar runEngine (LimiterEngine& engine, const Planar& input, int blockSize);

/** The input shifted later by `delay` samples, zero in front. */
Planar delayed (const Planar& input, int delay);

float peakOf (const Planar& audio, int start = 0, int end = -1);
float toDb (float linear);

Planar sine (int numChannels, int numSamples, double sampleRate, double frequency, float amplitude);
Planar noise (int numChannels, int numSamples, float amplitude, uint32_t seed);

/** A small deterministic generator for the property tests. */
class Random
{
public:
    explicit Random (uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next();
    /** Uniform in [0, 1). */
    double unit();
    /** Uniform integer in [low, high]. */
    int between (int low, int high);
    float between (float low, float high);
    bool chance (double probability) { return unit() < probability; }

private:
    uint64_t state;
};
} // namespace limitertest
