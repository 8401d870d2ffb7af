// De-esser: crossover split, high-band detector and the reduction of the high band.
#include "vocal/processor/dynamics/DeEsser.h"

#include "vocal/processor/dynamics/DecibelStretch.h"

#include <algorithm>
#include <cmath>
#include <limits>

using dynamicsdsp::finiteOr;

float DeEsser::crossoverInUse (float frequencyHz, double rate) noexcept
{
    const float limited = dynamicsdsp::clampFinite (frequencyHz, minCrossoverHz, maxCrossoverHz, 5150.0f);
    return dynamicsdsp::designFrequency (limited, rate);
}

void DeEsserCrossover::setCutoff (double sampleRate, float cutoffHz) noexcept
{
    // Coefficients rounded exactly as the framework's Linkwitz-Riley filter rounds them.
    cutoff = cutoffHz;
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    r2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
}

void DeEsserCrossover::process (const float* left, const float* right, int numSamples, float* bands) noexcept
{
   #if defined(__SSE2__)
    const auto kept1 = first1[1], kept2 = first2[1];
    const auto keptLow1 = second1[1], keptLow2 = second2[1], keptHigh1 = second1[3], keptHigh2 = second2[3];

    const auto G = _mm_set1_ps (g), RG = _mm_set1_ps (r2 + g), H = _mm_set1_ps (h);
    const auto lowLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
    auto a1 = _mm_load_ps (first1.data()), a2 = _mm_load_ps (first2.data());
    auto b1 = _mm_load_ps (second1.data()), b2 = _mm_load_ps (second2.data());

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = _mm_setr_ps (left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f);

        const auto yH = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (RG, a1)), a2), H);
        const auto yB = _mm_add_ps (_mm_mul_ps (G, yH), a1);
        a1 = _mm_add_ps (_mm_mul_ps (G, yH), yB);
        const auto yL = _mm_add_ps (_mm_mul_ps (G, yB), a2);
        a2 = _mm_add_ps (_mm_mul_ps (G, yB), yL);

        // Low of both channels into the low sections, high into the high ones.
        const auto v = _mm_movelh_ps (yL, yH);
        const auto zH = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (v, _mm_mul_ps (RG, b1)), b2), H);
        const auto zB = _mm_add_ps (_mm_mul_ps (G, zH), b1);
        b1 = _mm_add_ps (_mm_mul_ps (G, zH), zB);
        const auto zL = _mm_add_ps (_mm_mul_ps (G, zB), b2);
        b2 = _mm_add_ps (_mm_mul_ps (G, zB), zL);

        _mm_storeu_ps (bands + 4 * i, dynamicsdsp::sse::select (lowLanes, zL, zH));
    }

    _mm_store_ps (first1.data(), a1);
    _mm_store_ps (first2.data(), a2);
    _mm_store_ps (second1.data(), b1);
    _mm_store_ps (second2.data(), b2);

    if (right == nullptr)
    {
        first1[1] = kept1;
        first2[1] = kept2;
        second1[1] = keptLow1;
        second2[1] = keptLow2;
        second1[3] = keptHigh1;
        second2[3] = keptHigh2;
    }
   #else
    const int numChannels = right != nullptr ? 2 : 1;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const float x = (c == 0 ? left : right)[i];
            const auto yH = (x - (r2 + g) * first1[c] - first2[c]) * h;
            const auto yB = g * yH + first1[c];
            first1[c] = g * yH + yB;
            const auto yL = g * yB + first2[c];
            first2[c] = g * yB + yL;

            for (const int lane : { c, c + 2 })
            {
                const float v = lane < 2 ? yL : yH;
                const auto zH = (v - (r2 + g) * second1[lane] - second2[lane]) * h;
                const auto zB = g * zH + second1[lane];
                second1[lane] = g * zH + zB;
                const auto zL = g * zB + second2[lane];
                second2[lane] = g * zB + zL;
                bands[4 * i + lane] = lane < 2 ? zL : zH;
            }
        }
    }
   #endif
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

    crossover.setCutoff (newSampleRate, crossover.getCutoff());

    settings.adoptNow (active, seenVersion);
    deriveCoefficients();
    clearState();
    resetPending.store (false);
    prepared = true;
}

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

