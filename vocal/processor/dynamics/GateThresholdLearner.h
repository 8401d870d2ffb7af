// Learns the noise floor in front of the noise gate: while learning, the gate passes audio and
// the learner collects the levels of quiet blocks; finishing publishes their 10th percentile.
// Between learning phases it also tracks the floor from the peaks of quiet blocks.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class GateThresholdLearner
{
public:
    static constexpr int capacity = 512;
    static constexpr int enoughLevels = 500;

    GateThresholdLearner() = default;

    // Message thread, audio stopped: returns to idle with the estimate at -60 dB.
    void prepare (double sampleRate);

    // Editor thread: clears the collected levels and starts learning.
    void start();

    // Editor thread (or the learner itself): ends learning and publishes the 10th percentile of the
    // collected levels; with none collected the previous estimate stays.
    void finish();

    // Audio thread, called by the gate for every block it runs. Tracks the noise floor while idle,
    // collects the block while learning. Returns true when the block must pass unchanged.
    // Never waits: while the editor is starting or finishing, the block is not counted.
    bool handleBlock (const float* const* channels, int numChannels, int numSamples, float blockPeakDb) noexcept;

    // Audio thread: collects one block while learning (the part of handleBlock that learns).
    void addBlock (const float* const* channels, int numChannels, int numSamples) noexcept;

    bool isLearning() const noexcept        { return learning.load(); }
    float getNoiseFloorDb() const noexcept  { return noiseFloorDb.load(); }
    bool hasNoiseFloor() const noexcept     { return floorValid.load(); }

    int getLearnLimitSamples() const noexcept       { return learnLimit; }
    int getTrackingThresholdBlocks() const noexcept { return trackingThreshold; }

private:
    void addBlockLocked (const float* const* channels, int numChannels, int numSamples) noexcept;
    void finishLocked() noexcept;
    void trackLocked (float blockPeakDb) noexcept;

    // Guards the plain counters and the level store below between the editor's start/finish and
    // the audio thread, which only ever try-locks it.
    juce::SpinLock lock;

    double sampleRate = 44100.0;
    std::array<float, capacity> levels {};
    std::array<float, capacity> sortScratch {};
    int writeIndex = 0;
    int stored = 0;
    int quietBlocks = 0;
    int trackingThreshold = 43;
    int learnedSamples = 0;
    int learnLimit = 132300;

    std::atomic<bool> learning { false };
    std::atomic<float> noiseFloorDb { -60.0f };
    std::atomic<bool> floorValid { false };
};
