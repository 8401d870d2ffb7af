// Noise gate: settings hand-over, side-chain filters and the per-sample gain computer.
#include "vocal/processor/dynamics/NoiseGate.h"

#include "vocal/processor/dynamics/DecibelStretch.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

using dynamicsdsp::clampFinite;

namespace
{
    // 1/√2, the Q of a second-order Butterworth response, so both side-chain filters are maximally
    // flat in their pass band.
    constexpr float butterworthQ = 0.70710678f;

    // JUCE's ArrayCoefficients come as b0, b1, b2, a0, a1, a2. Dividing by a0 lets every recursion
    // below leave a0 out.
    template <typename Section>
    void assignNormalised (Section& section, const std::array<float, 6>& c) noexcept
    {
        const float a0 = c[3];
        section.b0 = c[0] / a0;
        section.b1 = c[1] / a0;
        section.b2 = c[2] / a0;
        section.a1 = c[4] / a0;
        section.a2 = c[5] / a0;
    }
}

// An unusable rate leaves prepared false, so process returns at once until a later prepare
// succeeds. The settings are adopted before deriving, because deriveTiming and deriveFilters read
// active.
void NoiseGate::prepare (double newSampleRate, int newBlockSize)
{
    if (! dynamicsdsp::isUsableSampleRate (newSampleRate))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    // A zero or negative block size is stored as 1.
    blockSize = std::max (1, newBlockSize);
    learner.prepare (newSampleRate);

    settings.adoptNow (active, seenVersion);
    deriveTiming();
    deriveFilters();
    clearState();
    // The state was cleared just above, so an earlier reset request has nothing left to do.
    resetPending.store (false);
    gainReductionDb.store (0.0f);
    prepared = true;
}

// Only raises a flag, and the audio thread clears its own state at the next process. The meter
// drops to zero at once.
void NoiseGate::reset() noexcept
{
    resetPending.store (true);
    gainReductionDb.store (0.0f);
}

// The gain recursions restart fully open at 1 with no hold in progress.
void NoiseGate::clearState() noexcept
{
    highPass.clear();
    lowPass.clear();
    channelGain = { 1.0f, 1.0f };
    holdCounter = { 0, 0 };
}

void NoiseGate::adoptSettings() noexcept
{
    // The timing and filters are derived again only when new settings were actually taken over.
    if (settings.adoptInto (active, seenVersion))
    {
        deriveTiming();
        deriveFilters();
    }
}

// One-pole smoothing coefficient 1 − exp(−1/N), where N is the time constant in samples, floored
// at 1. At 48000 Hz a 10 ms attack gives N = 480 and a coefficient of about 0.00208. A zero time
// gives N = 1 and about 0.632. The hold length is truncated to whole samples, so 50 ms at 48000 Hz
// is 2400.
void NoiseGate::deriveTiming() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const float sr = static_cast<float> (sampleRate);
    attackCoefficient = 1.0f - std::exp (-1.0f / std::max (1.0f, sr * active.attackMs / 1000.0f));
    releaseCoefficient = 1.0f - std::exp (-1.0f / std::max (1.0f, sr * active.releaseMs / 1000.0f));
    holdLength = static_cast<int> (static_cast<double> (active.holdMs) * sampleRate / 1000.0);
}

// Caches the linear level for threshold + 0.01 dB, nudged up by a millionth. For −40 dB this is
// about 0.0100115. The threshold is stored so that process derives the level again only when the
// threshold changes.
void NoiseGate::deriveOpenDetectorLevel (float thresholdDb) noexcept
{
    // A hundred times the fast decibels' error above the threshold, rounded up.
    openDetectorLevel = static_cast<float> (std::pow (10.0, (static_cast<double> (thresholdDb) + 0.01) / 20.0)) * 1.000001f;
    openDetectorThreshold = thresholdDb;
}

void NoiseGate::deriveFilters() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const float nyquist = static_cast<float> (sampleRate / 2.0);

    // The high-pass is kept at 20 Hz or more and 100 Hz below Nyquist. The low-pass is kept at
    // least 100 Hz above the high-pass, so a low-pass of 50 with a high-pass of 80 becomes 180,
    // and it is otherwise capped 1 Hz below Nyquist.
    float hp = active.sidechainHighPassHz < 20.0f ? 20.0f : std::min (active.sidechainHighPassHz, nyquist - 100.0f);
    float lp = active.sidechainLowPassHz < hp + 100.0f ? hp + 100.0f : std::min (active.sidechainLowPassHz, nyquist - 1.0f);

    // Never design at or above Nyquist, whatever the settings and the sample rate.
    hp = dynamicsdsp::designFrequency (hp, sampleRate);
    lp = dynamicsdsp::designFrequency (lp, sampleRate);

    // Records the limited frequencies that were actually designed, which may differ from the
    // settings.
    highPassInUse = hp;
    lowPassInUse = lp;

    using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;
    assignNormalised (highPass, Coefficients::makeHighPass (sampleRate, hp, butterworthQ));
    assignNormalised (lowPass, Coefficients::makeLowPass (sampleRate, lp, butterworthQ));
}

