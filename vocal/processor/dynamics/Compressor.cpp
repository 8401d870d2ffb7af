// Compressor: settings hand-over, static knee curve, envelope and make-up.
#include "vocal/processor/dynamics/Compressor.h"

#include "vocal/processor/dynamics/DecibelStretch.h"

#include <algorithm>
#include <cmath>

using dynamicsdsp::clampFinite;

// An unusable rate sets prepared to false and returns before anything else changes, so process
// does nothing until a later prepare succeeds. Otherwise the new rate is stored, the shared record
// is adopted at once, the coefficients and gains are derived from it, and the envelope and meter
// start at zero.
void Compressor::prepare (double newSampleRate)
{
    if (! dynamicsdsp::isUsableSampleRate (newSampleRate))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    settings.adoptNow (active, seenVersion);
    deriveCoefficients();
    deriveGains();
    envelopeDb = 0.0f;
    meterDb.store (0.0f);
    // The envelope was zeroed just above, so a reset requested before this call has nothing left
    // to do and is dropped.
    resetPending.store (false);
    prepared = true;
}

// Only raises a flag: the audio thread zeroes envelopeDb at the start of its next process call, so
// this never writes the envelope while a block is using it. The meter shows 0 at once.
void Compressor::reset() noexcept
{
    resetPending.store (true);
    meterDb.store (0.0f);
}

// Coefficients and gains are derived again only when adoptInto reports that a new record was
// taken, so blocks without a change skip the exp and dB conversions.
void Compressor::adoptSettings() noexcept
{
    if (settings.adoptInto (active, seenVersion))
    {
        deriveCoefficients();
        deriveGains();
    }
}

// The input and make-up gains follow from the settings alone: worked out when they change, not
// every block.
void Compressor::deriveGains() noexcept
{
    // Input gain within 0.01 dB of zero counts as none: the factor stays 1 and process skips the
    // multiply pass.
    useInputGain = std::abs (active.inputGainDb) > 0.01f;
    inputGainFactor = useInputGain ? dynamicsdsp::gainFromDb (active.inputGainDb) : 1.0f;

    const float makeup = makeupFor (active);
    useMakeup = std::abs (makeup) > 0.01f;
    makeupFactor = useMakeup ? dynamicsdsp::gainFromDb (makeup) : 1.0f;
}

// One-pole coefficients exp(-1 / time in samples), with the time held to at least one sample. At
// 48 kHz an attack of 39 ms is 1872 samples, giving about 0.99947; a release of 179 ms is 8592
// samples, giving about 0.99988.
void Compressor::deriveCoefficients() noexcept
{
    // With no usable rate the previous coefficients stay.
    if (sampleRate <= 0.0)
        return;

    const float sr = static_cast<float> (sampleRate);
    attackCoefficient = std::exp (-1.0f / std::max (1.0f, sr * active.attackMs / 1000.0f));
    releaseCoefficient = std::exp (-1.0f / std::max (1.0f, sr * active.releaseMs / 1000.0f));
}

// Static curve in dB. A ratio below 1 counts as 1, so the slope is 0 and nothing is reduced.
// Threshold -15 dB and ratio 2.5 give a slope of 0.6, and a level of -5 dB gives 10 * 0.6 = 6 dB.
// With a 6 dB knee the quadratic runs from -18 to -12 dB; at -13 dB over is 5, giving 25 * 0.6 /
// 12 = 1.25 dB. At the knee's upper edge the quadratic equals the straight line.
float Compressor::computeGainReduction (float levelDb, float thresholdDb, float ratio, float kneeDb) noexcept
{
    const float slope = 1.0f - 1.0f / std::max (1.0f, ratio);

    if (kneeDb <= 0.0f)
        return levelDb > thresholdDb ? (levelDb - thresholdDb) * slope : 0.0f;

    if (levelDb <= thresholdDb - kneeDb / 2.0f)
        return 0.0f;

    if (levelDb >= thresholdDb + kneeDb / 2.0f)
        return (levelDb - thresholdDb) * slope;

    const float over = levelDb - thresholdDb + kneeDb / 2.0f;
    return over * over * slope / (2.0f * kneeDb);
}

