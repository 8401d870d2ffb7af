// Rhythmic gate of the vocal chain: 32 step gains span 2, 1, 1/2 or 1/4 bar of four beats at the
// current tempo; each sample is multiplied by its step's gain through a short smoothing filter.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class BeatGate
{
public:
    static constexpr int numSteps = 32;
    static constexpr float smoothingTimeMs = 8.0f;

    // Bars of four beats per pattern for a division (0 .. 3; others count as the nearest end).
    static double barsForDivision (int division) noexcept;
    static int clampDivision (int division) noexcept;

    // Pattern length in samples; 0 when the rate or tempo is not usable.
    static double patternLength (double sampleRate, double tempoBpm, int division) noexcept;

    BeatGate() noexcept;

    // Position and nudge 0, both gains 1, smoothing coefficient for the rate.
    void prepare (double sampleRate) noexcept;

    // Position and nudge 0, current step gain 1.
    void reset() noexcept;

    // In place on every channel; does nothing when disabled or the tempo is not above 0.
    void process (float* const* channels, int numChannels, int numSamples, double tempoBpm) noexcept;
    void process (juce::AudioBuffer<float>& buffer, double tempoBpm) noexcept;

    // Pattern settings: any thread, each stored on its own.
    void setEnabled (bool on) noexcept             { enabled.store (on, std::memory_order_relaxed); }
    void setDivision (int newDivision) noexcept;   // clamped to 0 .. 3
    void setMix (float newMix) noexcept;           // clamped to 0 .. 1, NaN gives 0
    void setStep (int index, float gain) noexcept; // clamped to 0 .. 1, NaN gives 0; bad index ignored

    bool isEnabled() const noexcept     { return enabled.load (std::memory_order_relaxed); }
    int getDivision() const noexcept    { return division.load (std::memory_order_relaxed); }
    float getMix() const noexcept       { return mix.load (std::memory_order_relaxed); }
    float getStep (int index) const noexcept;

    // Alignment by the chain (audio thread).
    double getSampleRate() const noexcept   { return sampleRate; }
    double getPosition() const noexcept     { return position; }
    void setPosition (double newPosition) noexcept;
    double getNudge() const noexcept        { return nudge; }
    void setNudge (double newNudge) noexcept;

    float getSmoothedGain() const noexcept     { return smoothedGain; }
    float getCurrentStepGain() const noexcept  { return currentStepGain; }
    float getSmoothingCoefficient() const noexcept { return smoothingCoefficient; }

private:
    std::atomic<bool> enabled { false };
    std::atomic<int> division { 1 };
    std::atomic<float> mix { 1.0f };
    std::array<std::atomic<float>, numSteps> steps;

    double sampleRate = 44100.0;
    double position = 0.0;
    double nudge = 0.0;
    float smoothedGain = 1.0f;
    float currentStepGain = 1.0f;
    float smoothingCoefficient = 0.999f;

    JUCE_DECLARE_NON_COPYABLE (BeatGate)
};
