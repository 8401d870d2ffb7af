// The limiter's signal path; see LimiterEngine.h.
#include "LimiterEngine.h"
#include "SaturationShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr int chunkFrames = 256;

float flushDenormal (float x) noexcept
{
    return std::abs (x) < std::numeric_limits<float>::min() ? 0.0f : x;
}

float linearToDecibels (float linear) noexcept
{
    return 20.0f * std::log10 (std::max (1.0e-10f, linear));
}

float decibelsToLinear (float dB) noexcept
{
    return std::pow (10.0f, dB * 0.05f);
}

// One channel's input over a chunk, in one pass: non-finite samples become silence (they would
// otherwise pin the envelope at infinity, where the target gain falls back to 1 and limiting
// stops for good), the input peak is measured, Hot Mode's curve is applied where it is on, and
// the frame peaks (the larger magnitude of the channels) are brought up to date. Returns the
// input peak.
template <bool saturating>
float prepareInput (float* x, int count, const SaturationCurve& curve, float* framePeaks, bool firstChannel) noexcept
{
    int i = 0;
    float peak = 0.0f;

#if defined(__SSE2__)
    const auto signBit = _mm_set1_ps (-0.0f);
    const auto largest = _mm_set1_ps (std::numeric_limits<float>::max());
    auto peak4 = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4)
    {
        auto v = _mm_loadu_ps (x + i);
        const auto magnitude = _mm_andnot_ps (signBit, v);
        const auto finite = _mm_cmple_ps (magnitude, largest);
        v = _mm_and_ps (v, finite);
        peak4 = _mm_max_ps (peak4, _mm_and_ps (magnitude, finite));

        if constexpr (saturating)
            v = curve.applyPacked (v);
        _mm_storeu_ps (x + i, v);

        const auto framePeak = _mm_andnot_ps (signBit, v);
        _mm_storeu_ps (framePeaks + i, firstChannel ? framePeak : _mm_max_ps (_mm_loadu_ps (framePeaks + i), framePeak));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peak4);
    peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif

    for (; i < count; ++i)
    {
        auto v = std::abs (x[i]) <= std::numeric_limits<float>::max() ? x[i] : 0.0f;
        peak = std::max (peak, std::abs (v));
        if constexpr (saturating)
            v = curve.apply (v);
        x[i] = v;
        framePeaks[i] = firstChannel ? std::abs (v) : std::max (framePeaks[i], std::abs (v));
    }
    return peak;
}

// out = the delayed samples times the gains, clipped at the ceiling, denormals flushed; returns
// the largest magnitude written. The clip's bounds are finite and the products never NaN.
float applyGainAndClip (const float* delayed, const float* gains, float* out, int count, float ceilingLinear) noexcept
{
    const auto m = std::max (1.0e-10f, ceilingLinear);
    int i = 0;
    float peak = 0.0f;

#if defined(__SSE2__)
    const auto signBit = _mm_set1_ps (-0.0f);
    const auto high = _mm_set1_ps (m);
    const auto low = _mm_set1_ps (-m);
    const auto smallest = _mm_set1_ps (std::numeric_limits<float>::min());
    auto peak4 = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4)
    {
        const auto product = _mm_mul_ps (_mm_loadu_ps (delayed + i), _mm_loadu_ps (gains + i));
        const auto clipped = _mm_min_ps (_mm_max_ps (product, low), high);
        const auto magnitude = _mm_andnot_ps (signBit, clipped);
        const auto normal = _mm_cmpnlt_ps (magnitude, smallest);
        _mm_storeu_ps (out + i, _mm_and_ps (clipped, normal));
        peak4 = _mm_max_ps (peak4, _mm_and_ps (magnitude, normal));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peak4);
    peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif

    for (; i < count; ++i)
    {
        out[i] = flushDenormal (std::clamp (delayed[i] * gains[i], -m, m));
        peak = std::max (peak, std::abs (out[i]));
    }
    return peak;
}

