// Feed-forward, peak-detecting compressor with a soft knee and automatic make-up; the vocal chain
// runs one as its pre-compressor and one as its compressor. Also derives the match's settings.
#pragma once

#include "vocal/processor/dynamics/SettingsHandOver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

struct CompressorSettings
{
    float thresholdDb = -15.0f;
    float ratio = 2.5f;
    float attackMs = 39.0f;
    float releaseMs = 179.0f;
    float kneeDb = 0.0f;
    float inputGainDb = 0.0f;      // applied before detection
    float makeupGainDb = 0.0f;
    bool autoMakeup = true;
    bool enabled = true;
};

class Compressor
{
public:
    static constexpr float minRatio = 1.0f, maxRatio = 20.0f;
    static constexpr float minAttackMs = 0.1f, maxAttackMs = 500.0f;
    static constexpr float minReleaseMs = 10.0f, maxReleaseMs = 2000.0f;
    static constexpr float minInputGainDb = -24.0f, maxInputGainDb = 24.0f;
    static constexpr float minMakeupGainDb = -12.0f, maxMakeupGainDb = 24.0f;
    static constexpr float detectorFloorDb = -60.0f;
    static constexpr float maxReductionDb = 60.0f;

    Compressor() = default;

    void prepare (double sampleRate);

    // Clears the envelope (before the next block) and the meter; safe from any thread.
    void reset() noexcept;

    // Audio thread, in place; does nothing until prepared or while the record's enabled is off.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept
    {
        process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }

    // Setters: any thread; the record reaches the audio thread whole at the start of a block.
    void setThreshold (float thresholdDb);      // unclamped
    void setRatio (float ratio);                // 1 .. 20
    void setAttack (float attackMs);            // 0.1 .. 500 ms
    void setRelease (float releaseMs);          // 10 .. 2000 ms
    void setInputGain (float gainDb);           // -24 .. 24 dB
    void setMakeupGain (float gainDb);          // -12 .. 24 dB
    void setKnee (float kneeDb);                // unclamped
    void setAutoMakeup (bool shouldAutoMakeup);
    void setEnabled (bool shouldBeEnabled);

    // Copies the whole record as given (a non-finite field takes its default).
    void setSettings (const CompressorSettings& newSettings);
    CompressorSettings getSettings() const;

    // Recomputes the attack and release coefficients; the setters already do this.
    void updateTimeConstants();

    // Gain reduction in dB of the static curve for a level, from the current settings.
    float computeGainReduction (float levelDb) const;
    static float computeGainReduction (float levelDb, float thresholdDb, float ratio, float kneeDb) noexcept;

    // Make-up in dB applied after compression for the given settings.
    static float makeupFor (const CompressorSettings& s) noexcept;

    // Current gain reduction (the envelope), dB 0 .. 60; read by the meters. While the compressor
    // is switched off, or the chain does not run it (restMeter), the meter shows 0.
    float getGainReductionDb() const noexcept   { return meterDb.load(); }
    void restMeter() noexcept                   { meterDb.store (0.0f, std::memory_order_release); }
    // Peak of the last processed block after compression, dB (-60 until the first block).
    float getOutputPeakDb() const noexcept      { return outputPeakDb.load(); }

    bool isPrepared() const noexcept            { return prepared; }

private:
    // Samples per pass: the static curve vectorised over a stretch, then the envelope recursion
    // alone, then the gains vectorised again and applied.
    static constexpr int stretchLength = 64;

    void adoptSettings() noexcept;
    void deriveCoefficients() noexcept;
    void deriveGains() noexcept;
    void detectStretch (const float* const* channels, int numChannels, int start, int numSamples, float* reduction) const noexcept;
    void followStretch (float* curve, int numSamples) noexcept;
    float applyStretch (float* const* channels, int numChannels, int start, int numSamples, float* envelope,
                        bool applyMakeup, float makeupGain) const noexcept;

    SettingsHandOver<CompressorSettings> settings;
    std::atomic<bool> resetPending { false };
    std::atomic<float> meterDb { 0.0f };
    std::atomic<float> outputPeakDb { -60.0f };

    // Audio-thread copies.
    CompressorSettings active;
    std::uint32_t seenVersion = 0;
    double sampleRate = 44100.0;
    bool prepared = false;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    bool useInputGain = false, useMakeup = false;
    float inputGainFactor = 1.0f, makeupFactor = 1.0f;
    float envelopeDb = 0.0f;
};

// Compressor settings for the user's vocal from its level statistics (any record with the
// fields valid and mean, in dB).
template <typename Stats>
CompressorSettings deriveCompressorSettings (const Stats& stats)
{
    CompressorSettings s;
    s.thresholdDb = -8.0f;
    s.ratio = 2.0f;
    s.attackMs = 12.0f;
    s.releaseMs = 139.0f;
    s.kneeDb = 0.0f;
    s.inputGainDb = 3.0f;
    s.makeupGainDb = 0.0f;
    s.autoMakeup = true;
    s.enabled = true;

    if (stats.valid && std::isfinite (static_cast<float> (stats.mean)))
        s.thresholdDb = std::clamp (static_cast<float> (stats.mean), -20.0f, -3.0f);

    return s;
}

// Pre-compressor settings that bring the user's vocal towards the reference's level (records with
// the fields valid, mean and p90, in dB).
template <typename Stats>
CompressorSettings deriveMatchCompressorSettings (const Stats& reference, const Stats& source)
{
    CompressorSettings s;
    s.thresholdDb = 0.0f;
    s.ratio = 3.0f;
    s.attackMs = 69.0f;
    s.releaseMs = 139.0f;
    s.kneeDb = 0.0f;
    s.inputGainDb = 0.0f;
    s.makeupGainDb = 0.0f;
    s.autoMakeup = true;
    s.enabled = true;

    if (reference.valid && source.valid)
    {
        const float threshold = static_cast<float> (reference.mean) * 1.15f;

        if (std::isfinite (threshold))
            s.thresholdDb = std::clamp (threshold, -40.0f, -10.0f);

        const float inputGain = static_cast<float> (reference.p90) - static_cast<float> (source.p90);

        if (std::isfinite (inputGain))
            s.inputGainDb = std::clamp (inputGain, -12.0f, 12.0f);
    }

    return s;
}
