// Five-band ducker of the beat plug-in (see BandDucker.h).
#include "beat/BandDucker.h"

#include "beat/StereoPair.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float fastTimeSeconds = 0.003f;
constexpr float fastTargetBelowDb = 0.1f;
constexpr float maxReductionLimitDb = 18.0f;

float smoothingCoef (float timeMs, double sampleRate)
{
    if (! (sampleRate > 0.0) || ! (timeMs > 0.0f))
        return 0.0f;
    return std::exp (-1.0f / (timeMs / 1000.0f * (float) sampleRate));
}
} // namespace

void CrossoverFilter::setLowPass (double cornerHz, double sampleRate)
{
    // A corner at or above Nyquist would make the biquad unstable; very low sample rates move
    // the upper corners just below it instead.
    const auto corner = (float) std::min (cornerHz, 0.45 * sampleRate);
    const float w0 = 2.0f * 3.14159265358979f * corner / (float) sampleRate;
    const float cs = std::cos (w0);
    const float alpha = std::sin (w0) / 1.4142f;
    const float a0 = 1.0f + alpha;
    b0 = (1.0f - cs) / 2.0f / a0;
    b1 = (1.0f - cs) / a0;
    b2 = b0;
    a1 = -2.0f * cs / a0;
    a2 = (1.0f - alpha) / a0;
    reset();
}

void CrossoverFilter::reset()
{
    section1.fill (0.0f);
    section2.fill (0.0f);
}

bool CrossoverFilter::hasFiniteState() const
{
    for (auto v : section1)
        if (! std::isfinite (v))
            return false;
    for (auto v : section2)
        if (! std::isfinite (v))
            return false;
    return true;
}

BandDucker::BandDucker()
{
    for (auto& reduction : bandReductionDb)
        reduction.store (0.0f);
}

void BandDucker::prepare (double newSampleRate, int newBlockSize)
{
    prepared = false;
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        return;

    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    for (auto& channel : crossovers)
        for (size_t k = 0; k < channel.size(); ++k)
            channel[k].setLowPass (crossoverHz[k], sampleRate);

    for (auto& channel : envelopes)
        channel.fill (BandEnvelope {});
    setEnvelopeTimes();
    prepared = true;
}

void BandDucker::releaseBuffers()
{
    prepared = false;
}

void BandDucker::setSettings (const Settings& newSettings)
{
    settings = newSettings;
    setEnvelopeTimes();
}

void BandDucker::setEnvelopeTimes()
{
    attackCoef = smoothingCoef (settings.attackMs, sampleRate);
    releaseCoef = smoothingCoef (settings.releaseMs, sampleRate);
    fastCoef = smoothingCoef (fastTimeSeconds * 1000.0f, sampleRate);
}

float BandDucker::targetReduction (float key, float threshold, float ratio, float maxReduction)
{
    if (! std::isfinite (key) || key <= threshold)
        return 0.0f;

    float target = 0.0f;
    const float over = key - threshold;
    if (over <= 3.0f)
    {
        // The upper half of a 6 dB soft knee centred on the threshold.
        const float u = (over + 3.0f) / 6.0f;
        target = (1.0f - 1.0f / ((ratio - 1.0f) * u * u + 1.0f)) * over;
    }
    else
    {
        target = (1.0f - 1.0f / ratio) * over;
    }

    if (! std::isfinite (target))
        return 0.0f;
    return std::clamp (target, 0.0f, std::max (0.0f, maxReduction));
}

