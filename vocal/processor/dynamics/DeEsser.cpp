// De-esser: crossover split, high-band detector and the reduction of the high band.
#include "vocal/processor/dynamics/DeEsser.h"

#include "vocal/processor/dynamics/DecibelStretch.h"

#include <algorithm>
#include <cmath>

using dynamicsdsp::finiteOr;

// A non-finite frequency falls back to 5150 Hz. A finite one is limited to the crossover range and
// then passed through designFrequency for the given rate.
float DeEsser::crossoverInUse (float frequencyHz, double rate) noexcept
{
    const float limited = dynamicsdsp::clampFinite (frequencyHz, minCrossoverHz, maxCrossoverHz, 5150.0f);
    return dynamicsdsp::designFrequency (limited, rate);
}

// g = tan(pi * fc / fs) and h = 1 / (1 + sqrt(2) g + g^2). A cutoff of 5150 Hz at 48 kHz gives g
// of about 0.3505 and h of about 0.618.
void DeEsserCrossover::setCutoff (double sampleRate, float cutoffHz) noexcept
{
    // Coefficients rounded exactly as the framework's Linkwitz-Riley filter rounds them.
    cutoff = cutoffHz;
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    r2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
}

void DeEsser::prepare (double newSampleRate, int newBlockSize)
{
    if (! dynamicsdsp::isUsableSampleRate (newSampleRate))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    // Needed when only the rate changes: deriveCoefficients calls setCutoff only when the cutoff
    // value changes, so without this line the filter would keep coefficients for the old rate.
    crossover.setCutoff (newSampleRate, crossover.getCutoff());

    settings.adoptNow (active, seenVersion);
    deriveCoefficients();
    clearState();
    resetPending.store (false);
    prepared = true;
}

// Only raises a flag: clearState runs on the audio thread at its next block. The meter drops to 0
// now.
void DeEsser::reset() noexcept
{
    resetPending.store (true);
    gainReductionDb.store (0.0f);
}

void DeEsser::clearState() noexcept
{
    crossover.reset();
    envelope = { 0.0f, 0.0f };
    gainReductionDb.store (0.0f);
}

void DeEsser::adoptSettings() noexcept
{
    if (settings.adoptInto (active, seenVersion))
        deriveCoefficients();
}

// setCutoff runs only when the cutoff differs from the cached crossoverHz or from the filter's own
// cutoff. The times are floored at their minimums. An attack of 1 ms at 48 kHz is 48 samples,
// giving exp(-1/48), about 0.979. gainFactor is 1 - 1/ratio: ratio 4 gives 0.75, and a ratio below
// 1 gives 0, which means no reduction.
void DeEsser::deriveCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const float cutoff = crossoverInUse (active.frequencyHz, sampleRate);

    if (cutoff != crossoverHz || crossover.getCutoff() != cutoff)
    {
        crossover.setCutoff (sampleRate, cutoff);
        crossoverHz = cutoff;
    }

    const double sr = sampleRate;
    attackCoefficient = static_cast<float> (std::exp (-1.0 / (std::max (active.attackMs, minAttackMs) / 1000.0 * sr)));
    releaseCoefficient = static_cast<float> (std::exp (-1.0 / (std::max (active.releaseMs, minReleaseMs) / 1000.0 * sr)));
    gainFactor = 1.0f - 1.0f / std::max (active.ratio, 1.0f);
}

// Only the first two channels are processed; any others pass through untouched. deepest starts at
// 0 and collects each channel's most negative reduction in the block. The meter shows channel 0's
// value when linked, otherwise the deeper of the two (a mono channel 1 stays at 0 and does not
// count).
void DeEsser::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numSamples < 1 || std::min (numChannels, 2) < 1)
        return;

    adoptSettings();

    if (dynamicsdsp::takeRequest (resetPending))
        clearState();

    if (! active.enabled)
    {
        restMeter();
        return;
    }

    const int m = std::min (numChannels, 2);
    std::array<float, 2> deepest { 0.0f, 0.0f };

    for (int start = 0; start < numSamples; start += stretchLength)
        processStretch (channels, m, start, std::min (stretchLength, numSamples - start), deepest);

    const bool link = active.stereoLink;
    const float reduction = link ? -deepest[0] : -std::min (deepest[0], deepest[1]);
    gainReductionDb.store (std::max (0.0f, reduction), std::memory_order_release);
}

