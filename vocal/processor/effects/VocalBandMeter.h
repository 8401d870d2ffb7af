// One of the band analyser's five meters: the broadband level after a DC blocker, tilted by a
// factor that depends on the band's centre, smoothed with a per-sample coefficient applied once
// per block for as many samples as the block holds.
#pragma once

#include "vocal/processor/effects/BlockSmoothing.h"

class VocalBandMeter
{
public:
    // Tilt for a band with these edges: 1.5 above a 2 kHz centre, 0.8 below 500 Hz, else 1.
    static float centreFactorFor (float lowerEdge, float upperEdge) noexcept;

    void prepare (double sampleRate, float lowerEdge, float upperEdge,
                  float smoothingCoefficient, float highPassCoefficient) noexcept;
    void reset() noexcept;
    void clearFilter() noexcept { x1 = y1 = 0.0f; }

    // Measures one block (all channels through one filter state) and returns the level in dB.
    float measure (const float* const* channels, int numChannels, int numSamples) noexcept;

    // The same as measure() for the block that `measured` has just measured, without filtering it
    // again when this meter's filter stood where the other's did (the analyser's meters all run
    // one filter over one signal); otherwise it measures the block itself.
    float measureLike (const VocalBandMeter& measured, const float* const* channels, int numChannels, int numSamples) noexcept;

    // For a caller that runs this meter's DC blocker itself, beside filters of its own over the
    // same samples (the analyser does): the coefficient and the state to start from, and then
    // the state reached and the sum of squares, taken as measure() would take its own.
    float getHighPassCoefficient() const noexcept { return highPassCoefficient; }
    float getFilterX1() const noexcept            { return x1; }
    float getFilterY1() const noexcept            { return y1; }
    float takeMeasured (float newX1, float newY1, double sumOfSquares, int numChannels, int numSamples) noexcept;

    float getLevel() const noexcept        { return level; }
    float getCentreFactor() const noexcept { return centreFactorFor (lower, upper); }
    bool isActive() const noexcept         { return active; }

private:
    double sampleRate = 44100.0;
    float lower = 0.0f, upper = 0.0f;
    float level = -60.0f;
    bool active = false;
    float highPassCoefficient = 0.995f;
    float x1 = 0.0f, y1 = 0.0f;

    BlockSmoothing blockSmoothing;

    float levelFromSum (double sumOfSquares, double numValues, int numSamples, const VocalBandMeter* measuredAlike) noexcept;
    float takeSum (double sumOfSquares, int numChannels, int numSamples) noexcept;

    // What the last measure() found, for measureLike().
    float x1Before = 0.0f, y1Before = 0.0f;
    double lastSumOfSquares = 0.0, lastNumValues = 0.0;
    bool lastMeasured = false;

    // The last tilted level and its decibels: a meter whose tilt gives the same product takes
    // them instead of a logarithm of its own.
    float lastProduct = -1.0f, lastDb = -60.0f;
};