// Reads the shared record, so the result already follows setter calls that the audio thread has
// not yet adopted.
float Compressor::computeGainReduction (float levelDb) const
{
    const auto s = settings.read();
    return computeGainReduction (levelDb, s.thresholdDb, s.ratio, s.kneeDb);
}

// Auto make-up adds slope * (minus the threshold) * 0.3, and a threshold at or above 0 dB adds
// nothing. Threshold -15 dB and ratio 2.5 add 0.6 * 15 * 0.3 = 2.7 dB to makeupGainDb. The sum is
// then held within -24 .. 24 dB.
float Compressor::makeupFor (const CompressorSettings& s) noexcept
{
    float m = s.makeupGainDb;

    if (s.autoMakeup)
    {
        const float slope = 1.0f - 1.0f / std::max (1.0f, s.ratio);
        m += std::max (0.0f, slope) * std::max (0.0f, -s.thresholdDb) * 0.5f * 0.6f;
    }

    return std::clamp (m, -24.0f, 24.0f);
}

// A block runs in this order: adopt any new settings, take a pending reset, return untouched with
// the meter at rest if disabled, apply the input gain, then detect, follow and apply over
// stretches of up to 64 samples.
void Compressor::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    adoptSettings();

    if (dynamicsdsp::takeRequest (resetPending))
        envelopeDb = 0.0f;

    if (! active.enabled)
    {
        restMeter();
        return;
    }

    // The input gain is written into the channels themselves, so it raises both the detected level
    // and the output.
    if (useInputGain)
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (channels[ch], inputGainFactor, numSamples);

    float outputPeak = 0.0f;

    // A block of 150 samples is done as 64, 64 and 22. The one aligned buffer holds the static
    // reduction, then the envelope, then the linear gains.
    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const int n = std::min (stretchLength, numSamples - start);
        alignas (16) float curve[stretchLength];

        detectStretch (channels, numChannels, start, n, curve);
        followStretch (curve, n);
        outputPeak = std::max (outputPeak, applyStretch (channels, numChannels, start, n, curve, useMakeup, makeupFactor));
    }

    // The meter shows the envelope at the block's end, not its deepest point within the block.
    meterDb.store (envelopeDb, std::memory_order_release);
    outputPeakDb.store (dynamicsdsp::levelDb (outputPeak), std::memory_order_release);
}

// Each sample's level is the largest magnitude across all channels, in dB and floored at -60, so
// silence reads as -60 dB. The SSE2 loop handles groups of four; the scalar loop handles what is
// left, or every sample without SSE2.
void Compressor::detectStretch (const float* const* channels, int numChannels, int start, int n, float* reduction) const noexcept
{
    const float threshold = active.thresholdDb;
    const float ratio = active.ratio;
    const float knee = active.kneeDb;
    int i = 0;

   #if VELTRANE_DYNAMICS_SSE2
    using namespace dynamicsdsp::sse;
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto floorDb = _mm_set1_ps (detectorFloorDb);
    const auto thresholdV = _mm_set1_ps (threshold);
    const auto slope = _mm_set1_ps (1.0f - 1.0f / std::max (1.0f, ratio));
    const auto halfKnee = _mm_set1_ps (knee / 2.0f);
    const auto belowKnee = _mm_set1_ps (threshold - knee / 2.0f);
    const auto aboveKnee = _mm_set1_ps (threshold + knee / 2.0f);
    const auto twiceKnee = _mm_set1_ps (2.0f * knee);

    for (; i + 4 <= n; i += 4)
    {
        // maxps keeps the running peak when a sample is NaN, as std::max does.
        auto peak = _mm_setzero_ps();

        for (int ch = 0; ch < numChannels; ++ch)
            peak = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (channels[ch] + start + i), absMask), peak);

        const auto level = _mm_max_ps (dynamicsdsp::sse::levelDb (peak), floorDb);
        const auto over = _mm_sub_ps (level, thresholdV);
        const auto linear = _mm_mul_ps (over, slope);
        __m128 r;

        // Hard knee: the comparison mask keeps the straight-line reduction only where the level is
        // above the threshold, as in the scalar curve.
        if (knee <= 0.0f)
        {
            r = _mm_and_ps (_mm_cmpgt_ps (level, thresholdV), linear);
        }
        else
        {
            const auto inKnee = _mm_add_ps (over, halfKnee);
            const auto curved = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (inKnee, inKnee), slope), twiceKnee);
            // Straight line at or above the knee's upper edge, quadratic inside, and zero at or
            // below the lower edge: the same three regions as the scalar curve.
            r = select (_mm_cmpge_ps (level, aboveKnee), linear, curved);
            r = _mm_andnot_ps (_mm_cmple_ps (level, belowKnee), r);
        }

        // An aligned store: curve is alignas(16) and i moves in steps of 4.
        _mm_store_ps (reduction + i, clamp (r, _mm_setzero_ps(), _mm_set1_ps (maxReductionDb)));
    }
   #endif

    for (; i < n; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (channels[ch][start + i]));

        const float level = std::max (dynamicsdsp::levelDb (peak), detectorFloorDb);
        reduction[i] = std::clamp (computeGainReduction (level, threshold, ratio, knee), 0.0f, maxReductionDb);
    }
}

