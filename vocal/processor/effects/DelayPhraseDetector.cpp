// Phrase detector of the tempo delay's automatic mode.
#include "vocal/processor/effects/DelayPhraseDetector.h"

#include "vocal/processor/dynamics/DynamicsMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

DelayPhraseDetector::LevelBand DelayPhraseDetector::bandAround (float thresholdDb) noexcept
{
    // The decibel conversion is within 1e-4 dB of the exact one; a sum 0.01 dB away from the
    // threshold therefore lies on the side the conversion would give. Near the -100 dB floor
    // (or for odd thresholds) every sum takes the exact path.
    if (! (thresholdDb > -90.0f && thresholdDb < 90.0f))
        return { 0.0f, std::numeric_limits<float>::infinity() };

    const auto linear = std::pow (10.0, (double) thresholdDb / 20.0);
    return { (float) (linear * 0.9988), (float) (linear * 1.0012) };
}

float DelayPhraseDetector::processSample (float left, float right, const Thresholds& thresholds) noexcept
{
    // Non-finite input would freeze the envelopes for good; it counts as silence.
    if (! std::isfinite (left))
        left = 0.0f;

    if (! std::isfinite (right))
        right = 0.0f;

    const auto crossings = ((left >= 0.0f) != (lastLeft >= 0.0f) ? 1 : 0)
                         + ((right >= 0.0f) != (lastRight >= 0.0f) ? 1 : 0);
    lastLeft = left;
    lastRight = right;

    return step ((std::abs (left) + std::abs (right)) / 2.0f, crossings, thresholds,
                 bandAround (thresholds.thresholdDb), bandAround (thresholds.releaseThresholdDb));
}

void DelayPhraseDetector::processBlock (const float* left, const float* right, float* sends, int numSamples,
                                        const Thresholds& thresholds) noexcept
{
    // The bands only move with the thresholds, which change far more rarely than stretches run.
    if (! (thresholds.thresholdDb == bandsThresholdDb && thresholds.releaseThresholdDb == bandsReleaseThresholdDb))
    {
        lastVoicedBand = bandAround (thresholds.thresholdDb);
        lastReleaseBand = bandAround (thresholds.releaseThresholdDb);
        bandsThresholdDb = thresholds.thresholdDb;
        bandsReleaseThresholdDb = thresholds.releaseThresholdDb;
    }

    // The stretch runs on a local copy, which the compiler keeps in registers: on the members
    // every store to `sends` would force the whole state through memory once per sample.
    auto local = *this;

    // What processSample works out per sample before its serial part (the cleaned input, its
    // mean magnitude, the zero crossings) is done for a stretch at a time in loops that
    // vectorise; index 0 of the cleaned sides holds the sample before the stretch.
    constexpr int stretchLength = 64;
    float cleanLeft[stretchLength + 1], cleanRight[stretchLength + 1], magnitude[stretchLength];
    int crossings[stretchLength];

    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const auto count = std::min (stretchLength, numSamples - start);
        cleanLeft[0] = local.lastLeft;
        cleanRight[0] = local.lastRight;

        for (int i = 0; i < count; ++i)
        {
            const auto l = left[start + i];
            const auto r = right[start + i];
            // |x| <= FLT_MAX fails exactly for NaN and infinity.
            const auto cl = std::abs (l) <= std::numeric_limits<float>::max() ? l : 0.0f;
            const auto cr = std::abs (r) <= std::numeric_limits<float>::max() ? r : 0.0f;
            cleanLeft[i + 1] = cl;
            cleanRight[i + 1] = cr;
            magnitude[i] = (std::abs (cl) + std::abs (cr)) / 2.0f;
        }

        for (int i = 0; i < count; ++i)
            crossings[i] = ((cleanLeft[i + 1] >= 0.0f) != (cleanLeft[i] >= 0.0f) ? 1 : 0)
                         + ((cleanRight[i + 1] >= 0.0f) != (cleanRight[i] >= 0.0f) ? 1 : 0);

        for (int i = 0; i < count; ++i)
            sends[start + i] = local.step (magnitude[i], crossings[i], thresholds, lastVoicedBand, lastReleaseBand);

        local.lastLeft = cleanLeft[count];
        local.lastRight = cleanRight[count];
    }

    *this = local;
}

inline float DelayPhraseDetector::step (float x, int crossings, const Thresholds& thresholds,
                                        LevelBand voicedBand, LevelBand releaseBand) noexcept
{
    const auto k = x > fastEnvelope ? attackCoefficient : releaseCoefficient;
    fastEnvelope += (1.0f - k) * (x - fastEnvelope);
    slowEnvelope = 0.95f * slowEnvelope + 0.05f * fastEnvelope;

    // levelDb (slowEnvelope) compared with a threshold, with the logarithm only near it.
    const auto sum = slowEnvelope + 1.0e-10f;
    const auto levelAbove = [&] (float thresholdDb, LevelBand band)
    {
        if (sum > band.surelyAbove)
            return true;
        if (sum < band.surelyBelow)
            return false;
        return dynamicsdsp::levelDb (slowEnvelope) > thresholdDb;
    };
    const auto levelBelow = [&] (float thresholdDb, LevelBand band)
    {
        if (sum > band.surelyAbove)
            return false;
        if (sum < band.surelyBelow)
            return true;
        return dynamicsdsp::levelDb (slowEnvelope) < thresholdDb;
    };

    peak = slowEnvelope > peak ? slowEnvelope : peak * 0.9995f;

    const auto previousSlowRate = slowRate;
    fastRate = 0.99f * fastRate + 0.01f * (float) crossings;
    slowRate = 0.995f * slowRate + 0.005f * fastRate;

    // Whether the voice is steady and whether it went quiet are each needed in one state only.
    const auto voiced = [&]
    {
        return levelAbove (thresholds.thresholdDb, voicedBand)
               && thresholds.tolerance > std::abs (fastRate - previousSlowRate)
               && std::abs (fastEnvelope - slowEnvelope) / (slowEnvelope + 1.0e-10f) < 0.3f;
    };

    const auto quiet = [&]
    {
        return ! (peak > 1.0e-10f)
               || slowEnvelope / peak < 0.4f
               || levelBelow (thresholds.releaseThresholdDb, releaseBand);
    };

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
        if (! quiet())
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
        if (voiced())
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
