// Rhythmic 32-step gate of the vocal chain.
#include "vocal/processor/effects/BeatGate.h"
#include "vocal/processor/effects/EffectSettings.h"

#include <algorithm>
#include <cmath>

using effectsettings::clampOrLowest;

BeatGate::BeatGate() noexcept
{
    // Every step starts at gain 1, so a pattern nobody has edited passes the audio unchanged.
    for (auto& step : steps)
        step.store (1.0f, std::memory_order_relaxed);
}

int BeatGate::clampDivision (int value) noexcept
{
    return std::clamp (value, 0, 3);
}

double BeatGate::barsForDivision (int value) noexcept
{
    // Division 0 spans two bars and 3 a quarter bar; clampDivision maps out-of-range values to the
    // nearest end first.
    static constexpr double bars[] = { 2.0, 1.0, 0.5, 0.25 };
    return bars[clampDivision (value)];
}

double BeatGate::patternLength (double rate, double tempoBpm, int value) noexcept
{
    // The negated comparisons also catch NaN, so an unusable rate or tempo always yields 0.
    if (! (rate > 0.0) || ! (tempoBpm > 0.0) || ! std::isfinite (rate) || ! std::isfinite (tempoBpm))
        return 0.0;

    // Samples per beat times four beats times bars. For example, 48000 Hz at 120 BPM gives 24000
    // samples per beat, so division 1 gives 96000 samples and each of the 32 steps lasts 3000.
    return barsForDivision (value) * 4.0 * (rate * 60.0 / tempoBpm);
}

void BeatGate::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    position = 0.0;
    nudge = 0.0;
    smoothedGain = 1.0f;
    currentStepGain = 1.0f;

    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        smoothingCoefficient = std::exp (-1.0f / ((float) newSampleRate * 0.001f * smoothingTimeMs));
}

void BeatGate::reset() noexcept
{
    // The smoothed gain and the coefficient are kept, so after a reset the gate glides from its
    // last gain instead of jumping.
    position = 0.0;
    nudge = 0.0;
    currentStepGain = 1.0f;
}

void BeatGate::setDivision (int newDivision) noexcept
{
    division.store (clampDivision (newDivision), std::memory_order_relaxed);
}

void BeatGate::setMix (float newMix) noexcept
{
    mix.store (clampOrLowest (newMix, 0.0f, 1.0f), std::memory_order_relaxed);
}

void BeatGate::setStep (int index, float gain) noexcept
{
    if (index >= 0 && index < numSteps)
        steps[(size_t) index].store (clampOrLowest (gain, 0.0f, 1.0f), std::memory_order_relaxed);
}

float BeatGate::getStep (int index) const noexcept
{
    if (index < 0 || index >= numSteps)
        return 0.0f;

    return steps[(size_t) index].load (std::memory_order_relaxed);
}

void BeatGate::setPosition (double newPosition) noexcept
{
    // A non-finite position restarts the pattern at 0 rather than carrying NaN into every later
    // step index.
    position = std::isfinite (newPosition) ? newPosition : 0.0;
}

void BeatGate::setNudge (double newNudge) noexcept
{
    nudge = std::isfinite (newNudge) ? newNudge : 0.0;
}

void BeatGate::process (juce::AudioBuffer<float>& buffer, double tempoBpm) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), tempoBpm);
}

void BeatGate::process (float* const* channels, int numChannels, int numSamples, double tempoBpm) noexcept
{
    if (! isEnabled() || ! (tempoBpm > 0.0) || numChannels <= 0 || channels == nullptr)
        return;

    const auto length = patternLength (sampleRate, tempoBpm, getDivision());

    if (length <= 0.0 || ! std::isfinite (length))
        return;

    const auto stepLength = length / numSteps;

    auto perSampleNudge = 0.0;

    if (numSamples > 0 && std::abs (nudge) > 0.001)
    {
        // The nudge is spread evenly over this block and then consumed. For example, 128 samples
        // over a 512-sample block moves the position 0.25 extra per sample.
        perSampleNudge = nudge / numSamples;
        nudge = 0.0;
    }

    // A position left far outside the pattern (after a tempo jump) is folded back at once.
    if (position < 0.0 || position >= length)
    {
        // fmod keeps the sign of its first argument, so a negative remainder is lifted by one
        // length: -100 with a length of 96000 becomes 95900.
        position = std::fmod (position, length);

        if (position < 0.0)
            position += length;
    }

    const auto coefficient = smoothingCoefficient;

    // The position and the smoothed gain are serial; the gain is worked out for a stretch first
    // and then applied to every channel in a loop that vectorises.
    constexpr int stretchLength = 64;
    float gains[stretchLength];
    // Locals stay in registers; the members would go through memory at every store.
    auto now = position;
    auto smoothed = smoothedGain;
    auto stepGain = currentStepGain;

    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const auto count = std::min (stretchLength, numSamples - start);

        for (int i = 0; i < count; ++i)
        {
            now += perSampleNudge;

            // The double modulo keeps the index in 0 .. 31 even when the truncated quotient is
            // negative or one past the last step.
            const auto step = ((int) (now / stepLength) % numSteps + numSteps) % numSteps;
            // setStep stores every gain already held to 0 .. 1.
            stepGain = steps[(size_t) step].load (std::memory_order_relaxed);
            // The gain moves a fraction (1 - coefficient) of the way to the step gain each sample,
            // which rounds the step edges.
            smoothed = (1.0f - coefficient) * stepGain + coefficient * smoothed;
            gains[i] = smoothed;

            now += 1.0;

            if (now >= length)
                now -= length;

            if (now < 0.0)
                now += length;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            float* samples = channels[c] + start;

            for (int i = 0; i < count; ++i)
                samples[i] *= gains[i];
        }
    }

    // The running state is written back to the members once, after every stretch is done.
    position = now;
    smoothedGain = smoothed;
    currentStepGain = stepGain;
}
