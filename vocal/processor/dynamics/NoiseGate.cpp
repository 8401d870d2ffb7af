// Noise gate: settings hand-over, side-chain filters and the per-sample gain computer.
#include "vocal/processor/dynamics/NoiseGate.h"

#include "vocal/processor/dynamics/DynamicsMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

using dynamicsdsp::clampFinite;

namespace
{
    constexpr float butterworthQ = 0.70710678f;

    template <typename Section>
    void assignNormalised (Section& section, const std::array<float, 6>& c) noexcept
    {
        const float a0 = c[3];
        section.b0 = c[0] / a0;
        section.b1 = c[1] / a0;
        section.b2 = c[2] / a0;
        section.a1 = c[4] / a0;
        section.a2 = c[5] / a0;
    }
}

float NoiseGate::Section::processSample (int channel, float x) noexcept
{
    auto& z1 = s1[static_cast<size_t> (channel)];
    auto& z2 = s2[static_cast<size_t> (channel)];
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

void NoiseGate::prepare (double newSampleRate, int newBlockSize)
{
    if (! dynamicsdsp::isUsableSampleRate (newSampleRate))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);
    learner.prepare (newSampleRate);

    settings.adoptNow (active, seenVersion);
    deriveTiming();
    deriveFilters();
    clearState();
    resetPending.store (false);
    gainReductionDb.store (0.0f);
    prepared = true;
}

void NoiseGate::reset() noexcept
{
    resetPending.store (true);
    gainReductionDb.store (0.0f);
}

void NoiseGate::clearState() noexcept
{
    highPass.clear();
    lowPass.clear();
    channelGain = { 1.0f, 1.0f };
    holdCounter = { 0, 0 };
}

void NoiseGate::adoptSettings() noexcept
{
    if (settings.adoptInto (active, seenVersion))
    {
        deriveTiming();
        deriveFilters();
    }
}

void NoiseGate::deriveTiming() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const float sr = static_cast<float> (sampleRate);
    attackCoefficient = 1.0f - std::exp (-1.0f / std::max (1.0f, sr * active.attackMs / 1000.0f));
    releaseCoefficient = 1.0f - std::exp (-1.0f / std::max (1.0f, sr * active.releaseMs / 1000.0f));
    holdLength = static_cast<int> (static_cast<double> (active.holdMs) * sampleRate / 1000.0);
}

void NoiseGate::deriveFilters() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const float nyquist = static_cast<float> (sampleRate / 2.0);

    float hp = active.sidechainHighPassHz < 20.0f ? 20.0f : std::min (active.sidechainHighPassHz, nyquist - 100.0f);
    float lp = active.sidechainLowPassHz < hp + 100.0f ? hp + 100.0f : std::min (active.sidechainLowPassHz, nyquist - 1.0f);

    // Never design at or above Nyquist, whatever the settings and the sample rate.
    hp = dynamicsdsp::designFrequency (hp, sampleRate);
    lp = dynamicsdsp::designFrequency (lp, sampleRate);

    highPassInUse = hp;
    lowPassInUse = lp;

    using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;
    assignNormalised (highPass, Coefficients::makeHighPass (sampleRate, hp, butterworthQ));
    assignNormalised (lowPass, Coefficients::makeLowPass (sampleRate, lp, butterworthQ));
}

void NoiseGate::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    adoptSettings();

    if (resetPending.exchange (false))
        clearState();

    if (! active.enabled)
        return;

    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (channels[ch][i]));

    if (learner.handleBlock (channels, numChannels, numSamples, dynamicsdsp::levelDb (peak)))
        return;

    if (active.autoThreshold)
    {
        const float reference = referenceGainDb.load();

        // A non-finite reference (a damaged preset) leaves the threshold where it was.
        if (std::isfinite (reference))
        {
            const float threshold = std::clamp (reference + autoThresholdOffsetDb, autoThresholdLowestDb, autoThresholdHighestDb);
            active.thresholdDb = threshold;
            settings.tryAccess ([threshold] (NoiseGateSettings& latest)
                                {
                                    if (latest.autoThreshold)
                                        latest.thresholdDb = threshold;
                                });
        }
    }

    const float threshold = active.thresholdDb;
    const float slope = 1.0f - 1.0f / active.ratio;
    const float range = active.rangeDb;
    const float floorGain = dynamicsdsp::gainFromDb (range);
    const bool filterSidechain = active.sidechainFilterEnabled;
    const int gatedChannels = std::min (numChannels, 2);
    float smallestGain = 1.0f;

    for (int ch = 0; ch < gatedChannels; ++ch)
    {
        float* samples = channels[ch];
        float h = channelGain[static_cast<size_t> (ch)];
        int hold = holdCounter[static_cast<size_t> (ch)];

        for (int i = 0; i < numSamples; ++i)
        {
            const float input = samples[i];
            float detector = input;

            if (filterSidechain)
                detector = lowPass.processSample (ch, highPass.processSample (ch, detector));

            const float level = dynamicsdsp::levelDb (std::abs (detector));
            const float expansion = std::min (0.0f, level - threshold) * slope;
            const float target = dynamicsdsp::gainFromDb (std::max (range, expansion));

            if (target > h)
            {
                h += (target - h) * attackCoefficient;
                hold = 0;
            }
            else if (hold < holdLength)
            {
                ++hold;
            }
            else
            {
                h += (target - h) * releaseCoefficient;
            }

            h = h < floorGain ? floorGain : std::min (1.0f, h);
            smallestGain = std::min (smallestGain, h);
            samples[i] = input * h;
        }

        channelGain[static_cast<size_t> (ch)] = h;
        holdCounter[static_cast<size_t> (ch)] = hold;
    }

    gainReductionDb.store (std::max (0.0f, -dynamicsdsp::levelDb (smallestGain)));
}

