// Air compensator: level detection around 12.5 kHz and a matching peaking boost or cut.
#include "vocal/processor/effects/AirCompensator.h"
#include "vocal/processor/effects/EffectSettings.h"

#include <algorithm>
#include <cmath>

namespace
{
    float coefficientFor (double sampleRate, double seconds) noexcept
    {
        return (float) std::exp (-1.0 / (sampleRate * seconds));
    }
}

AirCompensator::AirCompensator() noexcept
{
    attackCoefficient = coefficientFor (sampleRate, 0.005);
    releaseCoefficient = coefficientFor (sampleRate, 0.180);
    smoothingCoefficient = coefficientFor (sampleRate, 0.200);
}

double AirCompensator::getDesignFrequency() const noexcept
{
    return std::min ((double) bandFrequency, effectsettings::highestDesignFrequency (sampleRate));
}

void AirCompensator::prepare (double newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
        return;

    sampleRate = newSampleRate;

    const auto w = (float) (2.0 * juce::MathConstants<double>::pi * getDesignFrequency() / sampleRate);
    const auto alpha = std::sin (w) / 30.0f;
    const auto a0 = 1.0f + alpha;
    detector.b0 = alpha / a0;
    detector.b1 = 0.0f;
    detector.b2 = -alpha / a0;
    detector.a1 = -2.0f * std::cos (w) / a0;
    detector.a2 = (1.0f - alpha) / a0;

    reset();
    clearPending.store (false);
    setBoostGain (0.0f);

    attackCoefficient = coefficientFor (sampleRate, 0.005);
    releaseCoefficient = coefficientFor (sampleRate, 0.180);
    smoothingCoefficient = coefficientFor (sampleRate, 0.200);
}

void AirCompensator::reset() noexcept
{
    detectorLeft = {};
    detectorRight = {};
    envelope = 0.0f;
    clearBoost();
}

void AirCompensator::clearBoost() noexcept
{
    boostLeft = {};
    boostRight = {};
    gainDb.store (0.0f, std::memory_order_relaxed);
    lastDesignedGainDb.store (0.0f, std::memory_order_relaxed);
}

void AirCompensator::setEnabled (bool on) noexcept
{
    // The flag the chain tests goes first; the clearing itself is left to the audio thread,
    // which may be filtering with these states right now.
    enabled.store (on);

    if (! on)
    {
        gainDb.store (0.0f, std::memory_order_relaxed);
        lastDesignedGainDb.store (0.0f, std::memory_order_relaxed);
        clearPending.store (true);
    }
}

void AirCompensator::applyPendingClear() noexcept
{
    if (clearPending.exchange (false))
    {
        clearBoost();
        setBoostGain (0.0f);
    }
}

void AirCompensator::setTargetLevel (float dB) noexcept
{
    if (std::isfinite (dB))
        targetLevel.store (dB, std::memory_order_relaxed);
}

void AirCompensator::setSensitivity (float value) noexcept
{
    sensitivity.store (effectsettings::clampOrLowest (value, 0.0f, 1.0f), std::memory_order_relaxed);
}

void AirCompensator::setMaxCompensation (float dB) noexcept
{
    // A non-finite limit would let the correction grow without bound.
    maxCompensation.store (std::isfinite (dB) ? std::abs (dB) : 0.0f, std::memory_order_relaxed);
}

void AirCompensator::setBoostGain (float g) noexcept
{
    const auto a = std::pow (10.0f, g / 40.0f);
    const auto w = (float) (2.0 * juce::MathConstants<double>::pi * getDesignFrequency() / sampleRate);
    const auto alpha = std::sin (w) / 24.0f;
    const auto a0 = 1.0f + alpha / a;

    boost.b0 = (1.0f + alpha * a) / a0;
    boost.b1 = -2.0f * std::cos (w) / a0;
    boost.a1 = boost.b1;
    boost.b2 = (1.0f - alpha * a) / a0;
    boost.a2 = (1.0f - alpha / a) / a0;
}

float AirCompensator::detectLevel (const juce::AudioBuffer<float>& buffer) noexcept
{
    return detectLevel (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

float AirCompensator::detectLevel (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! isEnabled())
        return 0.0f;

    applyPendingClear();

    auto gain = gainDb.load (std::memory_order_relaxed);

    if (numSamples < 1 || numChannels < 1 || channels == nullptr)
        return gain;

    const float* left = channels[0];
    const float* right = numChannels >= 2 ? channels[1] : channels[0];

    // Local copies of the running state stay in registers over the block.
    auto stateLeft = detectorLeft;
    auto stateRight = detectorRight;
    auto level = envelope;
    const auto coefficients = detector;
    const auto attack = attackCoefficient;
    const auto release = releaseCoefficient;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto yL = stateLeft.process (coefficients, left[i]);
        const auto yR = stateRight.process (coefficients, right[i]);
        const auto x = (std::abs (yL) + std::abs (yR)) / 2.0f;
        const auto k = x > level ? attack : release;
        level = (1.0f - k) * x + k * level;
    }

    detectorLeft = stateLeft;
    detectorRight = stateRight;
    envelope = level;

    // The chain removes non-finite samples before this block; a detector that still went
    // non-finite starts again rather than steering the boost with garbage.
    if (! std::isfinite (envelope))
    {
        detectorLeft = {};
        detectorRight = {};
        envelope = 0.0f;
    }

    const auto levelDb = std::max (-100.0f, 20.0f * std::log10 (envelope + 1.0e-10f));
    const auto limit = getMaxCompensation();
    const auto desired = std::clamp ((getTargetLevel() - levelDb) * getSensitivity(), -limit, limit);
    gain = (1.0f - smoothingCoefficient) * desired + smoothingCoefficient * gain;
    gainDb.store (gain, std::memory_order_relaxed);
    return gain;
}

void AirCompensator::process (juce::AudioBuffer<float>& buffer) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void AirCompensator::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! isEnabled() || numSamples < 1 || numChannels < 1 || channels == nullptr)
        return;

    applyPendingClear();

    const auto gain = gainDb.load (std::memory_order_relaxed);

    if (std::abs (gain - getLastDesignedGain()) > redesignStepDb)
    {
        setBoostGain (gain);
        lastDesignedGainDb.store (gain, std::memory_order_relaxed);
    }

    // Both sides in one loop: each section's recursion is serial, two of them side by side are
    // not, so the right one runs in the time the left one waits.
    float* left = channels[0];

    if (numChannels >= 2)
    {
        float* right = channels[1];

        // Local copies stay in registers; the members would go through memory at every store.
        auto stateLeft = boostLeft;
        auto stateRight = boostRight;
        const auto coefficients = boost;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto l = stateLeft.process (coefficients, left[i]);
            const auto r = stateRight.process (coefficients, right[i]);
            left[i] = l;
            right[i] = r;
        }

        boostLeft = stateLeft;
        boostRight = stateRight;
    }
    else
    {
        auto stateLeft = boostLeft;
        const auto coefficients = boost;

        for (int i = 0; i < numSamples; ++i)
            left[i] = stateLeft.process (coefficients, left[i]);

        boostLeft = stateLeft;
    }

    // A section that went non-finite would stay so; it restarts from silence instead.
    for (auto* state : { &boostLeft, &boostRight })
        if (! std::isfinite (state->y1) || ! std::isfinite (state->y2) || ! std::isfinite (state->x1) || ! std::isfinite (state->x2))
            *state = {};
}
