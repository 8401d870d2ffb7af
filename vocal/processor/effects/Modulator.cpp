// Chorus/flanger of the vocal chain.
#include "vocal/processor/effects/Modulator.h"
#include "vocal/processor/effects/EffectSettings.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

using effectsettings::clampOrLowest;

void Modulator::prepare (double newSampleRate) noexcept
{
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    reset();
}

void Modulator::reset() noexcept
{
    leftLine.fill (0.0f);
    rightLine.fill (0.0f);
    writePosition = 0;
    lfoPhase = 0.0;
    lastWetLeft = 0.0f;
    lastWetRight = 0.0f;
}

void Modulator::setRate (float hz) noexcept              { rate.store (clampOrLowest (hz, 0.01f, 10.0f), std::memory_order_relaxed); }
void Modulator::setDepth (float ms) noexcept             { depth.store (clampOrLowest (ms, 0.0f, 30.0f), std::memory_order_relaxed); }
void Modulator::setDelay (float ms) noexcept             { delay.store (clampOrLowest (ms, 0.0f, 20.0f), std::memory_order_relaxed); }
void Modulator::setFeedback (float percent) noexcept     { feedback.store (clampOrLowest (percent, 0.0f, 100.0f), std::memory_order_relaxed); }
void Modulator::setCrossMix (float percent) noexcept     { crossMix.store (clampOrLowest (percent, 0.0f, 100.0f), std::memory_order_relaxed); }
void Modulator::setMix (float percent) noexcept          { mix.store (clampOrLowest (percent, 0.0f, 100.0f), std::memory_order_relaxed); }
void Modulator::setOutput (float dB) noexcept            { output.store (clampOrLowest (dB, -24.0f, 0.0f), std::memory_order_relaxed); }
void Modulator::setPhase (float degrees) noexcept        { phase.store (clampOrLowest (degrees, 0.0f, 360.0f), std::memory_order_relaxed); }
void Modulator::setLfoType (int type) noexcept           { lfoType.store (type < 0 ? 0 : (type > 1 ? 1 : type), std::memory_order_relaxed); }
void Modulator::setTape (bool on) noexcept               { tape.store (on, std::memory_order_relaxed); }
void Modulator::setFeedbackInvert (bool on) noexcept     { feedbackInvert.store (on, std::memory_order_relaxed); }
void Modulator::setMixInvert (bool on) noexcept          { mixInvert.store (on, std::memory_order_relaxed); }

float Modulator::lfoValue (int type, double x) noexcept
{
    if (type == 0)
        return (float) std::sin (2.0 * juce::MathConstants<double>::pi * x);

    return triangleValue (x);
}

float Modulator::triangleValue (double x) noexcept
{
    // floor through a truncation (the library's floor is a call on SSE2); the same value for
    // every phase the oscillator can reach.
    const auto whole = (double) (long long) x;
    const auto f = x - (whole > x ? whole - 1.0 : whole);
    return (float) (f < 0.5 ? 4.0 * f - 1.0 : 3.0 - 4.0 * f);
}

