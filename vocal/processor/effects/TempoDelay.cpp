// Tempo-synchronised stereo echo with an automatic phrase-following send.
#include "vocal/processor/effects/TempoDelay.h"
#include "vocal/processor/effects/EffectSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

using effectsettings::clampOrLowest;

namespace
{
    // Samples per beat, limited before any conversion to an integer can overflow.
    double samplesPerBeat (double sampleRate, double tempoBpm) noexcept
    {
        if (! (sampleRate > 0.0) || ! (tempoBpm > 0.0) || ! std::isfinite (sampleRate) || ! std::isfinite (tempoBpm))
            return 0.0;

        return sampleRate / (tempoBpm / 60.0);
    }

    int toSampleCount (double samples, double upperLimit) noexcept
    {
        return (int) std::clamp (samples, 0.0, upperLimit);
    }

    float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

#if defined(__SSE2__)
    // One stage of the feedback filters for both sides in one register (left in lane 0, right in
    // lane 1): the operations of DelayFilter::processSample in the same order, so each side
    // comes out exactly as its own section would give it, for the price of one.
    class StagePair
    {
    public:
        StagePair (const DelayFilter& left, const DelayFilter& right) noexcept
            : b0 (pair (left.getB0(), right.getB0())), b1 (pair (left.getB1(), right.getB1())),
              b2 (pair (left.getB2(), right.getB2())), a1 (pair (left.getA1(), right.getA1())),
              a2 (pair (left.getA2(), right.getA2()))
        {
            const auto l = left.getState();
            const auto r = right.getState();
            x1 = pair (l.x1, r.x1);
            x2 = pair (l.x2, r.x2);
            y1 = pair (l.y1, r.y1);
            y2 = pair (l.y2, r.y2);
        }

        __m128 process (__m128 x) noexcept
        {
            auto y = _mm_add_ps (_mm_mul_ps (b0, x), _mm_mul_ps (b1, x1));
            y = _mm_add_ps (y, _mm_mul_ps (b2, x2));
            y = _mm_sub_ps (y, _mm_mul_ps (a1, y1));
            y = _mm_sub_ps (y, _mm_mul_ps (a2, y2));

            // A side whose output is not finite restarts from silence and gives 0, as a single
            // section does; |y| <= FLT_MAX fails exactly for NaN and infinity.
            const auto finite = _mm_cmple_ps (_mm_and_ps (y, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))),
                                              _mm_set1_ps (std::numeric_limits<float>::max()));
            x2 = _mm_and_ps (x1, finite);
            x1 = _mm_and_ps (x, finite);
            y2 = _mm_and_ps (y1, finite);
            y1 = _mm_and_ps (y, finite);
            return y1;
        }

        void storeTo (DelayFilter& left, DelayFilter& right) const noexcept
        {
            alignas (16) float v[4][4];
            _mm_store_ps (v[0], x1);
            _mm_store_ps (v[1], x2);
            _mm_store_ps (v[2], y1);
            _mm_store_ps (v[3], y2);
            left.setState ({ v[0][0], v[1][0], v[2][0], v[3][0] });
            right.setState ({ v[0][1], v[1][1], v[2][1], v[3][1] });
        }

    private:
        static __m128 pair (float left, float right) noexcept { return _mm_setr_ps (left, right, 0.0f, 0.0f); }

        __m128 b0, b1, b2, a1, a2;
        __m128 x1, x2, y1, y2;
    };
#endif
}

double TempoDelay::beatsForNoteIndex (int index) noexcept
{
    switch (index)
    {
        case 0: return 0.5;
        case 1: return 0.667;
        case 2: return 0.75;
        case 3: return 1.0;
        case 4: return 1.333;
        case 5: return 1.5;
        case 6: return 2.0;
        default: return 1.0;
    }
}

int TempoDelay::automaticNoteIndex (double tempoBpm) noexcept
{
    if (tempoBpm < 75.0)
        return 0;

    if (tempoBpm <= 110.0)
        return 2;

    if (tempoBpm <= 150.0)
        return 3;

    return 4;
}

void TempoDelay::prepare (double newSampleRate)
{
    const auto usable = newSampleRate > 0.0 && std::isfinite (newSampleRate);
    sampleRate = usable ? newSampleRate : 0.0;

    // Without a usable rate the lines stay empty and process does nothing.
    lineLength = usable ? std::max (1, toSampleCount (lineSeconds * sampleRate, 1.0e9)) : 0;
    leftLine.assign ((size_t) lineLength, 0.0f);
    rightLine.assign ((size_t) lineLength, 0.0f);

    for (auto* f : { &leftHighPass, &rightHighPass, &leftLowPass, &rightLowPass })
        f->setSampleRate (sampleRate);

    const auto highPass = getHighPassCutoff();
    const auto lowPass = getLowPassCutoff();

    for (auto* f : { &leftHighPass, &rightHighPass })
    {
        f->setCutoff (highPass);
        f->setHighPass (highPass);
    }

    for (auto* f : { &leftLowPass, &rightLowPass })
        f->designLowPass (lowPass);

    levelStep = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.005)));
    detector.prepare (sampleRate);
    updateTiming();
    reset();
}