void NoiseGate::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Does nothing until prepared, or when there is no audio.
    if (! prepared || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // Settings are taken over first, so a pending reset clears state that already matches the new
    // filters.
    adoptSettings();

    if (dynamicsdsp::takeRequest (resetPending))
        clearState();

    // A disabled gate leaves the audio untouched.
    if (! active.enabled)
    {
        restMeter();
        return;
    }

    // The peak covers every channel, including those beyond the two that are gated.
    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, dynamicsdsp::peakOf (channels[ch], numSamples));

    // While the learner claims the block, the audio passes ungated and the meter rests.
    if (learner.handleBlock (channels, numChannels, numSamples, dynamicsdsp::levelDb (peak)))
    {
        restMeter();
        return;
    }

    if (active.autoThreshold)
    {
        const float reference = referenceGainDb.load();

        // A non-finite reference (a damaged preset) leaves the threshold where it was.
        if (std::isfinite (reference))
        {
            // The threshold follows the reference. It is written into active at once, and into the
            // latest settings only if those still have auto on, so a user who has just switched to
            // a manual threshold keeps it.
            const float threshold = automaticThresholdFor (reference);
            active.thresholdDb = threshold;
            settings.tryAccess ([threshold] (NoiseGateSettings& latest)
                                {
                                    if (latest.autoThreshold)
                                        latest.thresholdDb = threshold;
                                });
        }
    }

    const float threshold = active.thresholdDb;

    // Both derived sets are cached against the values they were made from and rebuilt only when
    // those values change.
    if (threshold != openDetectorThreshold)
        deriveOpenDetectorLevel (threshold);

    // Ratio 4 gives a slope of 0.75, so a level 20 dB below the threshold is turned down by 15 dB
    // unless the range stops it sooner. Ratio 1 gives slope 0, which is no gating at all.
    const float slope = 1.0f - 1.0f / active.ratio;
    const float range = active.rangeDb;

    if (threshold != gainsThreshold || slope != gainsSlope || range != gainsRange)
        deriveGateGains (threshold, slope, range);

    // Only the first two channels are gated. Any further channels pass through unchanged.
    const int gatedChannels = std::min (numChannels, 2);
    float smallestGain = 1.0f;

    // Stretches of stretchLength keep the working buffer a fixed size on the stack. The last
    // stretch may be shorter.
    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const int n = std::min (stretchLength, numSamples - start);
        // Aligned for the SSE aligned loads and stores in targetGains. It holds the filtered
        // side-chain first, and then the target gains written over it in place.
        alignas (16) float target[2][stretchLength];

        filterSidechain (channels, gatedChannels, start, n, target);

        for (int ch = 0; ch < gatedChannels; ++ch)
            targetGains (target[ch], n, threshold, slope, range, openGateTarget);

        const float smallest = gatedChannels == 2 ? gateStretch<2> (channels, start, n, target, gateFloorGain)
                                                  : gateStretch<1> (channels, start, n, target, gateFloorGain);
        // The block's smallest applied gain feeds the gain-reduction meter.
        smallestGain = std::min (smallestGain, smallest);
    }

    // Digital silence has nothing the gate could take away: its meter rests (a stopped host that
    // keeps sending silent blocks would otherwise show a closed gate for ever).
    if (dynamicsdsp::levelDb (peak) <= dynamicsdsp::levelDb (0.0f))
        restMeter();
    else
        gainReductionDb.store (std::max (0.0f, -dynamicsdsp::levelDb (smallestGain)), std::memory_order_release);
}

// The floor is the range as a linear gain. The open target uses targetFor's expression at a level
// equal to the threshold, which is the gain any level at or above it receives.
void NoiseGate::deriveGateGains (float threshold, float slope, float range) noexcept
{
    gateFloorGain = dynamicsdsp::gainFromDb (range);
    openGateTarget = dynamicsdsp::gainFromDb (std::max (range, std::min (0.0f, threshold - threshold) * slope));
    gainsThreshold = threshold;
    gainsSlope = slope;
    gainsRange = range;
}