void DeEsser::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numSamples < 1 || std::min (numChannels, 2) < 1)
        return;

    adoptSettings();

    if (resetPending.exchange (false))
        clearState();

    if (! active.enabled)
        return;

    const int m = std::min (numChannels, 2);
    std::array<float, 2> deepest { 0.0f, 0.0f };

    for (int start = 0; start < numSamples; start += stretchLength)
        processStretch (channels, m, start, std::min (stretchLength, numSamples - start), deepest);

    const bool link = active.stereoLink;
    const float reduction = link ? -deepest[0] : -std::min (deepest[0], deepest[1]);
    gainReductionDb.store (std::max (0.0f, reduction));
}

void DeEsser::processStretch (float* const* channels, int m, int start, int n, std::array<float, 2>& deepest) noexcept
{
    alignas (16) float bands[4 * stretchLength];                    // low left, low right, high left, high right
    alignas (16) float envelopes[2][stretchLength], gains[2][stretchLength];

    crossover.process (channels[0] + start, m > 1 ? channels[1] + start : nullptr, n, bands);

    auto follow = [this] (float env, float magnitude) noexcept
    {
        const float k = magnitude > env ? attackCoefficient : releaseCoefficient;
        const float next = (env - magnitude) * k + magnitude;
        return std::isfinite (next) ? next : 0.0f;
    };

    // Linked, one envelope follows the louder high band and sets both channels' gains.
    const bool link = active.stereoLink;
    const int followers = link ? 1 : m;

    if (link)
    {
        float env = envelope[0];

        for (int i = 0; i < n; ++i)
        {
            float d = std::max (0.0f, std::abs (bands[4 * i + 2]));

            if (m > 1)
                d = std::max (d, std::abs (bands[4 * i + 3]));

            env = follow (env, d);
            envelopes[0][i] = env;
        }

        envelope = { env, env };
    }
    else
    {
        for (int j = 0; j < m; ++j)
        {
            float env = envelope[static_cast<size_t> (j)];

            for (int i = 0; i < n; ++i)
            {
                env = follow (env, std::abs (bands[4 * i + 2 + j]));
                envelopes[j][i] = env;
            }

            envelope[static_cast<size_t> (j)] = env;
        }
    }

    const float threshold = active.thresholdDb;
    const float maxReduction = active.maxReductionDb;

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

        for (int i = 0; i < n; ++i)
            gain[i] = std::clamp (gain[i], 0.001f, 1.0f);
    }

    if (link)
        deepest[1] = deepest[0];

    const float* gainRight = gains[followers > 1 ? 1 : 0];
    const bool wideband = active.wideband;
    const bool listen = active.listen;

   #if defined(__SSE2__)
    // Per sample: both channels' low and high times their gains (a low band left alone is
    // multiplied by one, which changes no value), then high plus low.
    const auto finiteLimit = _mm_set1_ps (std::numeric_limits<float>::max());
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto one = _mm_set1_ps (1.0f);
    float* left = channels[0] + start;
    float* right = m > 1 ? channels[1] + start : nullptr;

    for (int i = 0; i < n; ++i)
    {
        const auto highGains = _mm_setr_ps (gains[0][i], gainRight[i], 0.0f, 0.0f);
        const auto lowGains = wideband ? highGains : one;
        const auto scaled = _mm_mul_ps (_mm_loadu_ps (bands + 4 * i), _mm_movelh_ps (lowGains, highGains));
        const auto high = _mm_movehl_ps (scaled, scaled);
        auto y = listen ? high : _mm_add_ps (high, scaled);
        y = _mm_and_ps (y, _mm_cmple_ps (_mm_and_ps (y, absMask), finiteLimit));

        left[i] = _mm_cvtss_f32 (y);

        if (right != nullptr)
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }
   #else
    for (int j = 0; j < m; ++j)
    {
        float* samples = channels[j] + start;
        const float* gain = j == 0 ? gains[0] : gainRight;

        for (int i = 0; i < n; ++i)
        {
            const float h = bands[4 * i + 2 + j] * gain[i];
            const float l = wideband ? bands[4 * i + j] * gain[i] : bands[4 * i + j];
            const float y = listen ? h : h + l;
            samples[i] = std::isfinite (y) ? y : 0.0f;
        }
    }
   #endif
}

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

void DeEsser::updateFilterCoefficients()
{
    settings.touch();
}

void DeEsser::updateEnvelopeCoefficients()
{
    settings.touch();
}