// One channel's lookahead line over a chunk: delayed receives what the line gives back, the line
// keeps the chunk. Taken in stretches in which neither position wraps; within one, every slot
// read is written only after it was read, so all the reads can go first.
int runDelayLine (float* line, int length, int write, const float* x, float* delayed, int count) noexcept
{
    for (int done = 0; done < count;)
    {
        const auto read = write + 1 < length ? write + 1 : 0;
        const auto stretch = std::min (count - done, length - std::max (read, write));

        for (int j = 0; j < stretch; ++j)
            delayed[done + j] = line[read + j];
        for (int j = 0; j < stretch; ++j)
            line[write + j] = x[done + j];

        done += stretch;
        write = write + stretch < length ? write + stretch : 0;
    }
    return write;
}

// Stores value clamped to the range; a non-finite value would pass a plain clamp, so it is dropped.
void storeClamped (std::atomic<float>& target, float value, float low, float high) noexcept
{
    if (std::isfinite (value))
        target.store (std::clamp (value, low, high), std::memory_order_relaxed);
}
} // namespace

LimiterEngine::LimiterEngine() = default;

LimiterEngine::~LimiterEngine()
{
    prepared = false;
}

int LimiterEngine::delayBufferSizeFor (double rate) noexcept
{
    return std::max (512, (int) (rate * 10.0 / 1000.0));
}

int LimiterEngine::lookaheadSamplesFor (float ms, double rate, int bufferSize) noexcept
{
    const auto raw = (int) ((double) ms * rate / 1000.0);
    auto length = raw < 64 ? 64 : raw;
    if (bufferSize < raw)
        length = bufferSize;
    return length;
}

float LimiterEngine::ceilingToLinear (float dB) noexcept
{
    const auto exact = std::pow (10.0, (double) dB / 20.0);
    auto linear = (float) exact;
    if ((double) linear > exact)
        linear = std::nextafter (linear, 0.0f);
    return linear;
}

void LimiterEngine::prepare (double newSampleRate, int maxBlockSize)
{
    prepared = false;

    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0 || newSampleRate > maxSampleRate || maxBlockSize < 1)
        return;

    sampleRate = newSampleRate;
    numChannels = numLines;
    delayBufferSize = delayBufferSizeFor (sampleRate);
    lookaheadSamples.store (lookaheadSamplesFor (getLookaheadMs(), sampleRate, delayBufferSize), std::memory_order_relaxed);

    for (auto& line : delayLines)
        line.assign ((size_t) delayBufferSize, 0.0f);

    writeIndex = 0;
    gain = 1.0f;
    envelope = 0.0f;
    updateCoefficients();
    saturationCurve.build (std::clamp (getSaturation(), 0.0f, 1.0f));

    gainReductionDb.store (0.0f, std::memory_order_relaxed);
    inputLevelDb.store (-100.0f, std::memory_order_relaxed);
    outputLevelDb.store (-100.0f, std::memory_order_relaxed);
    prepared = true;
}

void LimiterEngine::reset()
{
    prepared = false;

    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    writeIndex = 0;
    gain = 1.0f;
    envelope = 0.0f;
    gainReductionDb.store (0.0f, std::memory_order_relaxed);
}

void LimiterEngine::setThreshold (float dB) noexcept    { storeClamped (thresholdDb, dB, -30.0f, 0.0f); }
void LimiterEngine::setCeiling (float dB) noexcept      { storeClamped (ceilingDb, dB, -30.0f, 0.0f); }
void LimiterEngine::setLookahead (float ms) noexcept    { storeClamped (lookaheadMs, ms, 0.1f, 10.0f); }
void LimiterEngine::setSaturation (float amount) noexcept { storeClamped (saturation, amount, 0.0f, 1.0f); }
void LimiterEngine::setHotMode (bool shouldBeOn) noexcept    { hotMode.store (shouldBeOn, std::memory_order_relaxed); }
void LimiterEngine::setAutoMakeup (bool shouldBeOn) noexcept { autoMakeup.store (shouldBeOn, std::memory_order_relaxed); }