// Per sample, the target is the decibels below the threshold times the slope, kept between the
// range and 0 dB. With threshold −40, slope 0.5 and range −30, a level of −60 gives −10 dB (about
// 0.316). A level of −120 gives −40, which is held at −30 (about 0.0316).
void NoiseGate::targetGains (float* detector, int n, float threshold, float slope, float range, float openTarget) const noexcept
{
    auto targetFor = [=] (float level) noexcept
    {
        return dynamicsdsp::gainFromDb (std::max (range, std::min (0.0f, level - threshold) * slope));
    };

    // Shared with the scalar loop, which finishes the samples the four-wide loop leaves over.
    int i = 0;

   #if VELTRANE_DYNAMICS_SSE2
    using namespace dynamicsdsp::sse;

    // A detector this far above the threshold (the fast decibels are within 1e-4 dB) is at or
    // above it in the exact maths too, where the target is the open gain: four samples of an
    // open gate skip the logarithm and the exponential.
    const auto openAbove = _mm_set1_ps (openDetectorLevel);
    const auto openTargets = _mm_set1_ps (openTarget);
    // Clearing the sign bit gives each sample's magnitude.
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto thresholdV = _mm_set1_ps (threshold), slopeV = _mm_set1_ps (slope), rangeV = _mm_set1_ps (range);

    for (; i + 4 <= n; i += 4)
    {
        const auto magnitude = _mm_and_ps (_mm_load_ps (detector + i), absMask);

        // All four lanes at or above the cached level take the open target directly.
        if (_mm_movemask_ps (_mm_cmpge_ps (magnitude, openAbove)) == 0xf)
        {
            _mm_store_ps (detector + i, openTargets);
            continue;
        }

        // std::min (0, d) and std::max (range, e) as minps and maxps with the operands in the
        // order that gives the same result.
        const auto below = _mm_min_ps (_mm_sub_ps (dynamicsdsp::sse::levelDb (magnitude), thresholdV), _mm_setzero_ps());
        const auto expansion = _mm_max_ps (_mm_mul_ps (below, slopeV), rangeV);
        _mm_store_ps (detector + i, dynamicsdsp::sse::gainFromDb (expansion));
    }
   #endif

    // Handles the remainder of fewer than four samples in SSE builds, and every sample otherwise.
    for (; i < n; ++i)
        detector[i] = targetFor (dynamicsdsp::levelDb (std::abs (detector[i])));
}

void NoiseGate::filterSidechain (float* const* channels, int numGated, int start, int n,
                                 float (*detector)[stretchLength]) noexcept
{
    const float* left = channels[0] + start;
    const float* right = numGated > 1 ? channels[1] + start : nullptr;

    // With the filters off, the detector is the raw signal.
    if (! active.sidechainFilterEnabled)
    {
        std::copy (left, left + n, detector[0]);

        if (right != nullptr)
            std::copy (right, right + n, detector[1]);

        return;
    }

   #if VELTRANE_DYNAMICS_SSE2
    // The high-pass then the low-pass, both channels at once.
    const auto kept = std::array<float, 4> { highPass.s1[1], highPass.s2[1], lowPass.s1[1], lowPass.s2[1] };

    const auto hb0 = _mm_set1_ps (highPass.b0), hb1 = _mm_set1_ps (highPass.b1), hb2 = _mm_set1_ps (highPass.b2);
    const auto ha1 = _mm_set1_ps (highPass.a1), ha2 = _mm_set1_ps (highPass.a2);
    const auto lb0 = _mm_set1_ps (lowPass.b0), lb1 = _mm_set1_ps (lowPass.b1), lb2 = _mm_set1_ps (lowPass.b2);
    const auto la1 = _mm_set1_ps (lowPass.a1), la2 = _mm_set1_ps (lowPass.a2);
    // Transposed direct form II, with lane 0 for the first channel and lane 1 for the second.
    // Lanes 2 and 3 are fed zeros and their output is not used.
    auto h1 = _mm_load_ps (highPass.s1.data()), h2 = _mm_load_ps (highPass.s2.data());
    auto l1 = _mm_load_ps (lowPass.s1.data()), l2 = _mm_load_ps (lowPass.s2.data());

    for (int i = 0; i < n; ++i)
    {
        const auto x = _mm_setr_ps (left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f);

        const auto y = _mm_add_ps (_mm_mul_ps (hb0, x), h1);
        h1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (hb1, x), _mm_mul_ps (ha1, y)), h2);
        h2 = _mm_sub_ps (_mm_mul_ps (hb2, x), _mm_mul_ps (ha2, y));

        const auto z = _mm_add_ps (_mm_mul_ps (lb0, y), l1);
        l1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (lb1, y), _mm_mul_ps (la1, z)), l2);
        l2 = _mm_sub_ps (_mm_mul_ps (lb2, y), _mm_mul_ps (la2, z));

        alignas (16) float out[4];
        _mm_store_ps (out, z);
        detector[0][i] = out[0];
        detector[1][i] = out[1];
    }

    _mm_store_ps (highPass.s1.data(), h1);
    _mm_store_ps (highPass.s2.data(), h2);
    _mm_store_ps (lowPass.s1.data(), l1);
    _mm_store_ps (lowPass.s2.data(), l2);

    if (right == nullptr)
    {
        highPass.s1[1] = kept[0];
        highPass.s2[1] = kept[1];
        lowPass.s1[1] = kept[2];
        lowPass.s2[1] = kept[3];
    }
   #else
    // The same transposed direct form II recursion, run one channel at a time with its own state
    // index.
    auto run = [] (Section& f, int c, float x) noexcept
    {
        const float y = f.b0 * x + f.s1[c];
        f.s1[c] = f.b1 * x - f.a1 * y + f.s2[c];
        f.s2[c] = f.b2 * x - f.a2 * y;
        return y;
    };

    for (int c = 0; c < numGated; ++c)
        for (int i = 0; i < n; ++i)
            detector[c][i] = run (lowPass, c, run (highPass, c, (c == 0 ? left : right)[i]));
   #endif
}

