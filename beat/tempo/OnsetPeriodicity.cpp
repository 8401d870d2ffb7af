// Periodicity of the onset strength (see OnsetPeriodicity.h).
#include "beat/tempo/OnsetPeriodicity.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double acfTimeConstantMs = 3000.0;    // memory of the autocorrelation
constexpr double snareTimeConstantMs = 8000.0;  // ... and of the snare band's (the beat level)
} // namespace

void OnsetPeriodicity::prepare (float hopMs)
{
    acfDecay = (float) std::exp (-(double) hopMs / acfTimeConstantMs);
    snareAcfDecay = (float) std::exp (-(double) hopMs / snareTimeConstantMs);
    reset();
}

void OnsetPeriodicity::reset()
{
    strengthHistory.fill (0.0f);
    snareHistory.fill (0.0f);
    historyWrite = 0;
    acf.fill (0.0f);
    snareAcf.fill (0.0f);
}

void OnsetPeriodicity::push (float strength, float snare)
{
    // Leaky autocorrelations, one multiply-add per lag and hop: the cost is the same every hop.
    historyWrite = (historyWrite + historySize - 1) % historySize;
    const auto w = (size_t) historyWrite;
    strengthHistory[w] = strengthHistory[w + historySize] = strength;
    snareHistory[w] = snareHistory[w + historySize] = snare;

    const float decay = acfDecay;
    const float* __restrict s = strengthHistory.data() + w;
    const float* __restrict m = snareHistory.data() + w;
    float* __restrict a = acf.data();
    for (int lag = 0; lag <= maxLag; ++lag)
        a[lag] = decay * a[lag] + strength * s[lag];

    const float snareDecay = snareAcfDecay;
    float* __restrict am = snareAcf.data();
    for (int lag = 0; lag <= snareLags; ++lag)
        am[lag] = snareDecay * am[lag] + snare * m[lag];
}

float OnsetPeriodicity::snarePeak (float lag) const noexcept
{
    const int first = std::max (1, (int) std::floor (lag - 1.0f - 0.02f * lag));
    const int last = std::min (snareLags, (int) std::ceil (lag + 1.0f + 0.02f * lag));
    float best = -1.0e9f;
    for (int l = first; l <= last; ++l)
        best = std::max (best, snareAcf[(size_t) l]);
    return snareAcf[0] > 0.0f ? best / snareAcf[0] : 0.0f;
}

float OnsetPeriodicity::peakNear (const float* values, float lag, float width, float* where) const noexcept
{
    const int first = std::max (1, (int) std::floor (lag - width));
    const int last = std::min (maxLag, (int) std::ceil (lag + width));
    float best = -1.0e9f;
    int bestLag = first;
    for (int l = first; l <= last; ++l)
        if (values[l] > best)
        {
            best = values[l];
            bestLag = l;
        }
    if (where != nullptr)
        *where = (float) bestLag;
    return values[0] > 0.0f ? best / values[0] : 0.0f;
}

float OnsetPeriodicity::combScore (const float* values, float lag) const noexcept
{
    float sum = 0.0f;
    int count = 0;
    for (int k = 1; k <= 4; ++k)
    {
        const float at = (float) k * lag;
        if (at + 0.5f * (float) k > (float) maxLag)
            break;
        sum += peakNear (values, at, 0.5f * (float) k, nullptr);
        ++count;
    }
    return count > 0 ? sum / (float) count : 0.0f;
}

float OnsetPeriodicity::halfBeatScore (const float* values, float lag) const noexcept
{
    // A period of three sixteenths repeats at its multiples in sixteenth music as well as the
    // beat does, but its half-multiples fall between the sixteenths.
    float sum = 0.0f;
    int count = 0;
    for (int k = 1; k <= 8; ++k)
    {
        const float at = 0.5f * (float) k * lag;
        const float width = 0.5f + 0.25f * (float) k;
        if (at + width > (float) maxLag)
            break;
        sum += peakNear (values, at, width, nullptr);
        ++count;
    }
    return count > 0 ? sum / (float) count : 0.0f;
}

float OnsetPeriodicity::refinePeriod (float lag) const noexcept
{
    // The peaks at one to several periods, each placed between hops by a parabola through its
    // neighbours, fitted by least squares: a peak k periods away pins the period k times finer.
    double num = 0.0, den = 0.0;
    for (int k = 1; k <= 8; ++k)
    {
        const float centre = (float) k * lag;
        const float width = std::max (1.0f, 0.03f * centre);
        if (centre + width + 1.0f > (float) maxLag)
            break;
        float where = 0.0f;
        const float height = peakNear (acf.data(), centre, width, &where);
        const int at = (int) where;
        if (height <= 0.0f || at <= 1 || at >= maxLag || acf[(size_t) at] < acf[(size_t) at - 1] || acf[(size_t) at] < acf[(size_t) at + 1])
            continue;
        const float y0 = acf[(size_t) at - 1], y1 = acf[(size_t) at], y2 = acf[(size_t) at + 1];
        const float curve = y0 - 2.0f * y1 + y2;
        const float offset = curve < 0.0f ? std::clamp (0.5f * (y0 - y2) / curve, -0.5f, 0.5f) : 0.0f;
        const double position = (double) at + offset;
        num += (double) height * k * position;
        den += (double) height * k * k;
    }
    return den > 0.0 ? (float) (num / den) : lag;
}