void BandDucker::process (float* const* channels, int numChannelsIn, int numSamples, const float* keys)
{
    if (! prepared || ! settings.enabled || numSamples <= 0 || numChannelsIn <= 0
        || channels == nullptr || keys == nullptr)
        return;

    const int used = std::min (numChannelsIn, (int) numChannels);
    const float scale = settings.amount / 7.0f;

    std::array<float, numBands> targets {};
    for (int b = 0; b < numBands; ++b)
    {
        const float maxReduction = std::clamp (scale * settings.bandDepth[(size_t) b], 0.0f, maxReductionLimitDb);
        targets[(size_t) b] = targetReduction (keys[b], settings.threshold, settings.ratio, maxReduction);
    }

    StretchGains gains;
    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const int length = std::min (stretchLength, numSamples - start);
        computeGains (used, length, targets, gains);
        if (used == 2)
            splitDuckAndSum<true> (channels[0] + start, channels[1] + start, length, gains);
        else
            splitDuckAndSum<false> (channels[0] + start, nullptr, length, gains);
    }

    for (int b = 0; b < numBands; ++b)
        bandReductionDb[(size_t) b].store (settings.bandEnabled[(size_t) b] ? envelopes[0][(size_t) b].envelope : 0.0f,
                                           std::memory_order_relaxed);

    // Only an input near the float limit can overflow the filters; start them afresh then
    // instead of feeding infinities forever.
    for (int c = 0; c < used; ++c)
        for (auto& stage : crossovers[(size_t) c])
            if (! stage.hasFiniteState())
                stage.reset();
}

void BandDucker::computeGains (int used, int numSamples, const std::array<float, numBands>& targets, StretchGains& gains)
{
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        float* out = gains[b].data();
        if (! settings.bandEnabled[b])
        {
            std::fill (out, out + 2 * numSamples, 1.0f);
            continue;
        }

        // Both channels' envelopes see the same target and coefficients, so they stay equal
        // unless a mono block moved channel 0 alone: then each runs its own.
        auto& left = envelopes[0][b];
        auto& right = envelopes[1][b];
        if (used == 2 && left.envelope == right.envelope)
        {
            runEnvelope (left, targets[b], numSamples, out, true);
            right = left;
        }
        else
        {
            runEnvelope (left, targets[b], numSamples, out, false);
            if (used == 2)
                runEnvelope (right, targets[b], numSamples, out + 1, false);
        }
    }
}

void BandDucker::runEnvelope (BandEnvelope& state, float target, int numSamples, float* out, bool bothChannels)
{
    constexpr float dbToNeper = 0.11512925465f; // ln (10) / 20

    const float att = attackCoef;
    const float rel = target < fastTargetBelowDb ? fastCoef : releaseCoef;
    float env = state.envelope;
    float gain = state.gain;

    int i = 0;
    for (; i < numSamples; ++i)
    {
        const float next = target > env ? (1.0f - att) * target + att * env
                                        : (1.0f - rel) * target + rel * env;
        // A step that leaves the envelope where it was repeats forever: it has settled, and the
        // gain of the rest of the stretch is the current one.
        if (next == env)
            break;
        env = next;
        gain = std::exp (-env * dbToNeper);
        out[2 * i] = gain;
        if (bothChannels)
            out[2 * i + 1] = gain;
    }

    if (bothChannels)
        std::fill (out + 2 * i, out + 2 * numSamples, gain);
    else
        for (; i < numSamples; ++i)
            out[2 * i] = gain;

    state.envelope = env;
    state.gain = gain;
}

namespace
{
// The history of one crossover stage for both channels. The second section's input history is
// the first section's output history, so a stage carries six values per channel, not eight.
struct StageHistory
{
    StereoPair in1, in2, mid1, mid2, out1, out2;
};

struct StageCoefficients
{
    StereoPair b0, b1, b2, a1, a2;
};

// Runs stages [first, last) over a stretch: `remainders` holds each frame's input to the first
// of them and receives what is left above the last; `sums` accumulates the ducked bands, in
// band order. Per frame both channels go through every stage in one register, and the
// recursions of the stages, independent of each other, overlap in the pipeline. The arithmetic
// and its order are those of one channel and one section at a time.
template <size_t first, size_t last>
void runStages (const std::array<StageCoefficients, 4>& coefficients, std::array<StageHistory, 4>& history,
                float* remainders, float* sums, const std::array<const float*, 5>& gains, int numSamples)
{
    std::array<StageHistory, last - first> h;
    for (size_t k = first; k < last; ++k)
        h[k - first] = history[k];

    for (int i = 0; i < numSamples; ++i)
    {
        auto remainder = StereoPair::loadInterleaved (remainders + 2 * i);
        auto sum = StereoPair::loadInterleaved (sums + 2 * i);
        for (size_t k = first; k < last; ++k)
        {
            const auto& c = coefficients[k];
            auto& s = h[k - first];
            const auto x = remainder;
            const auto mid = c.b0 * x + c.b1 * s.in1 + c.b2 * s.in2 - c.a1 * s.mid1 - c.a2 * s.mid2;
            const auto band = c.b0 * mid + c.b1 * s.mid1 + c.b2 * s.mid2 - c.a1 * s.out1 - c.a2 * s.out2;
            s = { x, s.in1, mid, s.mid1, band, s.out1 };
            sum = sum + band * StereoPair::loadInterleaved (gains[k] + 2 * i);
            remainder = remainder - band;
        }
        remainder.storeInterleaved (remainders + 2 * i);
        sum.storeInterleaved (sums + 2 * i);
    }

    for (size_t k = first; k < last; ++k)
        history[k] = h[k - first];
}
} // namespace