void DeEsser::processStretch (float* const* channels, int m, int start, int n, std::array<float, 2>& deepest) noexcept
{
    alignas (16) float bands[4 * stretchLength];                    // low left, low right, high left, high right
    alignas (16) float envelopes[2][stretchLength], gains[2][stretchLength];

    // The attack step where the magnitude rises above the envelope, else the release step.
    const float attack = attackCoefficient, release = releaseCoefficient;

    // Each step is magnitude + (env - magnitude) * k. From an envelope of 0, a magnitude of 0.5
    // with attack 0.979 reaches about 0.0105 in one sample. A non-finite result restarts the
    // envelope at 0.
    auto follow = [attack, release] (float env, float magnitude) noexcept
    {
        const float attacked = (env - magnitude) * attack + magnitude;
        const float released = (env - magnitude) * release + magnitude;
        const float next = magnitude > env ? attacked : released;
        return std::isfinite (next) ? next : 0.0f;
    };

    // The envelopes follow in the crossover's own loop, so that the two recursions overlap.
    // Linked, one envelope follows the louder high band and sets both channels' gains.
    const bool link = active.stereoLink;
    const int followers = link ? 1 : m;
    float* left = channels[0] + start;
    float* right = m > 1 ? channels[1] + start : nullptr;

    if (link)
    {
        float env = envelope[0];

        crossover.process (left, right, n, bands, [&] (int i, const float* split) noexcept
        {
            // Putting 0 first in std::max turns a NaN high-band sample into 0, and a NaN right
            // sample leaves d as it was.
            float d = std::max (0.0f, std::abs (split[2]));

            if (right != nullptr)
                d = std::max (d, std::abs (split[3]));

            env = follow (env, d);
            envelopes[0][i] = env;
        });

        // Both envelopes take the linked value, so switching to unlinked continues from the same
        // level on both channels.
        envelope = { env, env };
    }
    else
    {
        float env0 = envelope[0], env1 = envelope[1];

        crossover.process (left, right, n, bands, [&] (int i, const float* split) noexcept
        {
            env0 = follow (env0, std::abs (split[2]));
            envelopes[0][i] = env0;

            if (right != nullptr)
            {
                env1 = follow (env1, std::abs (split[3]));
                envelopes[1][i] = env1;
            }
        });

        // Without a right channel, the second envelope keeps its old value.
        envelope = { env0, right != nullptr ? env1 : envelope[1] };
    }

    const float threshold = active.thresholdDb;
    const float maxReduction = active.maxReductionDb;

    // Each envelope is turned into dB, and the reduction is min(0, (threshold - level) *
    // gainFactor), floored at -maxReduction. With threshold -30 dB, level -20 dB and ratio 4, this
    // gives -7.5 dB, a gain of about 0.42.
    for (int j = 0; j < followers; ++j)
    {
        float* gain = gains[j];
        dynamicsdsp::levelDbs (envelopes[j], gain, n);
        float deepestHere = deepest[static_cast<size_t> (j)];

        for (int i = 0; i < n; ++i)
        {
            float r = std::min (0.0f, (threshold - gain[i]) * gainFactor);
            r = std::max (r, -maxReduction);
            deepestHere = std::min (deepestHere, r);
            gain[i] = r;
        }

        deepest[static_cast<size_t> (j)] = deepestHere;
        dynamicsdsp::fastGainsFromDecibels (gain, gain, n);

        // Whatever maxReductionDb is, the gain never cuts more than 60 dB and never boosts.
        for (int i = 0; i < n; ++i)
            gain[i] = std::clamp (gain[i], 0.001f, 1.0f);
    }

    if (link)
        deepest[1] = deepest[0];

    // Only unlinked stereo has its own right gains; linked or mono output reuses gains[0].
    const float* gainRight = gains[followers > 1 ? 1 : 0];
    const bool wideband = active.wideband;
    const bool listen = active.listen;

   #if VELTRANE_DYNAMICS_SSE2
    // Per sample: both channels' low and high times their gains (a low band left alone is
    // multiplied by one, which changes no value), then high plus low.
    const auto one = _mm_set1_ps (1.0f);

    for (int i = 0; i < n; ++i)
    {
        const auto highGains = _mm_setr_ps (gains[0][i], gainRight[i], 0.0f, 0.0f);
        const auto lowGains = wideband ? highGains : one;
        // Lanes 0 and 1 hold the low bands times one, or times the gains when wideband; lanes 2
        // and 3 hold the high bands times the gains. movehl brings the highs down, so the sum
        // holds the left output in lane 0 and the right in lane 1.
        const auto scaled = _mm_mul_ps (_mm_loadu_ps (bands + 4 * i), _mm_movelh_ps (lowGains, highGains));
        const auto high = _mm_movehl_ps (scaled, scaled);
        auto y = listen ? high : _mm_add_ps (high, scaled);
        y = dynamicsdsp::sse::finiteOrZero (y);

        left[i] = _mm_cvtss_f32 (y);

        if (right != nullptr)
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }
   #else
    for (int j = 0; j < m; ++j)
    {
        float* samples = j == 0 ? left : right;
        const float* gain = j == 0 ? gains[0] : gainRight;

        for (int i = 0; i < n; ++i)
        {
            // Listen outputs the reduced high band alone, dropping the low band.
            const float h = bands[4 * i + 2 + j] * gain[i];
            const float l = wideband ? bands[4 * i + j] * gain[i] : bands[4 * i + j];
            const float y = listen ? h : h + l;
            samples[i] = std::isfinite (y) ? y : 0.0f;
        }
    }
   #endif
}

