// Gain stages of the DJ effects' live-voice ramp.
#include "DjFxGainRamp.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
    constexpr std::array<float, DjFxGainRamp::numStages> startDb { -40.0f, -30.0f, -20.0f, -10.0f };
    constexpr std::array<float, DjFxGainRamp::numStages> endDb { -10.0f, -5.0f, -2.0f, 0.0f };

    // Decibels to linear amplitude: -20 dB gives 0.1, -40 dB gives 0.01 and 0 dB gives exactly 1.
    float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
}

float DjFxGainRamp::stageStartGain (int stage) noexcept
{
    // An out-of-range stage is clamped to the nearest table entry, so stage 7 reads stage 3 and -1
    // reads stage 0.
    return dbToGain (startDb[(std::size_t) std::clamp (stage, 0, numStages - 1)]);
}

float DjFxGainRamp::stageEndGain (int stage) noexcept
{
    return dbToGain (endDb[(std::size_t) std::clamp (stage, 0, numStages - 1)]);
}

void DjFxGainRamp::start() noexcept
{
    stage = 0;
    counter = 0;
    startGain = stageStartGain (0);
    endGain = stageEndGain (0);
    active.store (true, std::memory_order_relaxed);
}

void DjFxGainRamp::reset() noexcept
{
    active.store (false, std::memory_order_relaxed);
    stage = 0;
    counter = 0;
}

float DjFxGainRamp::nextGain() noexcept
{
    // Past the last stage the ramp ends: unity gain is returned for this sample and the flag is
    // cleared, which stops the loop in process().
    if (stage >= numStages)
    {
        active.store (false, std::memory_order_relaxed);
        return 1.0f;
    }

    // Interpolation is linear in amplitude, not in decibels: with 22050-sample beats, counter
    // 11025 in stage 0 gives about 0.01 + (0.316 - 0.01) * 0.5 = 0.163. A beat length of zero or
    // less jumps straight to the end gain.
    const auto fraction = beatSamples <= 0 ? 1.0f : std::min (1.0f, (float) counter / (float) beatSamples);
    const auto gain = startGain + (endGain - startGain) * fraction;

    // "Reached or passed": a faster tempo shortens the beat below the counter.
    if (++counter >= beatSamples)
    {
        counter = 0;

        if (++stage < numStages)
        {
            startGain = stageStartGain (stage);
            endGain = stageEndGain (stage);
        }
    }

    return gain;
}

void DjFxGainRamp::process (float* left, float* right, const float* dryLeft, const float* dryRight,
                            int numSamples, int triggerPoint, bool wasActiveAtStart, bool effectPlaying) noexcept
{
    for (int i = 0; i < numSamples && isActive(); ++i)
    {
        // A ramp that began within this block waits for the trigger point, so its counter only
        // counts samples from there on.
        if (! wasActiveAtStart && i < triggerPoint)
            continue;

        const auto gain = nextGain();

        // From the trigger point of a playing effect the voice is added under the effect's output;
        // before it, or with no effect, the ramped voice replaces the sample.
        if (effectPlaying && i >= triggerPoint)
        {
            left[i] += gain * dryLeft[i];
            right[i] += gain * dryRight[i];
        }
        else
        {
            left[i] = gain * dryLeft[i];
            right[i] = gain * dryRight[i];
        }
    }
}
