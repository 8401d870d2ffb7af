// Measures how loud the processed vocal is (overall level, five band values) and whether a voice
// is present; the values are published through atomics for the link record's ducker key.
#pragma once

#include "vocal/processor/effects/BlockSmoothing.h"
#include "vocal/processor/effects/VocalBandMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class VocalBandAnalyser
{
public:
    static constexpr int numBands = 5;
    static constexpr float floorDb = -60.0f;
    static constexpr float voicePresentDb = -40.0f;

    struct BandDefinition
    {
        float lowerEdge, upperEdge, weight;
    };

    static constexpr std::array<BandDefinition, numBands> bands { {
        { 80.0f, 300.0f, 0.15f },
        { 300.0f, 800.0f, 0.25f },
        { 800.0f, 2500.0f, 0.3f },
        { 2500.0f, 5000.0f, 0.2f },
        { 5000.0f, 12000.0f, 0.1f } } };

    VocalBandAnalyser() noexcept;

    // Sets the real coefficients, puts every value at the floor and marks the analyser prepared.
    void prepare (double sampleRate) noexcept;

    // Back to the floor values and cleared filter states (stays prepared).
    void reset() noexcept;

    // Audio thread; reads the block without changing it. Does nothing until prepared.
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;
    void process (const juce::AudioBuffer<float>& buffer) noexcept;

    // Published values (any thread).
    float getBandLevel (int band) const noexcept;
    float getOverallLevel() const noexcept  { return publishedOverall.load (std::memory_order_relaxed); }
    bool isVoicePresent() const noexcept    { return voicePresent.load (std::memory_order_relaxed); }

    bool isPrepared() const noexcept        { return prepared; }
    double getSampleRate() const noexcept   { return sampleRate; }
    const VocalBandMeter& getMeter (int band) const noexcept { return meters[(size_t) band]; }

private:
    double sampleRate = 44100.0;
    bool prepared = false;
    std::array<VocalBandMeter, numBands> meters;

    float highPassCoefficient = 0.995f;
    float firstX1 = 0.0f, firstY1 = 0.0f;     // channel 0
    float sharedX1 = 0.0f, sharedY1 = 0.0f;   // every further channel
    BlockSmoothing blockSmoothing;
    float overallLevel = floorDb;
    std::array<float, numBands> previousValues;
    std::array<float, numBands> weightDb;   // each band's weight in dB, worked out once

    std::array<std::atomic<float>, numBands> publishedBands;
    std::atomic<float> publishedOverall { floorDb };
    std::atomic<bool> voicePresent { false };

    JUCE_DECLARE_NON_COPYABLE (VocalBandAnalyser)
};