void Modulator::process (juce::AudioBuffer<float>& buffer) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void Modulator::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0 || numChannels <= 0 || channels == nullptr)
        return;

    float* left = channels[0];
    float* right = numChannels >= 2 ? channels[1] : nullptr;

    // Settings are read once per block so a block never mixes two versions of one setting.
    const auto type = lfoType.load (std::memory_order_relaxed);
    const auto phaseOffset = (double) phase.load (std::memory_order_relaxed) / 360.0;
    const auto base = (double) delay.load (std::memory_order_relaxed) * 0.001 * sampleRate;
    const auto span = (double) depth.load (std::memory_order_relaxed) * 0.001 * sampleRate;
    const auto cross = crossMix.load (std::memory_order_relaxed) * 0.01f;
    const auto feedbackMagnitude = std::min (feedback.load (std::memory_order_relaxed) * 0.01f, maximumFeedbackFactor);
    const auto feedbackFactor = feedbackInvert.load (std::memory_order_relaxed) ? -feedbackMagnitude : feedbackMagnitude;
    const auto tapeOn = tape.load (std::memory_order_relaxed);
    const auto wetAmount = mix.load (std::memory_order_relaxed) * 0.01f;
    const auto dryGain = 1.0f - wetAmount;
    const auto wetGain = mixInvert.load (std::memory_order_relaxed) ? -wetAmount : wetAmount;
    const auto outputGain = effectsettings::decibelsToGain (output.load (std::memory_order_relaxed)) * 1.4125f;
    const auto phaseIncrement = (double) rate.load (std::memory_order_relaxed) / sampleRate;

    static_assert ((lineLength & (lineLength - 1)) == 0, "the line positions wrap by a mask");
    constexpr int mask = lineLength - 1;

    auto readLine = [] (const std::array<float, lineLength>& line, int writeIndex, double lfo, double baseSamples, double spanSamples)
    {
        const auto d = juce::jlimit (1.0, (double) (lineLength - 2), (0.5 * lfo + 0.5) * spanSamples + baseSamples);
        auto r = (double) writeIndex - d;

        if (r < 0.0)
            r += lineLength;

        // r lies in [0, lineLength), so k is never negative and the mask wraps it.
        const auto k = (int) r;
        const auto frac = (float) (r - k);
        return (1.0f - frac) * line[(size_t) (k & mask)] + frac * line[(size_t) ((k + 1) & mask)];
    };

    // Both sides' reads at once: readLine's operations in its order, the two positions side by
    // side in one register of two doubles and the two interpolations in one of floats. The
    // clamp as max and min gives jlimit's value for every finite delay, the only kind there is.
    auto readBoth = [&] (int at, float lfoLeftValue, float lfoRightValue, float& wetLeftRead, float& wetRightRead)
    {
#if defined(__SSE2__)
        const auto lfo = _mm_cvtps_pd (_mm_setr_ps (lfoLeftValue, lfoRightValue, 0.0f, 0.0f));
        const auto half = _mm_set1_pd (0.5);
        auto d = _mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (half, lfo), half), _mm_set1_pd (span)), _mm_set1_pd (base));
        d = _mm_min_pd (_mm_max_pd (d, _mm_set1_pd (1.0)), _mm_set1_pd ((double) (lineLength - 2)));

        auto r = _mm_sub_pd (_mm_set1_pd ((double) at), d);
        r = _mm_add_pd (r, _mm_and_pd (_mm_cmplt_pd (r, _mm_setzero_pd()), _mm_set1_pd ((double) lineLength)));

        const auto k = _mm_cvttpd_epi32 (r);
        const auto frac = _mm_cvtpd_ps (_mm_sub_pd (r, _mm_cvtepi32_pd (k)));
        const auto kl = _mm_cvtsi128_si32 (k);
        const auto kr = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (k, 1));
        const auto older = _mm_setr_ps (leftLine[(size_t) (kl & mask)], rightLine[(size_t) (kr & mask)], 0.0f, 0.0f);
        const auto newer = _mm_setr_ps (leftLine[(size_t) ((kl + 1) & mask)], rightLine[(size_t) ((kr + 1) & mask)], 0.0f, 0.0f);
        const auto v = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), frac), older), _mm_mul_ps (frac, newer));
        wetLeftRead = _mm_cvtss_f32 (v);
        wetRightRead = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
#else
        wetLeftRead = readLine (leftLine, at, (double) lfoLeftValue, base, span);
        wetRightRead = readLine (rightLine, at, (double) lfoRightValue, base, span);