// Per stretch: the input gathered into frames (non-finite samples as silence), the four
// crossover stages in two passes of two (few enough values to stay in registers), then the top
// band, what is left above the last crossover, added and the frames written back.
template <bool stereo>
void BandDucker::splitDuckAndSum (float* left, float* right, int numSamples, const StretchGains& gains)
{
    auto& leftStages = crossovers[0];
    auto& rightStages = crossovers[1];
    auto pairOf = [&] (size_t k, const std::array<float, 4> CrossoverFilter::*section, size_t index)
    {
        return StereoPair::of ((leftStages[k].*section)[index], stereo ? (rightStages[k].*section)[index] : 0.0f);
    };

    std::array<StageCoefficients, 4> coefficients;
    std::array<StageHistory, 4> history;
    for (size_t k = 0; k < history.size(); ++k)
    {
        const auto& f = leftStages[k]; // both channels share the coefficients
        coefficients[k] = { StereoPair::both (f.b0), StereoPair::both (f.b1), StereoPair::both (f.b2),
                            StereoPair::both (f.a1), StereoPair::both (f.a2) };
        history[k] = { pairOf (k, &CrossoverFilter::section1, 0), pairOf (k, &CrossoverFilter::section1, 1),
                       pairOf (k, &CrossoverFilter::section1, 2), pairOf (k, &CrossoverFilter::section1, 3),
                       pairOf (k, &CrossoverFilter::section2, 2), pairOf (k, &CrossoverFilter::section2, 3) };
    }

    alignas (16) std::array<float, 2 * stretchLength> remainders, sums;
    for (int i = 0; i < numSamples; ++i)
    {
        StereoPair::of (left[i], stereo ? right[i] : 0.0f).finiteOrZero().storeInterleaved (remainders.data() + 2 * i);
        sums[(size_t) (2 * i)] = sums[(size_t) (2 * i + 1)] = 0.0f;
    }

    std::array<const float*, numBands> bandGains {};
    for (size_t b = 0; b < bandGains.size(); ++b)
        bandGains[b] = gains[b].data();
    runStages<0, 2> (coefficients, history, remainders.data(), sums.data(), bandGains, numSamples);
    runStages<2, 4> (coefficients, history, remainders.data(), sums.data(), bandGains, numSamples);

    // The last stage's band was taken off the remainder: what is left is the top band.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto top = StereoPair::loadInterleaved (remainders.data() + 2 * i);
        const auto sum = StereoPair::loadInterleaved (sums.data() + 2 * i)
                         + top * StereoPair::loadInterleaved (bandGains[4] + 2 * i);
        left[i] = sum.left();
        if (stereo)
            right[i] = sum.right();
    }

    for (size_t k = 0; k < history.size(); ++k)
    {
        const auto& h = history[k];
        leftStages[k].section1 = { h.in1.left(), h.in2.left(), h.mid1.left(), h.mid2.left() };
        leftStages[k].section2 = { h.mid1.left(), h.mid2.left(), h.out1.left(), h.out2.left() };
        if (stereo)
        {
            rightStages[k].section1 = { h.in1.right(), h.in2.right(), h.mid1.right(), h.mid2.right() };
            rightStages[k].section2 = { h.mid1.right(), h.mid2.right(), h.out1.right(), h.out2.right() };
        }
    }
}
