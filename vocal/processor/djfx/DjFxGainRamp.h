// The four-beat ramp that brings the live voice back under a DJ effect once it starts: each beat
// rises between two levels (-40 to -10, -30 to -5, -20 to -2, -10 to 0 dB), then the ramp ends.
#pragma once

#include <atomic>

class DjFxGainRamp
{
public:
    static constexpr int numStages = 4;

    // Linear gain of a stage's start and end (stage 0 .. 3).
    static float stageStartGain (int stage) noexcept;
    static float stageEndGain (int stage) noexcept;

    void setBeatSamples (int samples) noexcept { beatSamples = samples; }
    int getBeatSamples() const noexcept        { return beatSamples; }

    void start() noexcept;
    void reset() noexcept;

    /** Adds (or, before the trigger point and while no effect plays, sets) the ramped dry voice
        into the output. `wasActiveAtStart` tells whether the ramp ran when this stretch began;
        `triggerPoint` is where an effect started in it (0 when none started). */
    void process (float* left, float* right, const float* dryLeft, const float* dryRight,
                  int numSamples, int triggerPoint, bool wasActiveAtStart, bool effectPlaying) noexcept;

    bool isActive() const noexcept  { return active.load (std::memory_order_relaxed); }
    int getStage() const noexcept   { return stage; }
    int getCounter() const noexcept { return counter; }

private:
    float nextGain() noexcept;

    std::atomic<bool> active { false };
    int stage = 0;
    int counter = 0;
    float startGain = 0.0f;
    float endGain = 0.0f;
    int beatSamples = 22050;
};
