// Noise gate of the vocal chain: a downward expander with a floor, attack, hold and release,
// detecting on an optionally band-limited copy of the signal, with an automatic threshold that
// follows a reference gain and a threshold learner.
#pragma once

#include "vocal/processor/dynamics/GateThresholdLearner.h"
#include "vocal/processor/dynamics/SettingsHandOver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

struct NoiseGateSettings
{
    float referenceGainDb = 0.0f;      // followed by the automatic threshold; setParameters leaves it alone
    float thresholdDb = -33.9f;
    float rangeDb = -30.0f;            // deepest gain; at or below -100 dB the floor is silence
    float ratio = 15.0f;
    float attackMs = 5.0f;
    float holdMs = 80.0f;
    float releaseMs = 120.0f;
    float sidechainHighPassHz = 79.0f;
    float sidechainLowPassHz = 7999.0f;
    bool sidechainFilterEnabled = true;
    bool enabled = true;
    bool autoThreshold = true;
    float reservedLevel = -60.0f;      // carried with the record, never read
    std::uint8_t reservedFlag = 0;
};

class NoiseGate
{
public:
    // Ranges applied where the settings are written.
    static constexpr float minThresholdDb = -60.0f, maxThresholdDb = 0.0f;
    static constexpr float minRangeDb = -60.0f, maxRangeDb = 0.0f;       // parameter and editor range
    static constexpr float lowestRangeDb = -100.0f;                      // a whole record may go down to silence
    static constexpr float minRatio = 1.0f, maxRatio = 50.0f;
    static constexpr float minAttackMs = 0.1f, maxAttackMs = 100.0f;
    static constexpr float minHoldMs = 0.0f, maxHoldMs = 500.0f;
    static constexpr float minReleaseMs = 10.0f, maxReleaseMs = 1000.0f;
    static constexpr float minHighPassHz = 20.0f, maxHighPassHz = 500.0f;
    static constexpr float minLowPassHz = 2000.0f, maxLowPassHz = 20000.0f;
    static constexpr float autoThresholdOffsetDb = -33.9f;
    static constexpr float autoThresholdLowestDb = -50.0f, autoThresholdHighestDb = -18.0f;

    NoiseGate() = default;

    void prepare (double sampleRate, int blockSize);

    // Returns the channel gains to unity and clears the side-chain filters before the next block;
    // safe from any thread.
    void reset() noexcept;

    // Audio thread, in place. Gates the first two channels; does nothing until prepared.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept
    {
        process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }

    // Setters: callable from any thread (the parameter listener runs on the audio thread for
    // automation); each holds the gate's spin lock only for its change.
    void setEnabled (bool shouldBeEnabled);
    void setThreshold (float thresholdDb);                  // -60 .. 0 dB
    void setRatio (float ratio);                            // 1 .. 50
    void setRange (float rangeDb);                          // -60 .. 0 dB
    void setAttack (float attackMs);                        // 0.1 .. 100 ms
    void setHold (float holdMs);                            // 0 .. 500 ms
    void setRelease (float releaseMs);                      // 10 .. 1000 ms
    void setSidechainHighPass (float hz);                   // 20 .. 500 Hz
    void setSidechainLowPass (float hz);                    // 2000 .. 20000 Hz
    void setSidechainFilterEnabled (bool shouldFilter);
    void setAutoThreshold (bool shouldFollowReference);
    // Ends the automatic threshold and sets the threshold (-60 .. 0 dB) in one change, so that no
    // block can put the automatic value back in between.
    void leaveAutoThreshold (float thresholdDb);

    // The threshold the automatic mode derives from a (finite) reference gain, and the one it
    // uses from the next block on (with a non-finite reference it keeps the threshold it has).
    static float automaticThresholdFor (float referenceGainDb) noexcept;
    float getAutomaticThreshold() const;

    // Replaces every field except the reference gain; ratio, timings and threshold are clamped to
    // the ranges above, range to -100 .. 0 dB, and a non-finite field takes its default.
    void setParameters (const NoiseGateSettings& newSettings);

    // The record as last written (the reference gain included); the threshold is the one in use.
    NoiseGateSettings getParameters() const;

