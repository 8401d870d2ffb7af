// De-esser: crossover split, high-band detector and the reduction of the high band.
#include "vocal/processor/dynamics/DeEsser.h"

#include "vocal/processor/dynamics/DynamicsMath.h"

#include <algorithm>
#include <cmath>

using dynamicsdsp::finiteOr;

float DeEsser::crossoverInUse (float frequencyHz, double rate) noexcept
{
    const float limited = dynamicsdsp::clampFinite (frequencyHz, minCrossoverHz, maxCrossoverHz, 5150.0f);
    return dynamicsdsp::designFrequency (limited, rate);
}

void DeEsserCrossover::setCutoff (double sampleRate, float cutoffHz) noexcept
{
    // Coefficients rounded exactly as the framework's Linkwitz-Riley filter rounds them.
    cutoff = cutoffHz;
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    r2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
}

void DeEsser::prepare (double newSampleRate, int newBlockSize)
{
    if (! dynamicsdsp::isUsableSampleRate (newSampleRate))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    crossover.setCutoff (newSampleRate, crossover.getCutoff());

    settings.adoptNow (active, seenVersion);
    deriveCoefficients();
    clearState();
    resetPending.store (false);
    prepared = true;
}

void DeEsser::reset() noexcept
{
    resetPending.store (true);
    gainReductionDb.store (0.0f);
}

void DeEsser::clearState() noexcept
{
    crossover.reset();
    envelope = { 0.0f, 0.0f };
    gainReductionDb.store (0.0f);
}

void DeEsser::adoptSettings() noexcept
{
    if (settings.adoptInto (active, seenVersion))
        deriveCoefficients();
}

void DeEsser::deriveCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const float cutoff = crossoverInUse (active.frequencyHz, sampleRate);

    if (cutoff != crossoverHz || crossover.getCutoff() != cutoff)
    {
        crossover.setCutoff (sampleRate, cutoff);
        crossoverHz = cutoff;
    }

    const double sr = sampleRate;
    attackCoefficient = static_cast<float> (std::exp (-1.0 / (std::max (active.attackMs, minAttackMs) / 1000.0 * sr)));
    releaseCoefficient = static_cast<float> (std::exp (-1.0 / (std::max (active.releaseMs, minReleaseMs) / 1000.0 * sr)));
    gainFactor = 1.0f - 1.0f / std::max (active.ratio, 1.0f);
}

void DeEsser::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numSamples < 1 || std::min (numChannels, 2) < 1)
        return;

    adoptSettings();

    if (resetPending.exchange (false))
        clearState();

    if (! active.enabled)
        return;

    const int m = std::min (numChannels, 2);
    const bool link = active.stereoLink;
    const bool wideband = active.wideband;
    const bool listen = active.listen;
    const float threshold = active.thresholdDb;
    const float maxReduction = active.maxReductionDb;
    std::array<float, 2> deepest { 0.0f, 0.0f };

    auto follow = [this] (float env, float magnitude) noexcept
    {
        const float k = magnitude > env ? attackCoefficient : releaseCoefficient;
        const float next = (env - magnitude) * k + magnitude;
        return std::isfinite (next) ? next : 0.0f;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        std::array<float, 2> low {}, high {};

        for (int j = 0; j < m; ++j)
        {
            const float x = channels[j][i];
            crossover.process (j, x, low[static_cast<size_t> (j)], high[static_cast<size_t> (j)]);
        }

        if (link)
        {
            float d = 0.0f;

            for (int j = 0; j < m; ++j)
                d = std::max (d, std::abs (high[static_cast<size_t> (j)]));

            const float env = follow (envelope[0], d);
            envelope = { env, env };
        }
        else
        {
            for (int j = 0; j < m; ++j)
                envelope[static_cast<size_t> (j)] = follow (envelope[static_cast<size_t> (j)], std::abs (high[static_cast<size_t> (j)]));
        }

        for (int j = 0; j < m; ++j)
        {
            const auto jj = static_cast<size_t> (j);
            const float level = dynamicsdsp::levelDb (envelope[jj]);
            float r = std::min (0.0f, (threshold - level) * gainFactor);
            r = std::max (r, -maxReduction);
            deepest[jj] = std::min (deepest[jj], r);

            const float gain = std::clamp (dynamicsdsp::fastGainFromDecibels (r), 0.001f, 1.0f);
            const float h = high[jj] * gain;
            const float l = wideband ? low[jj] * gain : low[jj];
            const float y = listen ? h : h + l;
            channels[j][i] = std::isfinite (y) ? y : 0.0f;
        }
    }

    const float reduction = link ? -deepest[0] : -std::min (deepest[0], deepest[1]);
    gainReductionDb.store (std::max (0.0f, reduction));
}

