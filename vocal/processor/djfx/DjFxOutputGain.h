// The chain's output level around DJ effects: about -2 dB while an effect plays, reached and
// left along a linear ramp over one block.
#pragma once

namespace djfx
{
    constexpr float outputGainWhilePlaying = 0.7943f;

    /** Scales every channel of the block towards the target for `effectActive` and updates
        `currentGain` (the chain's member, 1.0 at rest). */
    void applyOutputGain (float* const* channels, int numChannels, int numSamples,
                          bool effectActive, float& currentGain) noexcept;
}