// The channel count is a template parameter, so the per-channel arrays have a fixed size.
template <int numGated>
float NoiseGate::gateStretch (float* const* channels, int start, int n, const float (*target)[stretchLength],
                              float floorGain) noexcept
{
    // Both channels' recursions in one loop, so that each fills the other's latency.
    float h[numGated], smallest[numGated];
    int hold[numGated];
    float* samples[numGated];

    for (int c = 0; c < numGated; ++c)
    {
        h[c] = channelGain[static_cast<size_t> (c)];
        hold[c] = holdCounter[static_cast<size_t> (c)];
        smallest[c] = 1.0f;
        samples[c] = channels[c] + start;
    }

    const float attack = attackCoefficient, release = releaseCoefficient;
    const int holdFor = holdLength;

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < numGated; ++c)
        {
            const float t = target[c][i];
            // A rising target attacks and restarts the hold. A falling one first freezes the gain
            // for holdLength samples and then releases. The counter stays at holdLength during the
            // release until the next opening.
            const bool opening = t > h[c];
            const bool holding = ! opening && hold[c] < holdFor;
            const float attacked = h[c] + (t - h[c]) * attack;
            const float released = h[c] + (t - h[c]) * release;
            float g = opening ? attacked : (holding ? h[c] : released);
            hold[c] = opening ? 0 : (holding ? hold[c] + 1 : hold[c]);

            // Keeps the applied gain between the range floor and unity.
            g = g < floorGain ? floorGain : std::min (1.0f, g);
            smallest[c] = std::min (smallest[c], g);
            h[c] = g;
            samples[c][i] *= g;
        }
    }

    float smallestOfAll = 1.0f;

    for (int c = 0; c < numGated; ++c)
    {
        // The recursions' end state carries over into the next stretch and the next block.
        channelGain[static_cast<size_t> (c)] = h[c];
        holdCounter[static_cast<size_t> (c)] = hold[c];
        smallestOfAll = std::min (smallestOfAll, smallest[c]);
    }

    return smallestOfAll;
}

void NoiseGate::setEnabled (bool shouldBeEnabled)
{
    // Every setter only changes the shared settings. The audio thread takes them over in
    // adoptSettings at the start of its next block.
    settings.modify ([=] (NoiseGateSettings& s) { s.enabled = shouldBeEnabled; });
}

void NoiseGate::setThreshold (float thresholdDb)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.thresholdDb = clampFinite (thresholdDb, minThresholdDb, maxThresholdDb, s.thresholdDb); });
}

void NoiseGate::setRatio (float ratio)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.ratio = clampFinite (ratio, minRatio, maxRatio, s.ratio); });
}