// The envelope is smoothed in dB. The attack coefficient is used while the reduction is above the
// envelope, the release otherwise, and envelopeDb carries across stretches and blocks. With attack
// 0.9995, an envelope at 0 and a reduction of 6 dB, one sample moves it to 0.003 dB.
void Compressor::followStretch (float* curve, int n) noexcept
{
    const float attack = attackCoefficient, release = releaseCoefficient;
    const float attackWeight = 1.0f - attack, releaseWeight = 1.0f - release;
    float envelope = envelopeDb;

    // The one recursion: the static curve's reduction in, the envelope (dB) out, in place. The
    // weights 1 - k are taken once per stretch, which keeps a subtraction off the path from one
    // sample's envelope to the next.
    for (int i = 0; i < n; ++i)
    {
        const float reduction = curve[i];
        const float attacked = attackWeight * reduction + attack * envelope;
        const float released = releaseWeight * reduction + release * envelope;
        envelope = reduction > envelope ? attacked : released;

        // A non-finite or negative value restarts the envelope at 0, so one bad sample cannot
        // carry into later samples or blocks.
        if (! std::isfinite (envelope) || envelope < 0.0f)
            envelope = 0.0f;

        envelope = std::min (envelope, maxReductionDb);
        curve[i] = envelope;
    }

    envelopeDb = envelope;
}

// Turns the envelope into linear gains in the same buffer, then multiplies every channel by them
// and by the make-up. A non-finite result is written as 0. Returns the largest output magnitude
// over all channels in this stretch.
float Compressor::applyStretch (float* const* channels, int numChannels, int start, int n, float* envelope,
                                bool applyMakeup, float makeupGain) const noexcept
{
    float* gain = envelope;

    for (int i = 0; i < n; ++i)
        gain[i] = -envelope[i];

    dynamicsdsp::fastGainsFromDecibels (gain, gain, n);

    // 0.001 is -60 dB, the same as maxReductionDb, and the upper bound of 1 keeps compression from
    // boosting. A 6 dB envelope gives a gain of about 0.5.
    for (int i = 0; i < n; ++i)
        gain[i] = std::clamp (gain[i], 0.001f, 1.0f);

    float peak = 0.0f;

    // Make-up can still overflow a near-full-range float: such a sample is written as 0 too.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* samples = channels[ch] + start;
        int i = 0;

       #if VELTRANE_DYNAMICS_SSE2
        using namespace dynamicsdsp::sse;
        const auto makeupV = _mm_set1_ps (makeupGain);

        for (; i + 4 <= n; i += 4)
        {
            // The gains are in the aligned buffer, but the channel pointers need not be aligned,
            // hence the unaligned load and store for the samples.
            auto y = finiteOrZero (_mm_mul_ps (_mm_loadu_ps (samples + i), _mm_load_ps (gain + i)));

            if (applyMakeup)
                y = finiteOrZero (_mm_mul_ps (y, makeupV));

            _mm_storeu_ps (samples + i, y);
        }
       #endif

        for (; i < n; ++i)
        {
            float y = samples[i] * gain[i];
            y = std::isfinite (y) ? y : 0.0f;

            if (applyMakeup)
            {
                y *= makeupGain;
                y = std::isfinite (y) ? y : 0.0f;
            }

            samples[i] = y;
        }

        peak = std::max (peak, dynamicsdsp::peakOf (samples, n));
    }

    return peak;
}