    // The value the automatic threshold follows; written unclamped, a single atomic value.
    void setReferenceGain (float gainDb) noexcept   { referenceGainDb.store (gainDb); }
    float getReferenceGain() const noexcept         { return referenceGainDb.load(); }

    // Recompute the timing coefficients and the side-chain filters from the record. The setters
    // already do this; kept for callers that changed several fields in one go.
    void updateTiming();
    void updateFilters();

    // The switch the audio chain tests before it calls process (the record's own enabled is
    // tested by process itself).
    void setChainEnabled (bool shouldRun) noexcept  { chainEnabled.store (shouldRun); }
    bool isChainEnabled() const noexcept            { return chainEnabled.load(); }

    // Deepest attenuation of the last gated block, dB (0 or more). A block the gate passes
    // untouched (switched off, learning, digital silence with nothing to attenuate) shows 0.
    float getGainReductionDb() const noexcept       { return gainReductionDb.load(); }
    // For a block in which the chain does not run the gate: its meter rests.
    void restMeter() noexcept                       { gainReductionDb.store (0.0f, std::memory_order_release); }

    GateThresholdLearner& getLearner() noexcept             { return learner; }
    const GateThresholdLearner& getLearner() const noexcept { return learner; }

    bool isPrepared() const noexcept                { return prepared; }

    // Coefficients in use, for tests and the editor.
    float getAttackCoefficient() const noexcept     { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept    { return releaseCoefficient; }
    int getHoldLengthSamples() const noexcept       { return holdLength; }
    float getSidechainHighPassInUse() const noexcept { return highPassInUse; }
    float getSidechainLowPassInUse() const noexcept  { return lowPassInUse; }

private:
    // A side-chain biquad (transposed direct form II) with a state per channel in SSE lanes 0 and 1.
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        alignas (16) std::array<float, 4> s1 {};
        alignas (16) std::array<float, 4> s2 {};

        void clear() noexcept { s1 = {}; s2 = {}; }
    };

    // Samples per pass: the side-chain filters over a stretch, the decibel maths vectorised over
    // it, then the gain recursion and the gating.
    static constexpr int stretchLength = 64;

    // Detector input of numGated channels (left, right) into detector[channel][i].
    void filterSidechain (float* const* channels, int numGated, int start, int numSamples,
                          float (*detector)[stretchLength]) noexcept;

    // detector[i] (the side-chain sample) becomes the gain the gate moves towards.
    void targetGains (float* detector, int numSamples, float threshold, float slope, float range, float openTarget) const noexcept;
    void deriveOpenDetectorLevel (float thresholdDb) noexcept;
    void deriveGateGains (float threshold, float slope, float range) noexcept;

    template <int numGated>
    float gateStretch (float* const* channels, int start, int numSamples, const float (*target)[stretchLength],
                       float floorGain) noexcept;

    void adoptSettings() noexcept;
    void deriveTiming() noexcept;
    void deriveFilters() noexcept;
    void clearState() noexcept;

    SettingsHandOver<NoiseGateSettings> settings;
    std::atomic<float> referenceGainDb { 0.0f };
    std::atomic<bool> chainEnabled { true };
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<bool> resetPending { false };

    // Audio-thread copies.
    NoiseGateSettings active;
    std::uint32_t seenVersion = 0;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    Section highPass, lowPass;
    float highPassInUse = 79.0f, lowPassInUse = 7999.0f;
    std::array<float, 2> channelGain { 1.0f, 1.0f };
    std::array<int, 2> holdCounter { 0, 0 };
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    int holdLength = 0;
    float openDetectorLevel = 1.0f;    // at or above it a detector sample is surely above the threshold
    float openDetectorThreshold = std::numeric_limits<float>::quiet_NaN();
    // The floor gain and the open gate's target, kept until the range, slope or threshold change.
    float gainsThreshold = std::numeric_limits<float>::quiet_NaN();
    float gainsSlope = std::numeric_limits<float>::quiet_NaN(), gainsRange = std::numeric_limits<float>::quiet_NaN();
    float gateFloorGain = 0.0f, openGateTarget = 1.0f;

    GateThresholdLearner learner;
};
