// A per-sample smoothing coefficient applied once per block: raised to the block's length, so a
// one-pole smoother moves as far as its samples would have moved it, at any block length. The
// power is taken only when the length changes (allocation-free; for the audio thread).
#pragma once

#include <cmath>

class BlockSmoothing
{
public:
    void setPerSample (float coefficient) noexcept
    {
        perSample = coefficient;
        samples = 0;
    }

    float forBlock (int numSamples) noexcept
    {
        if (numSamples != samples)
        {
            samples = numSamples;
            value = (float) std::pow ((double) perSample, (double) numSamples);
        }
        return value;
    }

private:
    float perSample = 0.99f;
    int samples = 0;
    float value = 0.0f;
};
