// Hot Mode's saturation as a formula: a soft clip of the sample mixed with the dry sample, in
// templates that serve single floats and four-wide generic vectors alike. The engine runs a
// tabulated copy of it (SaturationCurve); this form defines the sound and builds that table.
#pragma once

#include <limits>

namespace saturationshape
{
// Four samples in one register through the compiler's generic vectors, so that building a table
// evaluates four points at once; the same templates serve single samples.
using Float4 = float __attribute__ ((vector_size (16)));

template <typename T>
T splat (float value) noexcept
{
    return T {} + value;
}

template <typename T>
T limitTo (T x, float low, float high) noexcept
{
    const T raised = x < splat<T> (low) ? splat<T> (low) : x;
    return raised > splat<T> (high) ? splat<T> (high) : raised;
}

// tanh as a 13/6 rational function, clamped where float tanh reaches 1: within 4e-7 of the
// true value everywhere, and several times cheaper than the library call.
template <typename T>
T fastTanh (T x) noexcept
{
    const auto t = limitTo (x, -7.90531110763549805f, 7.90531110763549805f);
    const auto t2 = t * t;

    auto p = splat<T> (-2.76076847742355e-16f);
    p = p * t2 + 2.00018790482477e-13f;
    p = p * t2 - 8.60467152213735e-11f;
    p = p * t2 + 5.12229709037114e-08f;
    p = p * t2 + 1.48572235717979e-05f;
    p = p * t2 + 6.37261928875436e-04f;
    p = p * t2 + 4.89352455891786e-03f;

    auto q = splat<T> (1.19825839466702e-06f);
    q = q * t2 + 1.18534705686654e-04f;
    q = q * t2 + 2.26843463243900e-03f;
    q = q * t2 + 4.89352518554385e-03f;

    return t * p / q;
}

template <typename T>
T saturateSample (T x, float h) noexcept
{
    const auto k = limitTo ((3.0f * h + 1.0f) * x, -10.0f, 10.0f);
    const T sign = k > splat<T> (0.0f) ? splat<T> (1.0f) : splat<T> (-1.0f);
    const auto s = limitTo (fastTanh (k) + 0.1f * h * k * k * sign, -10.0f, 10.0f);
    auto y = (1.0f - 0.5f * h) * x + 0.5f * h * fastTanh (s);
    y = y / (1.0f + 0.3f * h);
    const T magnitude = y < splat<T> (0.0f) ? -y : y;
    return magnitude < splat<T> (std::numeric_limits<float>::min()) ? splat<T> (0.0f) : y;
}
} // namespace saturationshape