void TempoDelay::reset() noexcept
{
    std::fill (leftLine.begin(), leftLine.end(), 0.0f);
    std::fill (rightLine.begin(), rightLine.end(), 0.0f);
    writePosition = 0;

    for (auto* f : { &leftHighPass, &rightHighPass, &leftLowPass, &rightLowPass })
        f->reset();

    detector.reset();
    autoModeLevel.store (0.0f, std::memory_order_relaxed);
}

void TempoDelay::updateTiming() noexcept
{
    const auto beat = samplesPerBeat (sampleRate, getTempo());

    if (beat <= 0.0)
        return;

    constexpr double longest = 1.0e9;
    detector.setTiming (toSampleCount (1.25 * beat, longest),
                        toSampleCount (0.5 * beat, longest),
                        toSampleCount (beat, longest));
}

int TempoDelay::getDelaySamples() const noexcept
{
    const auto beat = samplesPerBeat (sampleRate, getTempo());

    if (beat <= 0.0)
        return 1;

    const auto samples = beat * beatsForNoteIndex (getNoteIndex());
    return std::max (1, toSampleCount (samples, (double) std::max (1, lineLength)));
}

void TempoDelay::setFeedback (float value) noexcept      { feedback.store (clampOrLowest (value, 0.0f, 0.7f), std::memory_order_relaxed); }
void TempoDelay::setMix (float value) noexcept           { mix.store (clampOrLowest (value, 0.0f, 1.0f), std::memory_order_relaxed); }
void TempoDelay::setHighPassCutoff (float hz) noexcept   { highPassCutoff.store (clampOrLowest (hz, 20.0f, 1000.0f), std::memory_order_relaxed); }
void TempoDelay::setLowPassCutoff (float hz) noexcept    { lowPassCutoff.store (clampOrLowest (hz, 1000.0f, 20000.0f), std::memory_order_relaxed); }
void TempoDelay::setTargetLevel (float value) noexcept   { targetLevel.store (clampOrLowest (value, 0.0f, 1.0f), std::memory_order_relaxed); }

void TempoDelay::setAutoSensitivity (float sensitivity) noexcept
{
    const auto s = clampOrLowest (sensitivity, 0.0f, 1.0f);
    const auto t = DelayPhraseDetector::thresholdsForSensitivity (s);
    autoSensitivity.store (s, std::memory_order_relaxed);
    thresholdDb.store (t.thresholdDb, std::memory_order_relaxed);
    releaseThresholdDb.store (t.releaseThresholdDb, std::memory_order_relaxed);
    tolerance.store (t.tolerance, std::memory_order_relaxed);
}

DelayPhraseDetector::Thresholds TempoDelay::getThresholds() const noexcept
{
    DelayPhraseDetector::Thresholds t;
    t.thresholdDb = thresholdDb.load (std::memory_order_relaxed);
    t.releaseThresholdDb = releaseThresholdDb.load (std::memory_order_relaxed);
    t.tolerance = tolerance.load (std::memory_order_relaxed);
    return t;
}

void TempoDelay::applyPendingCutoffs() noexcept
{
    // Cutoffs arrive from other threads as single values; the coefficients are only ever
    // designed here, between two blocks, so a section never runs on half-written coefficients.
    const auto highPass = getHighPassCutoff();

    for (auto* f : { &leftHighPass, &rightHighPass })
    {
        if (std::abs (highPass - f->getCutoff()) > 1.0f)
        {
            f->setCutoff (highPass);
            f->setHighPass (highPass);
        }
    }

    const auto lowPass = getLowPassCutoff();
    leftLowPass.setLowPass (lowPass);
    rightLowPass.setLowPass (lowPass);
}

