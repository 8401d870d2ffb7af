// The DJ effects' tape stop: stutters the last beat in slices of shrinking length, plays the
// sliced audio backwards while it slows to a halt, holds a short silence and fades the voice in.
#pragma once

#include "DjFxPresets.h"
#include "DjFxRingBuffer.h"

#include <array>
#include <atomic>

class DjFxTapeStop
{
public:
    static constexpr double ringSeconds = 4.0;
    static constexpr double silenceSeconds = 0.1;
    static constexpr double fadeInSeconds = 0.05;
    static constexpr double rewindFadeSeconds = 0.003;
    static constexpr int maxSliceFade = 32;

    enum State
    {
        idle = 0,
        slicing = 1,
        rewinding = 2,
        silent = 3,
        fadingIn = 4
    };

    void prepare (double sampleRate);
    void reset() noexcept;

    // Audio thread.
    void setTempo (double bpm) noexcept { tempo = bpm; }
    // Starts slicing when idle; a running tape stop carries on.
    void start() noexcept;
    void process (float* left, float* right, int begin, int end) noexcept;

    int getState() const noexcept         { return state.load (std::memory_order_relaxed); }
    int getSliceIndex() const noexcept    { return sliceIndex; }
    int getBeatSamples() const noexcept   { return beatSamples; }
    int getFadeInLength() const noexcept  { return fadeInLength; }
    float getSpeed() const noexcept       { return speed; }
    float getTapeTimeMs() const noexcept  { return tapeTimeMs; }
    int getRingLength() const noexcept    { return captureLeft.getLength(); }
    // Samples of slice `index` at the current tempo (at least 1).
    int sliceLength (int index) const noexcept;

private:
    void writeAll (float l, float r) noexcept;
    void toState (State s) noexcept { state.store (s, std::memory_order_relaxed); }

    DjFxRingBuffer captureLeft, captureRight, replayLeft, replayRight;
    std::array<float, djfx::numTapeStopSlices> slices {};
    std::atomic<int> state { idle };

    double sampleRate = 44100.0;
    double tempo = 120.0;
    float tapeTimeMs = 500.0f;
    float speed = 1.0f;
    float readOffset = 0.0f;
    int sliceIndex = 0;
    int sampleCount = 0;
    double position = 0.0;
    int beatSamples = 0;
    float fade = 0.0f;
    int silenceCount = 0;
    float rewindFade = 1.0f;
    int fadeInLength = 2205;
};
