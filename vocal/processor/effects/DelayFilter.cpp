// Second-order high-pass or low-pass section in the tempo delay's feedback path.
#include "vocal/processor/effects/DelayFilter.h"
#include "vocal/processor/effects/EffectSettings.h"

#include <cmath>

bool DelayFilter::designUsable (float frequency, float& w) const noexcept
{
    // A rate or frequency that is not positive and finite leaves the current coefficients in
    // place.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || ! std::isfinite (frequency) || frequency <= 0.0f)
        return false;

    // A corner at or above Nyquist would give an unstable section at low sample rates.
    const auto limited = std::fmin ((double) frequency, effectsettings::highestDesignFrequency (sampleRate));
    // Angular frequency per sample, 2π f / rate. At 48000 Hz the corner is limited to 21600 Hz.
    w = (float) (6.2831855f * (float) limited / (float) sampleRate);
    return true;
}

void DelayFilter::setHighPass (float frequency) noexcept
{
    float w = 0.0f;

    if (! designUsable (frequency, w))
        return;

    const auto cosW = std::cos (w);
    // Dividing by 1.414 sets Q to about 0.707, which gives a Butterworth response without a
    // resonant peak.
    const auto alpha = std::sin (w) / 1.414f;
    const auto a0 = 1.0f + alpha;

    // Every coefficient is divided by a0, so processSample's difference equation has no leading
    // term.
    b0 = (1.0f + cosW) / 2.0f / a0;
    b1 = -(1.0f + cosW) / a0;
    b2 = b0;
    a1 = -2.0f * cosW / a0;
    a2 = (1.0f - alpha) / a0;
}

void DelayFilter::setLowPass (float frequency) noexcept
{
    // Moves of 1 Hz or less keep the current design and the stored cutoff.
    if (std::abs (frequency - cutoff) <= 1.0f)
        return;

    designLowPass (frequency);
}

void DelayFilter::designLowPass (float frequency) noexcept
{
    // The cutoff is stored before the check, so a rejected frequency still becomes the stored
    // value while the old coefficients remain.
    cutoff = frequency;
    float w = 0.0f;

    if (! designUsable (frequency, w))
        return;

    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / 1.414f;
    const auto a0 = 1.0f + alpha;

    b0 = (1.0f - cosW) / 2.0f / a0;
    b1 = (1.0f - cosW) / a0;
    b2 = b0;
    a1 = -2.0f * cosW / a0;
    a2 = (1.0f - alpha) / a0;
}

void DelayFilter::reset() noexcept
{
    // Only the history is cleared; the coefficients stay.
    x1 = x2 = y1 = y2 = 0.0f;
}
