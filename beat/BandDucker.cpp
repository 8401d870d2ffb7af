// Five-band ducker of the beat plug-in (see BandDucker.h).
#include "beat/BandDucker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float fastTimeSeconds = 0.003f;
constexpr float fastTargetBelowDb = 0.1f;
constexpr float maxReductionLimitDb = 18.0f;

float smoothingCoef (float timeMs, double sampleRate)
{
    if (! (sampleRate > 0.0) || ! (timeMs > 0.0f))
        return 0.0f;
    return std::exp (-1.0f / (timeMs / 1000.0f * (float) sampleRate));
}
} // namespace

void CrossoverFilter::setLowPass (double cornerHz, double sampleRate)
{
    // A corner at or above Nyquist would make the biquad unstable; very low sample rates move
    // the upper corners just below it instead.
    const auto corner = (float) std::min (cornerHz, 0.45 * sampleRate);
    const float w0 = 2.0f * 3.14159265358979f * corner / (float) sampleRate;
    const float cs = std::cos (w0);
    const float alpha = std::sin (w0) / 1.4142f;
    const float a0 = 1.0f + alpha;
    b0 = (1.0f - cs) / 2.0f / a0;
    b1 = (1.0f - cs) / a0;
    b2 = b0;
    a1 = -2.0f * cs / a0;
    a2 = (1.0f - alpha) / a0;
    reset();
}

void CrossoverFilter::reset()
{
    section1.fill (0.0f);
    section2.fill (0.0f);
}

void CrossoverFilter::process (float* samples, int numSamples)
{
    auto s1 = section1;
    auto s2 = section2;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float y = b0 * x + b1 * s1[0] + b2 * s1[1] - a1 * s1[2] - a2 * s1[3];
        s1 = { x, s1[0], y, s1[2] };
        const float z = b0 * y + b1 * s2[0] + b2 * s2[1] - a1 * s2[2] - a2 * s2[3];
        s2 = { y, s2[0], z, s2[2] };
        samples[i] = z;
    }
    section1 = s1;
    section2 = s2;
}

bool CrossoverFilter::hasFiniteState() const
{
    for (auto v : section1)
        if (! std::isfinite (v))
            return false;
    for (auto v : section2)
        if (! std::isfinite (v))
            return false;
    return true;
}

void BandEnvelope::setTimes (float attackMs, float releaseMs)
{
    if (! (sampleRate > 0.0))
        return;
    attackCoef = smoothingCoef (attackMs, sampleRate);
    releaseCoef = smoothingCoef (releaseMs, sampleRate);
    fastCoef = smoothingCoef (fastTimeSeconds * 1000.0f, sampleRate);
}

BandDucker::BandDucker()
{
    for (auto& reduction : bandReductionDb)
        reduction.store (0.0f);
}

void BandDucker::prepare (double newSampleRate, int newBlockSize)
{
    prepared = false;
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        return;

    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    for (auto& channel : crossovers)
        for (size_t k = 0; k < channel.size(); ++k)
            channel[k].setLowPass (crossoverHz[k], sampleRate);

    for (auto& channel : envelopes)
    {
        for (auto& envelope : channel)
        {
            envelope.sampleRate = sampleRate;
            envelope.setTimes (settings.attackMs, settings.releaseMs);
            envelope.envelope = 0.0f;
        }
    }

    scratch.assign ((size_t) ((numBands + 1) * numChannels * blockSize), 0.0f);
    prepared = true;
}

void BandDucker::releaseBuffers()
{
    prepared = false;
    std::vector<float>().swap (scratch);
}

void BandDucker::setSettings (const Settings& newSettings)
{
    settings = newSettings;
    for (auto& channel : envelopes)
        for (auto& envelope : channel)
            envelope.setTimes (settings.attackMs, settings.releaseMs);
}

float BandDucker::targetReduction (float key, float threshold, float ratio, float maxReduction)
{
    if (! std::isfinite (key) || key <= threshold)
        return 0.0f;

    float target = 0.0f;
    const float over = key - threshold;
    if (over <= 3.0f)
    {
        // The upper half of a 6 dB soft knee centred on the threshold.
        const float u = (over + 3.0f) / 6.0f;
        target = (1.0f - 1.0f / ((ratio - 1.0f) * u * u + 1.0f)) * over;
    }
    else
    {
        target = (1.0f - 1.0f / ratio) * over;
    }

    if (! std::isfinite (target))
        return 0.0f;
    return std::clamp (target, 0.0f, std::max (0.0f, maxReduction));
}

