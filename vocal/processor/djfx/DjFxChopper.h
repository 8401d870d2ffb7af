// The DJ effects' chop player: while idle it keeps the last 4 s of the voice; when started it
// plays the beat captured at the start once, forward or reversed, with short fades at both ends.
#pragma once

#include "DjFxRingBuffer.h"

#include <atomic>

class DjFxChopper
{
public:
    static constexpr double ringSeconds = 4.0;
    static constexpr double fadeSeconds = 0.003;

    void prepare (double sampleRate);
    void reset() noexcept;

    // Any thread: 0 forward, 1 reverse (other values are held to that range).
    void setMode (int mode) noexcept;
    int getMode() const noexcept { return chopMode.load (std::memory_order_relaxed); }

    // Audio thread.
    void setTempo (double bpm) noexcept         { tempo = bpm; }
    void setDivision (float newDivision) noexcept { division = newDivision; }
    void setMix (float newMix) noexcept         { mix = newMix; }
    void start() noexcept;
    void stop() noexcept;
    void process (float* left, float* right, int begin, int end) noexcept;

    // Samples of one chop at the current tempo (at least 1).
    int chopLength() const noexcept;

    bool isActive() const noexcept        { return active.load (std::memory_order_relaxed); }
    int getSampleCount() const noexcept   { return sampleCount; }
    int getRingLength() const noexcept    { return ringLeft.getLength(); }

private:
    DjFxRingBuffer ringLeft, ringRight;
    std::atomic<int> chopMode { 0 };
    std::atomic<bool> active { false };

    double sampleRate = 44100.0;
    double tempo = 120.0;
    float division = 0.25f;
    float mix = 1.0f;
    int sampleCount = 0;
    float direction = 1.0f;
};
