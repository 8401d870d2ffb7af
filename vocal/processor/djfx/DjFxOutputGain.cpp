// Output-gain ramp of the vocal chain around DJ effects.
#include "DjFxOutputGain.h"

#include <cmath>

namespace djfx
{
    void applyOutputGain (float* const* channels, int numChannels, int numSamples,
                          bool effectActive, float& currentGain) noexcept
    {
        if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
            return;

        const auto target = effectActive ? outputGainWhilePlaying : 1.0f;

        // A change of target is spread over the block: from 1.0 to 0.7943 over 512 samples the
        // step is about -0.0004, the last sample gets about 0.7947 and the next block starts on
        // the target.
        if (std::abs (target - currentGain) > 0.0001f)
        {
            const auto step = (target - currentGain) / (float) numSamples;

            for (int c = 0; c < numChannels; ++c)
                if (auto* samples = channels[c])
                    for (int i = 0; i < numSamples; ++i)
                        samples[i] *= currentGain + (float) i * step;

            currentGain = target;
        }
        else if (target < 0.999f)
        {
            for (int c = 0; c < numChannels; ++c)
                if (auto* samples = channels[c])
                    for (int i = 0; i < numSamples; ++i)
                        samples[i] *= target;

            currentGain = target;
        }
        else
        {
            // Snaps to exactly 1 so a difference under the tolerance does not linger.
            currentGain = 1.0f;
        }
    }
}
