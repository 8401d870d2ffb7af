// Overall level, five band values and voice presence of the processed vocal.
#include "vocal/processor/effects/VocalBandAnalyser.h"

#include <algorithm>
#include <cmath>

VocalBandAnalyser::VocalBandAnalyser() noexcept
{
    previousValues.fill (floorDb);

    for (size_t k = 0; k < bands.size(); ++k)
        weightDb[k] = 20.0f * std::log10 (bands[k].weight);

    for (auto& value : publishedBands)
        value.store (0.0f, std::memory_order_relaxed);
}

void VocalBandAnalyser::prepare (double newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
        return;

    sampleRate = newSampleRate;
    const auto smoothing = (float) std::exp (-1.0 / (sampleRate * 0.03));
    blockSmoothing.setPerSample (smoothing);
    highPassCoefficient = std::clamp ((float) (1.0 - 62.831856 / sampleRate), 0.9f, 0.9999f);

    for (size_t k = 0; k < meters.size(); ++k)
        meters[k].prepare (sampleRate, bands[k].lowerEdge, bands[k].upperEdge, smoothing, highPassCoefficient);

    reset();
    prepared = true;
}

void VocalBandAnalyser::reset() noexcept
{
    for (auto& meter : meters)
        meter.reset();

    firstX1 = firstY1 = sharedX1 = sharedY1 = 0.0f;
    overallLevel = floorDb;
    previousValues.fill (floorDb);

    for (auto& value : publishedBands)
        value.store (floorDb, std::memory_order_relaxed);

    publishedOverall.store (floorDb, std::memory_order_relaxed);
    voicePresent.store (false, std::memory_order_relaxed);
}

float VocalBandAnalyser::getBandLevel (int band) const noexcept
{
    if (band < 0 || band >= numBands)
        return floorDb;

    return publishedBands[(size_t) band].load (std::memory_order_relaxed);
}

void VocalBandAnalyser::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    process (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void VocalBandAnalyser::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || numSamples <= 0 || numChannels <= 0 || channels == nullptr)
        return;

    double sumOfSquares = 0.0;
    auto& firstMeter = meters[0];

    // Each DC blocker is a serial recursion. On stereo, the first meter's blocker (one state
    // through both channels) runs beside the analyser's own (one per channel) in the same loops,
    // each summing in its own order, so the two recursions overlap instead of queueing.
    const auto sideBySide = numChannels == 2 && firstMeter.isActive()
                            && firstMeter.getHighPassCoefficient() == highPassCoefficient;
    double meterSum = 0.0;
    auto meterX1 = firstMeter.getFilterX1();
    auto meterY1 = firstMeter.getFilterY1();

    for (int c = 0; c < numChannels; ++c)
    {
        auto& x1 = c == 0 ? firstX1 : sharedX1;
        auto& y1 = c == 0 ? firstY1 : sharedY1;
        const float* data = channels[c];

        if (sideBySide)
        {
            auto ax1 = x1, ay1 = y1, mx1 = meterX1, my1 = meterY1;
            const auto coefficient = highPassCoefficient;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = data[i];
                const auto y = coefficient * ay1 + (x - ax1);
                ax1 = x;
                ay1 = y;
                sumOfSquares += (double) y * (double) y;

                const auto m = coefficient * my1 + (x - mx1);
                mx1 = x;
                my1 = m;
                meterSum += (double) m * (double) m;
            }

            x1 = ax1;
            y1 = ay1;
            meterX1 = mx1;
            meterY1 = my1;
            continue;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = data[i];
            const auto y = highPassCoefficient * y1 + (x - x1);
            x1 = x;
            y1 = y;
            sumOfSquares += (double) y * (double) y;
        }
    }

    // Non-finite samples would stick in the DC blockers and reach the link record's ducker
    // key for good: such a block is skipped and the filters start again.
    if (! std::isfinite (sumOfSquares))
    {
        firstX1 = firstY1 = sharedX1 = sharedY1 = 0.0f;

        for (auto& meter : meters)
            meter.clearFilter();

        return;
    }

    const auto rms = (float) std::sqrt (sumOfSquares / ((double) numChannels * (double) numSamples));
    const auto dB = rms > 0.0f ? std::max (floorDb, 20.0f * std::log10 (rms)) : floorDb;

    // The 30 ms coefficient is per sample: a block moves the values as far as its samples would,
    // so the ducker key follows a voice within tens of milliseconds at any block length (once per
    // block with the per-sample value, a 512-sample block took about 15 s).
    const auto s = blockSmoothing.forBlock (numSamples);
    overallLevel = (1.0f - s) * dB + s * overallLevel;

    publishedOverall.store (overallLevel, std::memory_order_relaxed);
    voicePresent.store (overallLevel > voicePresentDb, std::memory_order_relaxed);

    for (size_t k = 0; k < meters.size(); ++k)
    {
        // The meters share one filter over one signal: the first one filters the block, each
        // other takes the sum (and, with the same tilt, the decibels) of the one before it.
        const auto meterLevel = k > 0     ? meters[k].measureLike (meters[k - 1], channels, numChannels, numSamples)
                              : sideBySide ? meters[k].takeMeasured (meterX1, meterY1, meterSum, numChannels, numSamples)
                                           : meters[k].measure (channels, numChannels, numSamples);
        const auto weighted = 0.6f * (overallLevel + weightDb[k]) + 0.4f * meterLevel;
        const auto value = s * previousValues[k] + (1.0f - s) * weighted;
        previousValues[k] = value;
        publishedBands[k].store (value, std::memory_order_relaxed);
    }
}