void TempoDelay::filterTaps (const float* tapLeft, const float* tapRight, float* outLeft, float* outRight, int count) noexcept
{
#if defined(__SSE2__)
    StagePair highPass (leftHighPass, rightHighPass);
    StagePair lowPass (leftLowPass, rightLowPass);

    for (int i = 0; i < count; ++i)
    {
        const auto y = lowPass.process (highPass.process (_mm_setr_ps (tapLeft[i], tapRight[i], 0.0f, 0.0f)));
        outLeft[i] = _mm_cvtss_f32 (y);
        outRight[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    highPass.storeTo (leftHighPass, rightHighPass);
    lowPass.storeTo (leftLowPass, rightLowPass);
#else
    for (int i = 0; i < count; ++i)
    {
        outLeft[i] = leftLowPass.processSample (leftHighPass.processSample (tapLeft[i]));
        outRight[i] = rightLowPass.processSample (rightHighPass.processSample (tapRight[i]));
    }
#endif
}

void TempoDelay::process (juce::AudioBuffer<float>& buffer) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void TempoDelay::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! isEnabled() || numChannels < 2 || numSamples <= 0 || lineLength <= 0 || channels == nullptr)
        return;

    if (resetRequested.exchange (false, std::memory_order_acq_rel))
        reset();

    applyPendingCutoffs();

    const auto automatic = isAutoMode();

    if (automatic)
        noteIndex.store (automaticNoteIndex (getTempo()), std::memory_order_relaxed);

    const auto delaySamples = getDelaySamples();
    const auto feedbackAmount = getFeedback();
    const auto mixAmount = getMix();
    const auto pingPongOn = isPingPong();
    const auto target = getTargetLevel();
    const auto thresholds = getThresholds();
    auto current = getCurrentLevel();

    float* left = channels[0];
    float* right = channels[1];

    // The block runs in stretches no longer than the delay: every tap a stretch reads was written
    // before it began, so each pass below can run over the whole stretch: the send levels, the
    // taps, the feedback filters, the saturation, the lines and the mix each in a loop of their
    // own. The saturation stays the library's tanh: the feedback filters are so sensitive to
    // their input's last bits that any approximation would be heard 90 dB down.
    constexpr int stretchLength = 64;
    float sends[stretchLength], tapLeft[stretchLength], tapRight[stretchLength];
    float intoLeft[stretchLength], intoRight[stretchLength];

    for (int start = 0; start < numSamples;)
    {
        const auto count = std::min ({ stretchLength, delaySamples, numSamples - start });
        float* const dryLeft = left + start;
        float* const dryRight = right + start;

        for (int i = 0; i < count; ++i)
        {
            if (std::abs (current - target) > 0.0001f)
                current += levelStep * (target - current);
            else
                current = target;

            sends[i] = current;
        }

        if (automatic)
            detector.processBlock (dryLeft, dryRight, sends, count, thresholds);

        auto readIndex = writePosition - delaySamples;

        if (readIndex < 0)
            readIndex += lineLength;

        for (int i = 0; i < count; ++i)
        {
            tapLeft[i] = finiteOrZero (leftLine[(size_t) readIndex]);
            tapRight[i] = finiteOrZero (rightLine[(size_t) readIndex]);

            if (++readIndex >= lineLength)
                readIndex = 0;
        }

        // The taps through the feedback filters, serial from sample to sample; the results
        // land in the line-input arrays and are turned into line inputs by the next loop.
        filterTaps (tapLeft, tapRight, intoLeft, intoRight, count);

        for (int i = 0; i < count; ++i)
        {
            const auto filteredLeft = intoLeft[i];
            const auto filteredRight = intoRight[i];
            const auto sendLeft = sends[i] * finiteOrZero (dryLeft[i]);
            const auto sendRight = sends[i] * finiteOrZero (dryRight[i]);

            if (pingPongOn)
            {
                intoLeft[i] = 0.5f * (sendLeft + sendRight) + feedbackAmount * filteredRight;
                intoRight[i] = feedbackAmount * filteredLeft;
            }
            else
            {
                intoLeft[i] = feedbackAmount * filteredLeft + sendLeft;
                intoRight[i] = feedbackAmount * filteredRight + sendRight;
            }
        }

        for (int i = 0; i < count; ++i)
        {
            intoLeft[i] = std::tanh (intoLeft[i]);
            intoRight[i] = std::tanh (intoRight[i]);
        }

        // The stretch's inputs go into the lines in at most two runs around the wrap.
        const auto firstRun = std::min (count, lineLength - writePosition);
        std::copy (intoLeft, intoLeft + firstRun, leftLine.begin() + writePosition);
        std::copy (intoRight, intoRight + firstRun, rightLine.begin() + writePosition);
        std::copy (intoLeft + firstRun, intoLeft + count, leftLine.begin());
        std::copy (intoRight + firstRun, intoRight + count, rightLine.begin());
        writePosition = firstRun < count ? count - firstRun : writePosition + count;

        if (writePosition >= lineLength)
            writePosition = 0;

        for (int i = 0; i < count; ++i)
        {
            dryLeft[i] = dryLeft[i] + mixAmount * tapLeft[i];
            dryRight[i] = dryRight[i] + mixAmount * tapRight[i];
        }

        start += count;
    }

    currentLevel.store (current, std::memory_order_relaxed);
    autoModeLevel.store (detector.getLevel(), std::memory_order_relaxed);
}
