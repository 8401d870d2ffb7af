// The DJ effects' pattern player: while idle it keeps the last 8 s of the voice; when started it
// replays the beat that ended at the start, step by step, each step for its length in beats and
// at its pitch, looping within that beat.
#pragma once

#include "DjFxPresets.h"
#include "DjFxRingBuffer.h"

#include <atomic>

class DjFxPatternPlayer
{
public:
    static constexpr double historySeconds = 8.0;
    static constexpr double fadeSeconds = 0.005;

    // Message thread: history rings sized for the rate and zeroed.
    void prepare (double sampleRate);
    // Rings cleared, player stopped and rewound.
    void reset() noexcept;

    // Any thread: the pattern preset and its step list (a constant table, so no allocation).
    void setPatternPreset (int index) noexcept;
    int getPatternPreset() const noexcept { return patternPreset.load (std::memory_order_relaxed); }
    // Points the step list at the pattern preset's table; an unknown preset leaves it empty.
    void buildPattern() noexcept;
    DjFxStepList getSteps() const noexcept { return djfx::patternSteps (builtPattern.load (std::memory_order_acquire)); }

    // Audio thread.
    void setTempo (double bpm) noexcept  { tempo = bpm; }
    void start() noexcept;
    void stop() noexcept;
    // In place on samples [begin, end) of both channels.
    void process (float* left, float* right, int begin, int end) noexcept;

    void setMix (float newMix) noexcept       { mix = newMix; }
    bool isActive() const noexcept            { return active.load (std::memory_order_relaxed); }
    int getStepIndex() const noexcept         { return stepIndex; }
    int getSampleCount() const noexcept       { return sampleCount; }
    int getLoopLength() const noexcept        { return loopLength; }
    int getHistoryLength() const noexcept     { return historyLeft.getLength(); }

private:
    int beatSamples() const noexcept;

    DjFxRingBuffer historyLeft, historyRight;
    std::atomic<int> patternPreset { 17 };
    std::atomic<int> builtPattern { -1 };
    std::atomic<bool> active { false };

    double sampleRate = 44100.0;
    double tempo = 120.0;
    int stepIndex = 0;
    int sampleCount = 0;
    int repeatCount = 0;
    double position = 0.0;
    int loopLength = 0;
    float mix = 1.0f;

    // Pitch ratio of the last semitone value played, so pow runs once per pitch change.
    int ratioSemitones = 0;
    double ratio = 1.0;
};
