// One of the band analyser's five meters.
#include "vocal/processor/effects/VocalBandMeter.h"

#include <algorithm>
#include <cmath>

// Worked through the edges: 2500–5000 Hz has a centre of 3750, which gives 1.5. 300–800 Hz has a
// centre of 550, which gives 1.0. 80–300 Hz has a centre of 190, which gives 0.8. A centre of
// exactly 2000 or exactly 500 gets 1.0.
float VocalBandMeter::centreFactorFor (float lowerEdge, float upperEdge) noexcept
{
    const auto centre = (lowerEdge + upperEdge) / 2.0f;

    if (centre > 2000.0f)
        return 1.5f;

    if (centre < 500.0f)
        return 0.8f;

    return 1.0f;
}

// Until this runs the meter is inactive, so measure() and takeMeasured() return -60 without
// touching any state.
void VocalBandMeter::prepare (double newSampleRate, float lowerEdge, float upperEdge,
                              float smoothingCoefficient, float newHighPassCoefficient) noexcept
{
    sampleRate = newSampleRate;
    lower = lowerEdge;
    upper = upperEdge;
    blockSmoothing.setPerSample (smoothingCoefficient);
    highPassCoefficient = newHighPassCoefficient;
    level = -60.0f;
    active = true;
    x1 = y1 = 0.0f;
}

// Keeps the band edges, coefficients and the active flag, so no new prepare() is needed
// afterwards.
void VocalBandMeter::reset() noexcept
{
    level = -60.0f;
    x1 = y1 = 0.0f;
}

float VocalBandMeter::measure (const float* const* channels, int numChannels, int numSamples) noexcept
{
    // Cleared first so that any early return leaves nothing for a sibling's measureLike() to copy.
    lastMeasured = false;

    if (! active)
        return -60.0f;

    // An empty or null block returns the current smoothed level and takes no smoothing step.
    if (numSamples <= 0 || numChannels <= 0 || channels == nullptr)
        return level;

    // The state before the block is kept so a sibling meter can check that its own filter stood at
    // the same point.
    x1Before = x1;
    y1Before = y1;
    double sumOfSquares = 0.0;

    // All channels pass through one filter state in turn: the last sample of channel 0 feeds the
    // first step of channel 1.
    for (int c = 0; c < numChannels; ++c)
    {
        const float* data = channels[c];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = data[i];
            // First-order DC blocker: a constant input makes x - x1 zero, so y decays by the
            // coefficient (0.995) on each sample.
            const auto y = highPassCoefficient * y1 + (x - x1);
            x1 = x;
            y1 = y;
            sumOfSquares += (double) y * (double) y;
        }
    }

    return takeSum (sumOfSquares, numChannels, numSamples);
}

float VocalBandMeter::takeMeasured (float newX1, float newY1, double sumOfSquares, int numChannels, int numSamples) noexcept
{
    lastMeasured = false;

    if (! active)
        return -60.0f;

    if (numSamples <= 0 || numChannels <= 0)
        return level;

    x1Before = x1;
    y1Before = y1;
    x1 = newX1;
    y1 = newY1;
    return takeSum (sumOfSquares, numChannels, numSamples);
}

float VocalBandMeter::takeSum (double sumOfSquares, int numChannels, int numSamples) noexcept
{
    // A NaN or infinite sum zeroes the filter state so the bad value does not carry into later
    // blocks. The level stays unchanged and lastMeasured stays false, so no sibling copies this
    // block.
    if (! std::isfinite (sumOfSquares))
    {
        clearFilter();
        return level;
    }

    lastSumOfSquares = sumOfSquares;
    // For example, 2 channels of 512 samples give 1024 values.
    lastNumValues = (double) numChannels * (double) numSamples;
    lastMeasured = true;
    return levelFromSum (lastSumOfSquares, lastNumValues, numSamples, nullptr);
}

float VocalBandMeter::measureLike (const VocalBandMeter& measured, const float* const* channels, int numChannels, int numSamples) noexcept
{
    // The filter output is the same only when the coefficient, the starting state and the value
    // count all match. The samples themselves are not compared, so the caller must pass the block
    // that `measured` just took.
    const auto sameFilter = measured.lastMeasured && active
                            && highPassCoefficient == measured.highPassCoefficient
                            && x1 == measured.x1Before && y1 == measured.y1Before
                            && (double) numChannels * (double) numSamples == measured.lastNumValues;
    if (! sameFilter)
        return measure (channels, numChannels, numSamples);

    x1Before = x1;
    y1Before = y1;
    x1 = measured.x1;
    y1 = measured.y1;
    lastSumOfSquares = measured.lastSumOfSquares;
    lastNumValues = measured.lastNumValues;
    lastMeasured = true;
    return levelFromSum (lastSumOfSquares, lastNumValues, numSamples, &measured);
}

float VocalBandMeter::levelFromSum (double sumOfSquares, double numValues, int numSamples, const VocalBandMeter* measuredAlike) noexcept
{
    // Callers have already ruled out a zero count. Worked example: a sum of 10.24 over 1024 values
    // gives an rms of 0.1; a tilt of 1.5 makes 0.15, which is about -16.5 dB. A product of 0.0005
    // would be about -66 dB and is clamped to -60.
    const auto rms = (float) std::sqrt (sumOfSquares / numValues);
    const auto product = rms * centreFactorFor (lower, upper);

    // The decibels depend on the product alone: a meter with the same tilt over the same sum
    // has already worked them out.
    const auto dB = measuredAlike != nullptr && measuredAlike->lastProduct == product
                        ? measuredAlike->lastDb
                        : (product > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (product)) : -60.0f);
    lastProduct = product;
    lastDb = dB;
    // A 30 ms smoothing whatever the block length: applied once per block with the per-sample
    // coefficient it would take a 512-sample block about 15 s to follow a voice.
    const auto s = blockSmoothing.forBlock (numSamples);
    // One-pole step per block: an s near 1 keeps the old level, and an s of 0 jumps straight to
    // this block's decibels.
    level = (1.0f - s) * dB + s * level;
    return level;
}
