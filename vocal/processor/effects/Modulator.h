// Chorus/flanger of the vocal chain: each channel is read from a short delay line at a position
// swept by a low-frequency oscillator, fed back into the line and mixed with the dry signal.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class Modulator
{
public:
    static constexpr int lineLength = 8192;

    // The loop gain actually used: a feedback of 100 % would let the lines grow without bound.
    static constexpr float maximumFeedbackFactor = 0.99f;

    Modulator() = default;

    // Stores the sample rate (ignored unless finite and positive) and clears the lines.
    void prepare (double sampleRate) noexcept;

    // Zeroes both lines, the write position, the oscillator phase and the last wet samples.
    void reset() noexcept;

    // In place; channel 0 is the left side, channel 1 (when present) the right side.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Setters clamp as the parameters do; they may be called from any thread.
    void setRate (float hz) noexcept;                 // 0.01 .. 10 Hz
    void setDepth (float ms) noexcept;                // 0 .. 30 ms
    void setDelay (float ms) noexcept;                // 0 .. 20 ms
    void setFeedback (float percent) noexcept;        // 0 .. 100 %
    void setCrossMix (float percent) noexcept;        // 0 .. 100 %
    void setMix (float percent) noexcept;             // 0 .. 100 %
    void setOutput (float dB) noexcept;               // -24 .. 0 dB
    void setPhase (float degrees) noexcept;           // 0 .. 360 degrees
    void setLfoType (int type) noexcept;              // 0 sine, 1 triangle (clamped)
    void setTape (bool on) noexcept;
    void setFeedbackInvert (bool on) noexcept;
    void setMixInvert (bool on) noexcept;

    float getRate() const noexcept          { return rate.load (std::memory_order_relaxed); }
    float getDepth() const noexcept         { return depth.load (std::memory_order_relaxed); }
    float getDelay() const noexcept         { return delay.load (std::memory_order_relaxed); }
    float getFeedback() const noexcept      { return feedback.load (std::memory_order_relaxed); }
    float getCrossMix() const noexcept      { return crossMix.load (std::memory_order_relaxed); }
    float getMix() const noexcept           { return mix.load (std::memory_order_relaxed); }
    float getOutput() const noexcept        { return output.load (std::memory_order_relaxed); }
    float getPhase() const noexcept         { return phase.load (std::memory_order_relaxed); }
    int getLfoType() const noexcept         { return lfoType.load (std::memory_order_relaxed); }
    bool getTape() const noexcept           { return tape.load (std::memory_order_relaxed); }
    bool getFeedbackInvert() const noexcept { return feedbackInvert.load (std::memory_order_relaxed); }
    bool getMixInvert() const noexcept      { return mixInvert.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept   { return sampleRate; }

    // The oscillator shape for a phase x (in cycles): triangle for any type but 0, else sine.
    static float lfoValue (int type, double x) noexcept;
    static float triangleValue (double x) noexcept;

private:
    std::atomic<float> rate { 0.4f };
    std::atomic<float> depth { 2.0f };
    std::atomic<float> delay { 0.5f };
    std::atomic<float> feedback { 85.0f };
    std::atomic<float> crossMix { 0.0f };
    std::atomic<float> mix { 70.0f };
    std::atomic<float> output { -1.0f };
    std::atomic<float> phase { 180.0f };
    std::atomic<int> lfoType { 1 };
    std::atomic<bool> tape { false };
    std::atomic<bool> feedbackInvert { true };
    std::atomic<bool> mixInvert { false };

    double sampleRate = 44100.0;

    std::array<float, lineLength> leftLine {};
    std::array<float, lineLength> rightLine {};
    int writePosition = 0;
    double lfoPhase = 0.0;
    float lastWetLeft = 0.0f;
    float lastWetRight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (Modulator)
};