void Compressor::setThreshold (float thresholdDb)
{
    settings.modify ([=] (CompressorSettings& s) { s.thresholdDb = dynamicsdsp::finiteOr (thresholdDb, s.thresholdDb); });
}

// A non-finite value keeps the current one; a finite value is held to the range (the same holds
// for attack, release, input gain and make-up).
void Compressor::setRatio (float ratio)
{
    settings.modify ([=] (CompressorSettings& s) { s.ratio = clampFinite (ratio, minRatio, maxRatio, s.ratio); });
}

void Compressor::setAttack (float attackMs)
{
    settings.modify ([=] (CompressorSettings& s) { s.attackMs = clampFinite (attackMs, minAttackMs, maxAttackMs, s.attackMs); });
}

void Compressor::setRelease (float releaseMs)
{
    settings.modify ([=] (CompressorSettings& s) { s.releaseMs = clampFinite (releaseMs, minReleaseMs, maxReleaseMs, s.releaseMs); });
}

void Compressor::setInputGain (float gainDb)
{
    settings.modify ([=] (CompressorSettings& s) { s.inputGainDb = clampFinite (gainDb, minInputGainDb, maxInputGainDb, s.inputGainDb); });
}

void Compressor::setMakeupGain (float gainDb)
{
    settings.modify ([=] (CompressorSettings& s) { s.makeupGainDb = clampFinite (gainDb, minMakeupGainDb, maxMakeupGainDb, s.makeupGainDb); });
}

// The knee is not limited. A knee at or below 0 takes the hard-knee branch in both the scalar and
// the SSE2 curve.
void Compressor::setKnee (float kneeDb)
{
    settings.modify ([=] (CompressorSettings& s) { s.kneeDb = dynamicsdsp::finiteOr (kneeDb, s.kneeDb); });
}

void Compressor::setAutoMakeup (bool shouldAutoMakeup)
{
    settings.modify ([=] (CompressorSettings& s) { s.autoMakeup = shouldAutoMakeup; });
}

void Compressor::setEnabled (bool shouldBeEnabled)
{
    settings.modify ([=] (CompressorSettings& s) { s.enabled = shouldBeEnabled; });
}

// A non-finite field takes the default-constructed record's value, not the current one. Finite
// values are stored without the setters' range limits; the curve still treats a ratio below 1 as
// 1.
void Compressor::setSettings (const CompressorSettings& newSettings)
{
    const CompressorSettings defaults;
    CompressorSettings checked = newSettings;
    checked.thresholdDb = dynamicsdsp::finiteOr (newSettings.thresholdDb, defaults.thresholdDb);
    checked.ratio = dynamicsdsp::finiteOr (newSettings.ratio, defaults.ratio);
    checked.attackMs = dynamicsdsp::finiteOr (newSettings.attackMs, defaults.attackMs);
    checked.releaseMs = dynamicsdsp::finiteOr (newSettings.releaseMs, defaults.releaseMs);
    checked.kneeDb = dynamicsdsp::finiteOr (newSettings.kneeDb, defaults.kneeDb);
    checked.inputGainDb = dynamicsdsp::finiteOr (newSettings.inputGainDb, defaults.inputGainDb);
    checked.makeupGainDb = dynamicsdsp::finiteOr (newSettings.makeupGainDb, defaults.makeupGainDb);

    // The whole record is replaced in one modify, so the audio thread adopts every field from the
    // same call together.
    settings.modify ([&checked] (CompressorSettings& s) { s = checked; });
}

CompressorSettings Compressor::getSettings() const
{
    return settings.read();
}

// Nothing is computed here: the coefficients are derived again on the audio thread when the next
// block adopts the touched record.
void Compressor::updateTimeConstants()
{
    settings.touch();
}
