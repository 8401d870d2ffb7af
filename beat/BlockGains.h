// Whole-block sample work of the beat plug-in's processor: the smoothed gains it applies and
// the guards on what enters and leaves. Loops shaped so the compiler runs them four samples per
// register, with the same results as one sample at a time.
#pragma once

namespace blockgains
{
/** Moves `smoothed` one step per sample towards `target` (smoothed = coef * smoothed +
    (1 - coef) * target) and multiplies every channel's sample by it. Returns the gain after
    the block. */
float applySmoothedGain (float* const* channels, int numChannels, int numSamples, float smoothed, float target,
                         float coef) noexcept;

/** NaN and infinite samples become silence. */
void zeroNonFinite (float* samples, int numSamples) noexcept;

/** NaN becomes silence; everything else is bounded to the finite float range. */
void boundToFloatRange (float* samples, int numSamples) noexcept;
} // namespace blockgains
