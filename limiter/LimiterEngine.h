// The limiter's whole signal path: optional saturation (Hot Mode), a sample-peak envelope that
// drives a smoothed gain, a lookahead delay that the gain is applied to, automatic make-up and a
// hard clip at the ceiling. Plain DSP object: no parameter tree, no editor, no files.
#pragma once

#include "SaturationCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

class LimiterEngine
{
public:
    LimiterEngine();
    ~LimiterEngine();

    /** Sizes the delay lines for this rate and resets the running state. A non-finite or
        non-positive rate, a rate above maxSampleRate or a block size below 1 leaves the engine
        unprepared (process then does nothing). */
    void prepare (double newSampleRate, int maxBlockSize);

    /** Zeroes the lines and the running state and leaves the engine unprepared until the next
        prepare; the input and output meters keep their values. */
    void reset();

    /** Processes one block in place; channels past the second pass untouched. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void process (float* const* channels, int numChannelsInBuffer, int numSamples) noexcept;

    // Setters: callable from any thread at any time; each stores one clamped value that the next
    // block reads. A non-finite argument is ignored.
    void setThreshold (float dB) noexcept;
    void setCeiling (float dB) noexcept;
    void setRelease (float ms) noexcept;
    void setLookahead (float ms) noexcept;
    void setSaturation (float amount) noexcept;
    void setHotMode (bool shouldBeOn) noexcept;
    void setAutoMakeup (bool shouldBeOn) noexcept;

    float getThresholdDb() const noexcept      { return thresholdDb.load (std::memory_order_relaxed); }
    float getCeilingDb() const noexcept        { return ceilingDb.load (std::memory_order_relaxed); }
    float getReleaseMs() const noexcept        { return releaseMs.load (std::memory_order_relaxed); }
    float getLookaheadMs() const noexcept      { return lookaheadMs.load (std::memory_order_relaxed); }
    float getSaturation() const noexcept       { return saturation.load (std::memory_order_relaxed); }
    bool isHotMode() const noexcept            { return hotMode.load (std::memory_order_relaxed); }
    bool isAutoMakeup() const noexcept         { return autoMakeup.load (std::memory_order_relaxed); }

    /** The delay length D in use; the signal leaves the engine D - 1 samples late. */
    int getLookaheadSamples() const noexcept   { return lookaheadSamples.load (std::memory_order_relaxed); }
    int getDelayBufferSize() const noexcept    { return delayBufferSize; }
    double getSampleRate() const noexcept      { return sampleRate; }
    bool isPrepared() const noexcept           { return prepared; }

    float getGainReductionDb() const noexcept  { return gainReductionDb.load (std::memory_order_relaxed); }
    float getInputLevelDb() const noexcept     { return inputLevelDb.load (std::memory_order_relaxed); }
    float getOutputLevelDb() const noexcept    { return outputLevelDb.load (std::memory_order_relaxed); }

    static float saturate (float x, float amount) noexcept;
    static float computeTargetGain (float envelopeLinear, float thresholdLinear) noexcept;
    static float clipToCeiling (float x, float ceilingLinear) noexcept;

    /** Delay-line length for a rate: 10 ms, never fewer than 512 samples. */
    static int delayBufferSizeFor (double sampleRate) noexcept;
    /** The delay length D for a lookahead: at least 64, at most the line length. */
    static int lookaheadSamplesFor (float lookaheadMs, double sampleRate, int bufferSize) noexcept;
    /** The largest float not above 10^(dB / 20), so the clip can never overshoot the ceiling
        through rounding. */
    static float ceilingToLinear (float dB) noexcept;
    /** The smallest non-negative float x whose product x * factor is a normal float (infinity
        if none is). The envelope compares itself with it instead of testing its decayed value,
        which lets the test run beside the multiply. */
    static float smallestNormalBefore (float factor) noexcept;

    static constexpr double maxSampleRate = 4.0e6;
    static constexpr int numLines = 2;

private:
    void updateCoefficients() noexcept;
    void changeLookahead (int newLength) noexcept;

    double sampleRate = 44100.0;
    std::atomic<float> thresholdDb { 0.0f };
    std::atomic<float> ceilingDb { -0.1f };
    std::atomic<float> releaseMs { 20.0f };
    std::atomic<float> lookaheadMs { 1.5f };
    std::atomic<float> saturation { 0.25f };
    std::atomic<bool> hotMode { true };
    std::atomic<bool> autoMakeup { true };

    std::array<std::vector<float>, numLines> delayLines;
    std::atomic<int> lookaheadSamples { 0 };
    int delayBufferSize = 0;
    int writeIndex = 0;

    float gain = 1.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float envelope = 0.0f;
    float envelopeDecayCoeff = 0.0f;
    float smallestDecayingEnvelope = 0.0f; // below it, a decay step gives a denormal: flushed to 0

    SaturationCurve saturationCurve; // Hot Mode's curve for the amount last seen

    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> inputLevelDb { -100.0f };
    std::atomic<float> outputLevelDb { -100.0f };

    int numChannels = 2;
    bool prepared = false;
    std::atomic<bool> coefficientsDirty { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterEngine)
};