void NoiseGate::setRange (float rangeDb)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.rangeDb = clampFinite (rangeDb, minRangeDb, maxRangeDb, s.rangeDb); });
}

void NoiseGate::setAttack (float attackMs)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.attackMs = clampFinite (attackMs, minAttackMs, maxAttackMs, s.attackMs); });
}

void NoiseGate::setHold (float holdMs)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.holdMs = clampFinite (holdMs, minHoldMs, maxHoldMs, s.holdMs); });
}

void NoiseGate::setRelease (float releaseMs)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.releaseMs = clampFinite (releaseMs, minReleaseMs, maxReleaseMs, s.releaseMs); });
}

void NoiseGate::setSidechainHighPass (float hz)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.sidechainHighPassHz = clampFinite (hz, minHighPassHz, maxHighPassHz, s.sidechainHighPassHz); });
}

void NoiseGate::setSidechainLowPass (float hz)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.sidechainLowPassHz = clampFinite (hz, minLowPassHz, maxLowPassHz, s.sidechainLowPassHz); });
}

void NoiseGate::setSidechainFilterEnabled (bool shouldFilter)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.sidechainFilterEnabled = shouldFilter; });
}

void NoiseGate::setAutoThreshold (bool shouldFollowReference)
{
    settings.modify ([=] (NoiseGateSettings& s) { s.autoThreshold = shouldFollowReference; });
}

void NoiseGate::leaveAutoThreshold (float thresholdDb)
{
    // Switching auto off and setting the threshold happen in one modification, so the two change
    // together.
    settings.modify ([=] (NoiseGateSettings& s)
                     {
                         s.autoThreshold = false;
                         s.thresholdDb = clampFinite (thresholdDb, minThresholdDb, maxThresholdDb, s.thresholdDb);
                     });
}

float NoiseGate::automaticThresholdFor (float referenceGainDb) noexcept
{
    // The reference plus a fixed offset, held between the lowest and highest automatic thresholds.
    return std::clamp (referenceGainDb + autoThresholdOffsetDb, autoThresholdLowestDb, autoThresholdHighestDb);
}

float NoiseGate::getAutomaticThreshold() const
{
    const float reference = referenceGainDb.load();
    // A non-finite reference reports the stored threshold, just as process leaves it unchanged.
    return std::isfinite (reference) ? automaticThresholdFor (reference) : settings.read().thresholdDb;
}

void NoiseGate::setParameters (const NoiseGateSettings& newSettings)
{
    // Unlike the setters, a rejected field falls back to the default, not to the current value.
    // The side-chain frequencies are only replaced when non-finite, and deriveFilters limits them
    // later.
    const NoiseGateSettings defaults;
    NoiseGateSettings checked = newSettings;
    checked.thresholdDb = clampFinite (newSettings.thresholdDb, minThresholdDb, maxThresholdDb, defaults.thresholdDb);
    checked.rangeDb = clampFinite (newSettings.rangeDb, lowestRangeDb, maxRangeDb, defaults.rangeDb);
    checked.ratio = clampFinite (newSettings.ratio, minRatio, maxRatio, defaults.ratio);
    checked.attackMs = clampFinite (newSettings.attackMs, minAttackMs, maxAttackMs, defaults.attackMs);
    checked.holdMs = clampFinite (newSettings.holdMs, minHoldMs, maxHoldMs, defaults.holdMs);
    checked.releaseMs = clampFinite (newSettings.releaseMs, minReleaseMs, maxReleaseMs, defaults.releaseMs);
    checked.sidechainHighPassHz = dynamicsdsp::finiteOr (newSettings.sidechainHighPassHz, defaults.sidechainHighPassHz);
    checked.sidechainLowPassHz = dynamicsdsp::finiteOr (newSettings.sidechainLowPassHz, defaults.sidechainLowPassHz);

    settings.modify ([&checked] (NoiseGateSettings& s)
                     {
                         // The reference gain is kept from the current settings rather than taken
                         // from the new ones.
                         const float reference = s.referenceGainDb;
                         s = checked;
                         s.referenceGainDb = reference;
                     });
}

NoiseGateSettings NoiseGate::getParameters() const
{
    auto s = settings.read();
    // Reports the reference held in the atomic rather than the one stored in the settings.
    s.referenceGainDb = referenceGainDb.load();
    return s;
}

void NoiseGate::updateTiming()
{
    // Only touches the settings. The derivations themselves run on the audio thread, in
    // adoptSettings.
    settings.touch();
}

void NoiseGate::updateFilters()
{
    settings.touch();
}