#endif
    };

    auto shapeForLine = [tapeOn] (float v)
    {
        if (tapeOn)
            v = v / (std::abs (v) + 1.0f);

        // Whatever reaches a line must be finite, or the line would stay poisoned after the
        // chain has cleaned its output.
        return std::isfinite (v) ? v : 0.0f;
    };

    // The block runs in stretches shorter than the shortest delay the oscillator can reach
    // (the delay setting), so every line read of a stretch lands on samples written before it
    // began: the oscillator, the reads and the writes each get a loop of their own, and the
    // reads of a stretch no longer wait for one another.
    constexpr int maxStretch = 64;
    const auto stretchLength = juce::jlimit (1, maxStretch, (int) std::min (base, (double) (lineLength - 2)) - 1);
    float lfoLeft[maxStretch], lfoRight[maxStretch], wetLeft[maxStretch], wetRight[maxStretch];

    // The running state in locals, which stay in registers; as members they would go through
    // memory at every store to the lines and the output.
    auto position = writePosition;
    auto oscillatorPhase = lfoPhase;
    auto previousWetLeft = lastWetLeft;
    auto previousWetRight = lastWetRight;

    // One loop per oscillator shape and channel count, so that neither is decided per sample.
    auto run = [&] (auto oscillator, auto stereo)
    {
        constexpr bool twoChannels = decltype (stereo)::value;

        for (int start = 0; start < numSamples;)
        {
            const auto count = std::min (stretchLength, numSamples - start);

            for (int i = 0; i < count; ++i)
            {
                const auto u = oscillatorPhase;
                lfoLeft[i] = oscillator (u);

                if constexpr (twoChannels)
                    lfoRight[i] = oscillator (u + phaseOffset);

                oscillatorPhase += phaseIncrement;

                if (oscillatorPhase >= 1.0)
                    oscillatorPhase -= 1.0;
            }

            for (int i = 0; i < count; ++i)
            {
                const auto at = (position + i) & mask;
                float wl, wetRightRead;

                if constexpr (twoChannels)
                    readBoth (at, lfoLeft[i], lfoRight[i], wl, wetRightRead);
                else
                    wl = readLine (leftLine, at, (double) lfoLeft[i], base, span);

                auto wr = wl;

                if constexpr (twoChannels)
                {

                    if (cross > 0.0f)
                    {
                        wr = (1.0f - cross) * wetRightRead + cross * wl;
                        wl = (1.0f - cross) * wl + cross * wetRightRead;
                    }
                    else
                    {
                        wr = wetRightRead;
                    }
                }

                wetLeft[i] = wl;
                wetRight[i] = wr;
            }

            float* const outLeft = left + start;
            float* const outRight = twoChannels ? right + start : nullptr;

            for (int i = 0; i < count; ++i)
            {
                const auto at = (position + i) & mask;
                const auto dryLeft = outLeft[i];
                const auto dryRight = twoChannels ? outRight[i] : dryLeft;

                leftLine[(size_t) at] = shapeForLine (dryLeft + feedbackFactor * previousWetLeft);
                rightLine[(size_t) at] = shapeForLine (dryRight + feedbackFactor * previousWetRight);

                previousWetLeft = wetLeft[i];
                previousWetRight = wetRight[i];

                outLeft[i] = (dryLeft * dryGain + wetLeft[i] * wetGain) * outputGain;

                if constexpr (twoChannels)
                    outRight[i] = (dryRight * dryGain + wetRight[i] * wetGain) * outputGain;
            }

            position = (position + count) & mask;
            start += count;
        }
    };

    const auto sine = [] (double x) { return lfoValue (0, x); };
    const auto triangle = [] (double x) { return triangleValue (x); };

    if (right != nullptr)
    {
        if (type == 0)
            run (sine, std::true_type {});
        else
            run (triangle, std::true_type {});
    }
    else
    {
        if (type == 0)
            run (sine, std::false_type {});
        else
            run (triangle, std::false_type {});
    }

    writePosition = position;
    lfoPhase = oscillatorPhase;
    lastWetLeft = previousWetLeft;
    lastWetRight = previousWetRight;
}
