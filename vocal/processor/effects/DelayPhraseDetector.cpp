// Phrase detector of the tempo delay's automatic mode.
#include "vocal/processor/effects/DelayPhraseDetector.h"

#include "vocal/processor/dynamics/DynamicsMath.h"

#include <algorithm>
#include <cmath>

DelayPhraseDetector::Thresholds DelayPhraseDetector::thresholdsForSensitivity (float sensitivity) noexcept
{
    const auto s = std::isnan (sensitivity) ? 0.0f : std::clamp (sensitivity, 0.0f, 1.0f);
    Thresholds t;
    t.thresholdDb = -6.0f - 39.0f * s;
    t.releaseThresholdDb = t.thresholdDb - 3.0f;
    t.tolerance = 0.015f + 0.065f * s;
    return t;
}

void DelayPhraseDetector::prepare (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    attackCoefficient = (float) std::exp (-1.0 / (0.01 * sampleRate));
    releaseCoefficient = (float) std::exp (-1.0 / (0.1 * sampleRate));
}

void DelayPhraseDetector::setTiming (int holdSamples, int fadeInSamples, int fadeOutSamples) noexcept
{
    holdLength = std::max (0, holdSamples);
    // A zero-length fade would divide by zero: the shortest fade is one sample.
    fadeInLength = std::max (1, fadeInSamples);
    fadeOutLength = std::max (1, fadeOutSamples);
}

void DelayPhraseDetector::reset() noexcept
{
    fastEnvelope = slowEnvelope = peak = 0.0f;
    fastRate = slowRate = 0.0f;
    lastLeft = lastRight = 0.0f;
    holdCounter = 0;
    active = fadingIn = fadingOut = false;
    ramp = 0.0f;
    autoModeLevel = 0.0f;
}

float DelayPhraseDetector::processSample (float left, float right, const Thresholds& thresholds) noexcept
{
    // Non-finite input would freeze the envelopes for good; it counts as silence.
    if (! std::isfinite (left))
        left = 0.0f;

    if (! std::isfinite (right))
        right = 0.0f;

    const auto x = (std::abs (left) + std::abs (right)) / 2.0f;
    const auto k = x > fastEnvelope ? attackCoefficient : releaseCoefficient;
    fastEnvelope += (1.0f - k) * (x - fastEnvelope);
    slowEnvelope = 0.95f * slowEnvelope + 0.05f * fastEnvelope;
    const auto levelDb = dynamicsdsp::levelDb (slowEnvelope);

    peak = slowEnvelope > peak ? slowEnvelope : peak * 0.9995f;

    auto crossings = 0;

    if ((left >= 0.0f) != (lastLeft >= 0.0f))
        ++crossings;

    if ((right >= 0.0f) != (lastRight >= 0.0f))
        ++crossings;

    lastLeft = left;
    lastRight = right;

    const auto previousSlowRate = slowRate;
    fastRate = 0.99f * fastRate + 0.01f * (float) crossings;
    slowRate = 0.995f * slowRate + 0.005f * fastRate;

    const auto voiced = levelDb > thresholds.thresholdDb
                        && thresholds.tolerance > std::abs (fastRate - previousSlowRate)
                        && std::abs (fastEnvelope - slowEnvelope) / (slowEnvelope + 1.0e-10f) < 0.3f;

    const auto quiet = ! (peak > 1.0e-10f)
                       || slowEnvelope / peak < 0.4f
                       || levelDb < thresholds.releaseThresholdDb;

    if (fadingIn)
    {
        ramp += 1.0f / (float) fadeInLength;

        if (ramp >= 1.0f)
        {
            ramp = 1.0f;
            active = true;
            fadingIn = false;
        }

        autoModeLevel = ramp * autoTarget;
    }
    else if (fadingOut)
    {
        ramp -= 1.0f / (float) fadeOutLength;

        if (ramp <= 0.0f)
        {
            ramp = 0.0f;
            fadingOut = false;
            active = false;
        }

        autoModeLevel = ramp * autoTarget;
    }
    else if (active)
    {
        if (! quiet)
        {
            autoModeLevel = autoTarget;
        }
        else
        {
            ramp = autoModeLevel / autoTarget;
            fadingOut = true;
            peak = 0.0f;
            holdCounter = 0;
        }
    }
    else
    {
        if (voiced)
        {
            if (++holdCounter >= holdLength)
            {
                peak = slowEnvelope;
                ramp = 0.0f;
                fadingIn = true;
            }
        }
        else
        {
            holdCounter = 0;
        }
    }

    return autoModeLevel;
}