float* BandDucker::bandBuffer (int band, int channel) noexcept
{
    return scratch.data() + (size_t) ((band * numChannels + channel) * blockSize);
}

float* BandDucker::remainderBuffer (int channel) noexcept
{
    return bandBuffer (numBands, channel);
}

void BandDucker::process (float* const* channels, int numChannelsIn, int numSamples, const float* keys)
{
    if (! prepared || ! settings.enabled || numSamples <= 0 || numChannelsIn <= 0
        || channels == nullptr || keys == nullptr)
        return;

    const int used = std::min (numChannelsIn, (int) numChannels);
    const float scale = settings.amount / 7.0f;

    std::array<float, numBands> targets {};
    for (int b = 0; b < numBands; ++b)
    {
        const float maxReduction = std::clamp (scale * settings.bandDepth[(size_t) b], 0.0f, maxReductionLimitDb);
        targets[(size_t) b] = targetReduction (keys[b], settings.threshold, settings.ratio, maxReduction);
    }

    // Longer blocks than the prepared size go through in pieces: the scratch never grows here.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int length = std::min (blockSize, numSamples - start);
        std::array<float*, numChannels> piece {};
        for (int c = 0; c < used; ++c)
            piece[(size_t) c] = channels[c] + start;
        processChunk (piece.data(), used, length, targets);
    }

    for (int b = 0; b < numBands; ++b)
        bandReductionDb[(size_t) b].store (settings.bandEnabled[(size_t) b] ? envelopes[0][(size_t) b].envelope : 0.0f,
                                           std::memory_order_relaxed);

    // Only an input near the float limit can overflow the filters; start them afresh then
    // instead of feeding infinities forever.
    for (int c = 0; c < used; ++c)
        for (auto& stage : crossovers[(size_t) c])
            if (! stage.hasFiniteState())
                stage.reset();
}

void BandDucker::processChunk (float* const* channels, int used, int numSamples,
                               const std::array<float, numBands>& targets)
{
    constexpr float dbToNeper = 0.11512925465f; // ln (10) / 20

    for (int c = 0; c < used; ++c)
    {
        splitBands (channels[c], c, numSamples);

        for (int b = 0; b < numBands; ++b)
        {
            if (! settings.bandEnabled[(size_t) b])
                continue;

            auto& state = envelopes[(size_t) c][(size_t) b];
            const float target = targets[(size_t) b];
            const float att = state.attackCoef;
            const float rel = target < fastTargetBelowDb ? state.fastCoef : state.releaseCoef;
            float env = state.envelope;
            float* band = bandBuffer (b, c);

            // A settled envelope stops changing: its gain is then reused instead of recomputed.
            float gainEnv = env;
            float gain = std::exp (-env * dbToNeper);
            for (int i = 0; i < numSamples; ++i)
            {
                if (target > env)
                    env = (1.0f - att) * target + att * env;
                else
                    env = (1.0f - rel) * target + rel * env;
                if (env != gainEnv)
                {
                    gainEnv = env;
                    gain = std::exp (-env * dbToNeper);
                }
                band[i] *= gain;
            }

            state.envelope = env;
        }

        sumBands (channels[c], c, numSamples);
    }
}

void BandDucker::splitBands (const float* input, int channel, int numSamples)
{
    auto& stages = crossovers[(size_t) channel];
    float* remainder = remainderBuffer (channel);

    for (int i = 0; i < numSamples; ++i)
        remainder[i] = std::isfinite (input[i]) ? input[i] : 0.0f;

    for (int b = 0; b < 4; ++b)
    {
        float* band = bandBuffer (b, channel);
        std::memcpy (band, remainder, sizeof (float) * (size_t) numSamples);
        stages[(size_t) b].process (band, numSamples);

        if (b < 3)
            for (int i = 0; i < numSamples; ++i)
                remainder[i] -= band[i];
    }

    float* top = bandBuffer (4, channel);
    const float* fourth = bandBuffer (3, channel);
    for (int i = 0; i < numSamples; ++i)
        top[i] = remainder[i] - fourth[i];
}

void BandDucker::sumBands (float* output, int channel, int numSamples)
{
    std::fill (output, output + numSamples, 0.0f);
    for (int b = 0; b < numBands; ++b)
    {
        const float* band = bandBuffer (b, channel);
        for (int i = 0; i < numSamples; ++i)
            output[i] += band[i];
    }
}
