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

// One pass per stretch does everything per frame with both channels in one register: the four
// crossover stages (each recursion depends only on its own history, so the eight sections
// overlap in the pipeline instead of running one pass after the other), the band gains and the
// sum. The arithmetic and its order are those of the channel-by-channel, band-by-band form.
template <bool stereo>
void BandDucker::splitDuckAndSum (float* left, float* right, int numSamples, const StretchGains& gains)
{
    struct Section
    {
        StereoPair x1, x2, y1, y2;
    };
    struct Stage
    {
        StereoPair b0, b1, b2, a1, a2;
        Section first, second;
    };

    auto& leftStages = crossovers[0];
    auto& rightStages = crossovers[1];
    auto pairOf = [&] (size_t k, const std::array<float, 4> CrossoverFilter::*section, size_t index)
    {
        return StereoPair::of ((leftStages[k].*section)[index], stereo ? (rightStages[k].*section)[index] : 0.0f);
    };

    std::array<Stage, 4> stages;
    for (size_t k = 0; k < stages.size(); ++k)
    {
        const auto& f = leftStages[k]; // both channels share the coefficients
        stages[k] = { StereoPair::both (f.b0), StereoPair::both (f.b1), StereoPair::both (f.b2),
                      StereoPair::both (f.a1), StereoPair::both (f.a2),
                      { pairOf (k, &CrossoverFilter::section1, 0), pairOf (k, &CrossoverFilter::section1, 1),
                        pairOf (k, &CrossoverFilter::section1, 2), pairOf (k, &CrossoverFilter::section1, 3) },
                      { pairOf (k, &CrossoverFilter::section2, 0), pairOf (k, &CrossoverFilter::section2, 1),
                        pairOf (k, &CrossoverFilter::section2, 2), pairOf (k, &CrossoverFilter::section2, 3) } };
    }

    auto run = [] (const Stage& k, Section& s, StereoPair x)
    {
        const auto y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * s.y1 - k.a2 * s.y2;
        s = { x, s.x1, y, s.y1 };
        return y;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        auto remainder = StereoPair::of (left[i], stereo ? right[i] : 0.0f).finiteOrZero();
        std::array<StereoPair, numBands> bands;
        for (size_t k = 0; k < 4; ++k)
        {
            bands[k] = run (stages[k], stages[k].second, run (stages[k], stages[k].first, remainder));
            if (k < 3)
                remainder = remainder - bands[k];
        }
        bands[4] = remainder - bands[3];

        auto sum = StereoPair::both (0.0f);
        for (size_t b = 0; b < (size_t) numBands; ++b)
            sum = sum + bands[b] * StereoPair::loadInterleaved (gains[b].data() + 2 * i);

        left[i] = sum.left();
        if (stereo)
            right[i] = sum.right();
    }

    auto store = [&] (size_t k, std::array<float, 4> CrossoverFilter::*section, const Section& s)
    {
        leftStages[k].*section = { s.x1.left(), s.x2.left(), s.y1.left(), s.y2.left() };
        if (stereo)
            rightStages[k].*section = { s.x1.right(), s.x2.right(), s.y1.right(), s.y2.right() };
    };
    for (size_t k = 0; k < stages.size(); ++k)
    {
        store (k, &CrossoverFilter::section1, stages[k].first);
        store (k, &CrossoverFilter::section2, stages[k].second);
    }
}
