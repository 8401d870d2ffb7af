// Tempo-synchronised stereo echo with an automatic phrase-following send.
#include "vocal/processor/effects/TempoDelay.h"
#include "vocal/processor/effects/EffectSettings.h"

#include <algorithm>
#include <cmath>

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
    const auto levelStep = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.005)));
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

        // Copies of the sections stay in registers over the stretch.
        auto highPassLeft = leftHighPass, highPassRight = rightHighPass;
        auto lowPassLeft = leftLowPass, lowPassRight = rightLowPass;

        for (int i = 0; i < count; ++i)
        {
            const auto filteredLeft = lowPassLeft.processSample (highPassLeft.processSample (tapLeft[i]));
            const auto filteredRight = lowPassRight.processSample (highPassRight.processSample (tapRight[i]));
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

        leftHighPass = highPassLeft;
        rightHighPass = highPassRight;
        leftLowPass = lowPassLeft;
        rightLowPass = lowPassRight;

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