// Only non-finite values are replaced, by the defaults. Range limits come later on the audio
// thread: the crossover frequency in crossoverInUse, the times and ratio in deriveCoefficients.
void DeEsser::setParameters (const DeEsserSettings& newSettings)
{
    const DeEsserSettings defaults;
    DeEsserSettings checked = newSettings;
    checked.bandLowerHz = finiteOr (newSettings.bandLowerHz, defaults.bandLowerHz);
    checked.bandUpperHz = finiteOr (newSettings.bandUpperHz, defaults.bandUpperHz);
    checked.frequencyHz = finiteOr (newSettings.frequencyHz, defaults.frequencyHz);
    checked.thresholdDb = finiteOr (newSettings.thresholdDb, defaults.thresholdDb);
    checked.attackMs = finiteOr (newSettings.attackMs, defaults.attackMs);
    checked.releaseMs = finiteOr (newSettings.releaseMs, defaults.releaseMs);
    checked.ratio = finiteOr (newSettings.ratio, defaults.ratio);
    checked.maxReductionDb = finiteOr (newSettings.maxReductionDb, defaults.maxReductionDb);

    settings.modify ([&checked] (DeEsserSettings& s) { s = checked; });
}

DeEsserSettings DeEsser::getParameters() const
{
    return settings.read();
}

// As with every setter below, a non-finite argument keeps the current value and a finite one is
// stored as given.
void DeEsser::setThreshold (float thresholdDb)
{
    settings.modify ([=] (DeEsserSettings& s) { s.thresholdDb = finiteOr (thresholdDb, s.thresholdDb); });
}

void DeEsser::setRatio (float ratio)
{
    settings.modify ([=] (DeEsserSettings& s) { s.ratio = finiteOr (ratio, s.ratio); });
}

void DeEsser::setMaxReduction (float reductionDb)
{
    settings.modify ([=] (DeEsserSettings& s) { s.maxReductionDb = finiteOr (reductionDb, s.maxReductionDb); });
}

void DeEsser::setAttack (float attackMs)
{
    settings.modify ([=] (DeEsserSettings& s) { s.attackMs = finiteOr (attackMs, s.attackMs); });
}

void DeEsser::setRelease (float releaseMs)
{
    settings.modify ([=] (DeEsserSettings& s) { s.releaseMs = finiteOr (releaseMs, s.releaseMs); });
}

void DeEsser::setCrossoverFrequency (float hz)
{
    settings.modify ([=] (DeEsserSettings& s) { s.frequencyHz = finiteOr (hz, s.frequencyHz); });
}

void DeEsser::setWideband (bool shouldCutWholeSignal)
{
    settings.modify ([=] (DeEsserSettings& s) { s.wideband = shouldCutWholeSignal; });
}

void DeEsser::setListen (bool shouldListen)
{
    settings.modify ([=] (DeEsserSettings& s) { s.listen = shouldListen; });
}

void DeEsser::setStereoLink (bool shouldLink)
{
    settings.modify ([=] (DeEsserSettings& s) { s.stereoLink = shouldLink; });
}

void DeEsser::setFrequencyShown (bool shown)
{
    settings.modify ([=] (DeEsserSettings& s) { s.frequencyShown = shown; });
}

void DeEsser::setEnabled (bool shouldBeEnabled)
{
    settings.modify ([=] (DeEsserSettings& s) { s.enabled = shouldBeEnabled; });
}

// This call and updateEnvelopeCoefficients do the same thing: the record is touched, and
// deriveCoefficients, which sets the crossover and the envelope coefficients together, runs on the
// audio thread when the change is adopted.
void DeEsser::updateFilterCoefficients()
{
    settings.touch();
}

void DeEsser::updateEnvelopeCoefficients()
{
    settings.touch();
}