void DeEsser::setParameters (const DeEsserSettings& newSettings)
{
    const DeEsserSettings defaults;
    DeEsserSettings checked = newSettings;
    checked.bandLowerHz = finiteOr (newSettings.bandLowerHz, defaults.bandLowerHz);
    checked.bandUpperHz = finiteOr (newSettings.bandUpperHz, defaults.bandUpperHz);
    checked.frequencyHz = finiteOr (newSettings.frequencyHz, defaults.frequencyHz);
    checked.thresholdDb = finiteOr (newSettings.thresholdDb, defaults.thresholdDb);
    checked.attackMs = finiteOr (newSettings.attackMs, defaults.attackMs);
    checked.releaseMs = finiteOr (newSettings.releaseMs, defaults.releaseMs);
    checked.ratio = finiteOr (newSettings.ratio, defaults.ratio);
    checked.maxReductionDb = finiteOr (newSettings.maxReductionDb, defaults.maxReductionDb);

    settings.modify ([&checked] (DeEsserSettings& s) { s = checked; });
}

DeEsserSettings DeEsser::getParameters() const
{
    return settings.read();
}

void DeEsser::setThreshold (float thresholdDb)
{
    settings.modify ([=] (DeEsserSettings& s) { s.thresholdDb = finiteOr (thresholdDb, s.thresholdDb); });
}

void DeEsser::setRatio (float ratio)
{
    settings.modify ([=] (DeEsserSettings& s) { s.ratio = finiteOr (ratio, s.ratio); });
}

void DeEsser::setMaxReduction (float reductionDb)
{
    settings.modify ([=] (DeEsserSettings& s) { s.maxReductionDb = finiteOr (reductionDb, s.maxReductionDb); });
}

void DeEsser::setAttack (float attackMs)
{
    settings.modify ([=] (DeEsserSettings& s) { s.attackMs = finiteOr (attackMs, s.attackMs); });
}

void DeEsser::setRelease (float releaseMs)
{
    settings.modify ([=] (DeEsserSettings& s) { s.releaseMs = finiteOr (releaseMs, s.releaseMs); });
}

void DeEsser::setCrossoverFrequency (float hz)
{
    settings.modify ([=] (DeEsserSettings& s) { s.frequencyHz = finiteOr (hz, s.frequencyHz); });
}

void DeEsser::setWideband (bool shouldCutWholeSignal)
{
    settings.modify ([=] (DeEsserSettings& s) { s.wideband = shouldCutWholeSignal; });
}

void DeEsser::setListen (bool shouldListen)
{
    settings.modify ([=] (DeEsserSettings& s) { s.listen = shouldListen; });
}

void DeEsser::setStereoLink (bool shouldLink)
{
    settings.modify ([=] (DeEsserSettings& s) { s.stereoLink = shouldLink; });
}

void DeEsser::setFrequencyShown (bool shown)
{
    settings.modify ([=] (DeEsserSettings& s) { s.frequencyShown = shown; });
}

void DeEsser::setEnabled (bool shouldBeEnabled)
{
    settings.modify ([=] (DeEsserSettings& s) { s.enabled = shouldBeEnabled; });
}

void DeEsser::updateFilterCoefficients()
{
    settings.touch();
}

void DeEsser::updateEnvelopeCoefficients()
{
    settings.touch();
}