void LimiterEngine::setRelease (float ms) noexcept
{
    if (! std::isfinite (ms))
        return;

    storeClamped (releaseMs, ms, 1.0f, 1000.0f);
    coefficientsDirty.store (true);
}

void LimiterEngine::updateCoefficients() noexcept
{
    // Cleared before the release is read, so a release set meanwhile marks the block after.
    coefficientsDirty.store (false);

    const auto fs = sampleRate > 0.0 ? (float) sampleRate : 44100.0f;
    const auto release = std::clamp (getReleaseMs(), 1.0f, 1000.0f);

    attackCoeff = std::exp (-1.0f / (fs * 0.00005f));
    releaseCoeff = std::exp (-1.0f / (release * 0.001f * fs));
    envelopeDecayCoeff = std::exp (-1.0f / (std::max (1.0f, release * 0.5f) * 0.001f * fs));
    smallestDecayingEnvelope = smallestNormalBefore (envelopeDecayCoeff);
}

// Rounded products grow with their operand, so the first float whose product is normal can be
// found by bisection over the positive floats' bit patterns, which are ordered like the floats.
float LimiterEngine::smallestNormalBefore (float factor) noexcept
{
    if (! (factor > 0.0f) || ! std::isfinite (factor))
        return std::numeric_limits<float>::infinity();

    uint32_t below = 0, atOrAbove = 0x7f800000u; // 0 and infinity
    while (atOrAbove - below > 1)
    {
        const auto middle = below + (atOrAbove - below) / 2;
        float candidate;
        std::memcpy (&candidate, &middle, sizeof (candidate));
        if (candidate * factor >= std::numeric_limits<float>::min())
            atOrAbove = middle;
        else
            below = middle;
    }

    float result;
    std::memcpy (&result, &atOrAbove, sizeof (result));
    return result;
}

float LimiterEngine::saturate (float x, float amount) noexcept
{
    return saturationshape::saturateSample (x, std::clamp (amount, 0.0f, 1.0f));
}

float LimiterEngine::computeTargetGain (float env, float thr) noexcept
{
    if (env <= 1.0e-10f || ! std::isfinite (env) || thr <= 1.0e-10f || ! std::isfinite (thr) || thr >= env)
        return 1.0f;

    const auto ratio = thr / env;
    if (! std::isfinite (ratio))
        return 1.0f;

    return std::max (0.001f, ratio);
}

float LimiterEngine::clipToCeiling (float x, float c) noexcept
{
    const auto m = std::max (1.0e-10f, c);
    return std::clamp (x, -m, m);
}

// The lines keep their most recent samples across a length change, realigned so that the next
// read continues from them; the rest of the new length is silence. Reading the old positions as
// they stood would replay samples from long ago that the envelope never saw next to this gain.
void LimiterEngine::changeLookahead (int newLength) noexcept
{
    const auto oldLength = getLookaheadSamples();
    const auto kept = std::min (oldLength, newLength) - 1;

    for (auto& line : delayLines)
    {
        // Unroll the circle so that position 0 is the slot about to be written and 1..old-1 hold
        // the live samples, oldest first.
        std::rotate (line.begin(), line.begin() + writeIndex, line.begin() + oldLength);

        const auto newestEnd = line.begin() + oldLength;
        if (newLength > oldLength)
            std::move_backward (newestEnd - kept, newestEnd, line.begin() + newLength);
        else
            std::move (newestEnd - kept, newestEnd, line.begin() + 1);

        std::fill (line.begin(), line.begin() + (newLength - kept), 0.0f);
    }

    writeIndex = 0;
    lookaheadSamples.store (newLength, std::memory_order_relaxed);
}

void LimiterEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0)
        return;

    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void LimiterEngine::process (float* const* channels, int numChannelsInBuffer, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numChannelsInBuffer <= 0 || numSamples <= 0)
        return;

    const auto n = std::min (numChannelsInBuffer, numChannels);

    if (coefficientsDirty.load())
        updateCoefficients();

    const auto thrLin = decibelsToLinear (getThresholdDb());
    const auto ceilingDbNow = getCeilingDb();
    const auto ceilLin = ceilingToLinear (ceilingDbNow);

    const auto length = lookaheadSamplesFor (getLookaheadMs(), sampleRate, delayBufferSize);
    if (length != getLookaheadSamples())
        changeLookahead (length);

    for (int c = 0; c < n; ++c)
        if ((int) delayLines[(size_t) c].size() < length || channels[c] == nullptr)
            return;

    const auto thresholdDbNow = getThresholdDb();
    const auto makeup = (isAutoMakeup() && ceilingDbNow > thresholdDbNow)
                            ? decibelsToLinear (ceilingDbNow - thresholdDbNow)
                            : 1.0f;
    const auto amount = getSaturation();
    const auto saturating = isHotMode() && amount > 0.0f;

    const auto h = std::clamp (amount, 0.0f, 1.0f);
    if (saturating && saturationCurve.getAmount() != h)
        saturationCurve.build (h);
    float* lines[numLines] = { delayLines[0].data(), delayLines[1].data() };
    const auto thresholdUsable = thrLin > 1.0e-10f && std::isfinite (thrLin);
    float inputPeak = 0.0f, outputPeak = 0.0f;

    // In chunks: the per-channel passes run over whole arrays four samples at a time, and only
    // the envelope and the gain, which depend on the previous sample, run one by one. Those two
    // recursions share one loop, so that each one's wait on its previous value hides the other's.
    for (int start = 0; start < numSamples; start += chunkFrames)
    {
        const auto count = std::min (chunkFrames, numSamples - start);
        float framePeaks[chunkFrames];
        float frameGains[chunkFrames];

        for (int c = 0; c < n; ++c)
        {
            auto* x = channels[c] + start;
            const auto peak = saturating ? prepareInput<true> (x, count, saturationCurve, framePeaks, c == 0)
                                         : prepareInput<false> (x, count, saturationCurve, framePeaks, c == 0);
            inputPeak = std::max (inputPeak, peak);
        }

        for (int i = 0; i < count; ++i)
        {
            const auto peak = framePeaks[i];
            if (peak > envelope)
                envelope = peak;
            else
                envelope = envelope >= smallestDecayingEnvelope ? envelope * envelopeDecayCoeff : 0.0f;

            // computeTargetGain with what holds here taken out of the loop: the envelope is
            // finite and not negative (it follows finite peaks), so with a usable threshold the
            // only case of unity gain left is an envelope at or below it, and the ratio is finite.
            const auto target = ! thresholdUsable ? 1.0f
                              : thrLin >= envelope ? 1.0f
                                                   : std::max (0.001f, thrLin / envelope);
            const auto coeff = gain > target ? attackCoeff : releaseCoeff;
            // The clamp's floor also keeps the gain clear of denormals.
            gain = std::clamp (target + (gain - target) * coeff, 0.001f, 1.0f);
            frameGains[i] = gain * makeup;
        }

        const auto firstWrite = writeIndex;
        for (int c = 0; c < n; ++c)
        {
            auto* x = channels[c] + start;
            float delayed[chunkFrames];
            writeIndex = runDelayLine (lines[c], length, firstWrite, x, delayed, count);
            outputPeak = std::max (outputPeak, applyGainAndClip (delayed, frameGains, x, count, ceilLin));
        }
    }

    inputLevelDb.store (linearToDecibels (inputPeak), std::memory_order_relaxed);
    gainReductionDb.store (linearToDecibels (gain), std::memory_order_relaxed);
    outputLevelDb.store (linearToDecibels (outputPeak), std::memory_order_relaxed);
}
