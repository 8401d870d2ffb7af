// Stereo imager of the beat plug-in (see StereoImager.h).
#include "beat/StereoImager.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double riseSeconds = 0.05;
constexpr double fallSeconds = 0.2;
constexpr double levelSeconds = 0.05;
constexpr float silentSide = 0.0001f;
} // namespace

void StereoImager::prepare (double newSampleRate)
{
    prepared = false;
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        return;

    sampleRate = newSampleRate;
    levelCoef = (float) std::exp (-1.0 / (levelSeconds * sampleRate));
    updateCoefficients();
    currentWidth = 100.0f;
    midLevel = 0.0f;
    sideLevel = 0.0f;
    prepared = true;
}

void StereoImager::setSettings (const Settings& newSettings)
{
    settings = newSettings;
    updateCoefficients();
}

void StereoImager::updateCoefficients()
{
    if (sampleRate > 0.0)
    {
        riseCoef = (float) std::exp (-1.0 / (riseSeconds * sampleRate));
        fallCoef = (float) std::exp (-1.0 / (fallSeconds * sampleRate));
    }
}

float StereoImager::autoTargetWidth (float mid, float side, const Settings& s)
{
    float ratioDb = 60.0f;
    if (! (side < silentSide))
    {
        const float quotient = mid / side;
        ratioDb = quotient > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (quotient)) : -100.0f;
    }

    float width = 100.0f;
    if (ratioDb > s.threshold)
        width = 100.0f + (ratioDb - s.threshold) * 10.0f;
    else if (ratioDb < -s.threshold)
        width = 100.0f - (-ratioDb - s.threshold) * 10.0f;
    else
        return width;

    if (s.minWidth > width)
        return s.minWidth;
    return std::min (s.maxWidth, width);
}

void StereoImager::process (float* const* channels, int numChannels, int numSamples)
{
    if (! prepared || ! settings.enabled || numChannels < 2 || numSamples < 1 || channels == nullptr)
        return;

    float* left = channels[0];
    float* right = channels[1];

    // Measured in double and without non-finite samples, so the levels always stay usable.
    double midSum = 0.0, sideSum = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double l = std::isfinite (left[i]) ? (double) left[i] : 0.0;
        const double r = std::isfinite (right[i]) ? (double) right[i] : 0.0;
        const double mid = (l + r) * 0.5;
        const double side = (l - r) * 0.5;
        midSum += mid * mid;
        sideSum += side * side;
    }
    const auto m = (float) std::sqrt (midSum / numSamples);
    const auto s = (float) std::sqrt (sideSum / numSamples);

    // The per-sample coefficient is applied once per block, as the levels only steer the width.
    midLevel = (1.0f - levelCoef) * m + levelCoef * midLevel;
    sideLevel = (1.0f - levelCoef) * s + levelCoef * sideLevel;
    if (! std::isfinite (midLevel))
        midLevel = 0.0f;
    if (! std::isfinite (sideLevel))
        sideLevel = 0.0f;

    const float target = settings.autoWidth ? autoTargetWidth (midLevel, sideLevel, settings) : settings.manualWidth;

    const float width = smoothWidth (currentWidth.load (std::memory_order_relaxed), target, numSamples);
    currentWidth.store (width, std::memory_order_relaxed);
    applyWidth (left, right, numSamples, width / 100.0);
}

float StereoImager::smoothWidth (float width, float target, int numSamples) const noexcept
{
    // The step depends on the width alone: once a step leaves the width where it was, the rest
    // of the block would only repeat it.
    for (int i = 0; i < numSamples; ++i)
    {
        const float k = target > width ? riseCoef : fallCoef;
        const float next = (1.0f - k) * target + k * width;
        if (next == width)
            break;
        width = next;
    }
    return width;
}

void StereoImager::applyWidth (float* left, float* right, int numSamples, double gain) noexcept
{
    // In double and bounded to the float range: near the top of that range, the sum or
    // difference of two finite samples (or the widened side) would overflow to infinity. A NaN
    // passes the bounds as it is.
    constexpr double largest = std::numeric_limits<float>::max();
    int i = 0;
#if defined(__SSE2__)
    // Two frames per register, the same double arithmetic; max (bound, x) and min (bound, x)
    // return x when it is NaN, like the comparisons below.
    const __m128d half = _mm_set1_pd (0.5), g = _mm_set1_pd (gain);
    const __m128d upper = _mm_set1_pd (largest), lower = _mm_set1_pd (-largest);
    auto bounded = [&] (__m128d x) { return _mm_min_pd (upper, _mm_max_pd (lower, x)); };
    for (; i + 1 < numSamples; i += 2)
    {
        const __m128d l = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (left + i))));
        const __m128d r = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (right + i))));
        const __m128d mid = _mm_mul_pd (_mm_add_pd (l, r), half);
        const __m128d side = _mm_mul_pd (_mm_mul_pd (_mm_sub_pd (l, r), half), g);
        _mm_store_sd (reinterpret_cast<double*> (left + i), _mm_castps_pd (_mm_cvtpd_ps (bounded (_mm_add_pd (mid, side)))));
        _mm_store_sd (reinterpret_cast<double*> (right + i), _mm_castps_pd (_mm_cvtpd_ps (bounded (_mm_sub_pd (mid, side)))));
    }
#endif
    for (; i < numSamples; ++i)
    {
        const double mid = ((double) left[i] + (double) right[i]) * 0.5;
        const double side = ((double) left[i] - (double) right[i]) * 0.5 * gain;
        left[i] = (float) std::clamp (mid + side, -largest, largest);
        right[i] = (float) std::clamp (mid - side, -largest, largest);
    }
}
