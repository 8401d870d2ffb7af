// Compressor: settings hand-over, static knee curve, envelope and make-up.
#include "vocal/processor/dynamics/Compressor.h"

#include "vocal/processor/dynamics/DynamicsMath.h"

#include <algorithm>
#include <cmath>

using dynamicsdsp::clampFinite;

void Compressor::prepare (double newSampleRate)
{
    if (! dynamicsdsp::isUsableSampleRate (newSampleRate))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    settings.adoptNow (active, seenVersion);
    deriveCoefficients();
    envelopeDb = 0.0f;
    meterDb.store (0.0f);
    resetPending.store (false);
    prepared = true;
}

void Compressor::reset() noexcept
{
    resetPending.store (true);
    meterDb.store (0.0f);
}

void Compressor::adoptSettings() noexcept
{
    if (settings.adoptInto (active, seenVersion))
        deriveCoefficients();
}

void Compressor::deriveCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const float sr = static_cast<float> (sampleRate);
    attackCoefficient = std::exp (-1.0f / std::max (1.0f, sr * active.attackMs / 1000.0f));
    releaseCoefficient = std::exp (-1.0f / std::max (1.0f, sr * active.releaseMs / 1000.0f));
}

float Compressor::computeGainReduction (float levelDb, float thresholdDb, float ratio, float kneeDb) noexcept
{
    const float slope = 1.0f - 1.0f / std::max (1.0f, ratio);

    if (kneeDb <= 0.0f)
        return levelDb > thresholdDb ? (levelDb - thresholdDb) * slope : 0.0f;

    if (levelDb <= thresholdDb - kneeDb / 2.0f)
        return 0.0f;

    if (levelDb >= thresholdDb + kneeDb / 2.0f)
        return (levelDb - thresholdDb) * slope;

    const float over = levelDb - thresholdDb + kneeDb / 2.0f;
    return over * over * slope / (2.0f * kneeDb);
}

float Compressor::computeGainReduction (float levelDb) const
{
    const auto s = settings.read();
    return computeGainReduction (levelDb, s.thresholdDb, s.ratio, s.kneeDb);
}

float Compressor::makeupFor (const CompressorSettings& s) noexcept
{
    float m = s.makeupGainDb;

    if (s.autoMakeup)
    {
        const float slope = 1.0f - 1.0f / std::max (1.0f, s.ratio);
        m += std::max (0.0f, slope) * std::max (0.0f, -s.thresholdDb) * 0.5f * 0.6f;
    }

    return std::clamp (m, -24.0f, 24.0f);
}

void Compressor::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    adoptSettings();

    if (resetPending.exchange (false))
        envelopeDb = 0.0f;

    if (! active.enabled)
        return;

    if (std::abs (active.inputGainDb) > 0.01f)
    {
        const float inputGain = dynamicsdsp::gainFromDb (active.inputGainDb);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (channels[ch], inputGain, numSamples);
    }

    const float threshold = active.thresholdDb;
    const float ratio = active.ratio;
    const float knee = active.kneeDb;
    float envelope = envelopeDb;

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (channels[ch][i]));

        const float level = std::max (dynamicsdsp::levelDb (peak), detectorFloorDb);
        const float reduction = std::clamp (computeGainReduction (level, threshold, ratio, knee), 0.0f, maxReductionDb);
        const float k = reduction > envelope ? attackCoefficient : releaseCoefficient;
        envelope = (1.0f - k) * reduction + k * envelope;

        if (! std::isfinite (envelope) || envelope < 0.0f)
            envelope = 0.0f;

        envelope = std::min (envelope, maxReductionDb);

        const float gain = std::clamp (dynamicsdsp::fastGainFromDecibels (-envelope), 0.001f, 1.0f);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float y = channels[ch][i] * gain;
            channels[ch][i] = std::isfinite (y) ? y : 0.0f;
        }
    }

    envelopeDb = envelope;
    meterDb.store (envelope);

    const float makeup = makeupFor (active);

    if (std::abs (makeup) > 0.01f)
    {
        const float makeupGain = dynamicsdsp::gainFromDb (makeup);

        // Make-up can still overflow a near-full-range float: such a sample is written as 0 too.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = channels[ch];

            for (int i = 0; i < numSamples; ++i)
            {
                const float y = samples[i] * makeupGain;
                samples[i] = std::isfinite (y) ? y : 0.0f;
            }
        }
    }

    float outputPeak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            outputPeak = std::max (outputPeak, std::abs (channels[ch][i]));

    outputPeakDb.store (dynamicsdsp::levelDb (outputPeak));
}

void Compressor::setThreshold (float thresholdDb)
{
    settings.modify ([=] (CompressorSettings& s) { s.thresholdDb = dynamicsdsp::finiteOr (thresholdDb, s.thresholdDb); });
}

void Compressor::setRatio (float ratio)
{
    settings.modify ([=] (CompressorSettings& s) { s.ratio = clampFinite (ratio, minRatio, maxRatio, s.ratio); });
}

void Compressor::setAttack (float attackMs)
{
    settings.modify ([=] (CompressorSettings& s) { s.attackMs = clampFinite (attackMs, minAttackMs, maxAttackMs, s.attackMs); });
}

void Compressor::setRelease (float releaseMs)
{
    settings.modify ([=] (CompressorSettings& s) { s.releaseMs = clampFinite (releaseMs, minReleaseMs, maxReleaseMs, s.releaseMs); });
}

void Compressor::setInputGain (float gainDb)
{
    settings.modify ([=] (CompressorSettings& s) { s.inputGainDb = clampFinite (gainDb, minInputGainDb, maxInputGainDb, s.inputGainDb); });
}

void Compressor::setMakeupGain (float gainDb)
{
    settings.modify ([=] (CompressorSettings& s) { s.makeupGainDb = clampFinite (gainDb, minMakeupGainDb, maxMakeupGainDb, s.makeupGainDb); });
}

void Compressor::setKnee (float kneeDb)
{
    settings.modify ([=] (CompressorSettings& s) { s.kneeDb = dynamicsdsp::finiteOr (kneeDb, s.kneeDb); });
}

void Compressor::setAutoMakeup (bool shouldAutoMakeup)
{
    settings.modify ([=] (CompressorSettings& s) { s.autoMakeup = shouldAutoMakeup; });
}

void Compressor::setEnabled (bool shouldBeEnabled)
{
    settings.modify ([=] (CompressorSettings& s) { s.enabled = shouldBeEnabled; });
}

void Compressor::setSettings (const CompressorSettings& newSettings)
{
    const CompressorSettings defaults;
    CompressorSettings checked = newSettings;
    checked.thresholdDb = dynamicsdsp::finiteOr (newSettings.thresholdDb, defaults.thresholdDb);
    checked.ratio = dynamicsdsp::finiteOr (newSettings.ratio, defaults.ratio);
    checked.attackMs = dynamicsdsp::finiteOr (newSettings.attackMs, defaults.attackMs);
    checked.releaseMs = dynamicsdsp::finiteOr (newSettings.releaseMs, defaults.releaseMs);
    checked.kneeDb = dynamicsdsp::finiteOr (newSettings.kneeDb, defaults.kneeDb);
    checked.inputGainDb = dynamicsdsp::finiteOr (newSettings.inputGainDb, defaults.inputGainDb);
    checked.makeupGainDb = dynamicsdsp::finiteOr (newSettings.makeupGainDb, defaults.makeupGainDb);

    settings.modify ([&checked] (CompressorSettings& s) { s = checked; });
}

CompressorSettings Compressor::getSettings() const
{
    return settings.read();
}

void Compressor::updateTimeConstants()
{
    settings.touch();
}
