// Keeps the top of the vocal's spectrum near a target: measures a narrow band around 12.5 kHz and
// boosts or cuts a peaking band there by the scaled, limited difference to the target level.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

class AirCompensator
{
public:
    static constexpr float bandFrequency = 12500.0f;
    static constexpr float redesignStepDb = 0.3f;

    AirCompensator() noexcept;

    // Designs the detector, clears every state and sets a flat boost filter.
    void prepare (double sampleRate) noexcept;

    // Clears detector and boost states, envelope, gain and last designed gain.
    void reset() noexcept;

    // Switches the compensator; switching off makes the next enabled block start from a flat
    // boost filter and zero gain (the clearing is done by the audio thread itself).
    void setEnabled (bool on) noexcept;
    bool isEnabled() const noexcept { return enabled.load(); }

    // Audio thread, first call: measures the band and moves the gain; returns it in dB.
    float detectLevel (const float* const* channels, int numChannels, int numSamples) noexcept;
    float detectLevel (const juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread, second call: filters channels 0 and 1 (when present) in place.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread (or prepare): designs the boost filter for a gain in dB.
    void setBoostGain (float gainDb) noexcept;

    // Settings: any thread.
    void setTargetLevel (float dB) noexcept;          // unclamped; a non-finite value is ignored
    void setSensitivity (float value) noexcept;       // 0 .. 1
    void setMaxCompensation (float dB) noexcept;      // stored as its absolute value

    float getTargetLevel() const noexcept      { return targetLevel.load (std::memory_order_relaxed); }
    float getSensitivity() const noexcept      { return sensitivity.load (std::memory_order_relaxed); }
    float getMaxCompensation() const noexcept  { return maxCompensation.load (std::memory_order_relaxed); }

    // Current compensation and the gain the boost coefficients were designed for (dB).
    float getGain() const noexcept             { return gainDb.load (std::memory_order_relaxed); }
    float getLastDesignedGain() const noexcept { return lastDesignedGainDb.load (std::memory_order_relaxed); }
    float getEnvelope() const noexcept         { return envelope; }
    double getSampleRate() const noexcept      { return sampleRate; }

    // Frequency the filters are designed at: 12.5 kHz, or lower when that is too close to Nyquist.
    double getDesignFrequency() const noexcept;

private:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    struct SectionState
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

        float process (const Biquad& c, float x) noexcept
        {
            const auto y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    void applyPendingClear() noexcept;
    void clearBoost() noexcept;

    std::atomic<bool> enabled { false };
    std::atomic<bool> clearPending { false };
    std::atomic<float> targetLevel { -18.0f };
    std::atomic<float> sensitivity { 0.8f };
    std::atomic<float> maxCompensation { 16.0f };
    std::atomic<float> gainDb { 0.0f };
    std::atomic<float> lastDesignedGainDb { 0.0f };

    double sampleRate = 44100.0;
    Biquad detector, boost;
    SectionState detectorLeft, detectorRight, boostLeft, boostRight;
    float envelope = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float smoothingCoefficient = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (AirCompensator)
};