void NoiseGate::setEnabled (bool shouldBeEnabled)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.enabled = shouldBeEnabled; });
}

void NoiseGate::setThreshold (float thresholdDb)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.thresholdDb = clampFinite (thresholdDb, minThresholdDb, maxThresholdDb, s.thresholdDb); });
}

void NoiseGate::setRatio (float ratio)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.ratio = clampFinite (ratio, minRatio, maxRatio, s.ratio); });
}

void NoiseGate::setRange (float rangeDb)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.rangeDb = clampFinite (rangeDb, minRangeDb, maxRangeDb, s.rangeDb); });
}

void NoiseGate::setAttack (float attackMs)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.attackMs = clampFinite (attackMs, minAttackMs, maxAttackMs, s.attackMs); });
}

void NoiseGate::setHold (float holdMs)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.holdMs = clampFinite (holdMs, minHoldMs, maxHoldMs, s.holdMs); });
}

void NoiseGate::setRelease (float releaseMs)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.releaseMs = clampFinite (releaseMs, minReleaseMs, maxReleaseMs, s.releaseMs); });
}

void NoiseGate::setSidechainHighPass (float hz)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.sidechainHighPassHz = clampFinite (hz, minHighPassHz, maxHighPassHz, s.sidechainHighPassHz); });
}

void NoiseGate::setSidechainLowPass (float hz)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.sidechainLowPassHz = clampFinite (hz, minLowPassHz, maxLowPassHz, s.sidechainLowPassHz); });
}

void NoiseGate::setSidechainFilterEnabled (bool shouldFilter)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.sidechainFilterEnabled = shouldFilter; });
}

void NoiseGate::setAutoThreshold (bool shouldFollowReference)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.autoThreshold = shouldFollowReference; });
}

void NoiseGate::setParameters (const NoiseGateSettings& newSettings)
{
    const NoiseGateSettings defaults;
    NoiseGateSettings checked = newSettings;
    checked.thresholdDb = clampFinite (newSettings.thresholdDb, minThresholdDb, maxThresholdDb, defaults.thresholdDb);
    checked.rangeDb = clampFinite (newSettings.rangeDb, lowestRangeDb, maxRangeDb, defaults.rangeDb);
    checked.ratio = clampFinite (newSettings.ratio, minRatio, maxRatio, defaults.ratio);
    checked.attackMs = clampFinite (newSettings.attackMs, minAttackMs, maxAttackMs, defaults.attackMs);
    checked.holdMs = clampFinite (newSettings.holdMs, minHoldMs, maxHoldMs, defaults.holdMs);
    checked.releaseMs = clampFinite (newSettings.releaseMs, minReleaseMs, maxReleaseMs, defaults.releaseMs);
    checked.sidechainHighPassHz = dynamicsdsp::finiteOr (newSettings.sidechainHighPassHz, defaults.sidechainHighPassHz);
    checked.sidechainLowPassHz = dynamicsdsp::finiteOr (newSettings.sidechainLowPassHz, defaults.sidechainLowPassHz);

    settings.modify ([&checked] (NoiseGateSettings& s)
                     {
                         const float reference = s.referenceGainDb;
                         s = checked;
                         s.referenceGainDb = reference;
                     });
}

NoiseGateSettings NoiseGate::getParameters() const
{
    auto s = settings.read();
    s.referenceGainDb = referenceGainDb.load();
    return s;
}

void NoiseGate::updateTiming()
{
    settings.touch();
}

void NoiseGate::updateFilters()
{
    settings.touch();
}
