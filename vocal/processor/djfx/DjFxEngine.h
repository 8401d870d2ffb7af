// The vocal chain's DJ effects engine: a pattern player, a chop player and a tape stop, started on
// the next bar or half-bar of the beat plug-in's clock (or at once without a clock, or after 3 s
// without a beat), with a four-beat ramp that brings the live voice back under the effect.
#pragma once

#include "DjFxBeatTiming.h"
#include "DjFxChopper.h"
#include "DjFxGainRamp.h"
#include "DjFxPatternPlayer.h"
#include "DjFxPresets.h"
#include "DjFxTapeStop.h"

#include <atomic>
#include <cstddef>
#include <vector>

class DjFxEngine
{
public:
    static constexpr int numPresets = djfx::numPresets;
    static constexpr int firstChopPreset = djfx::firstChopPreset;
    static constexpr double requestTimeoutMs = 3000.0;

    // A tempo below this would make one beat longer than the 4 s rings hold.
    static constexpr double minimumTempo = 16.0;
    static constexpr double maximumTempo = 1000.0;
    // Rates outside 0 .. this leave the engine unprepared (audio passes unchanged).
    static constexpr double maximumSampleRate = 768000.0;

    // Bytes the channel histories take at a sample rate.
    static std::size_t ringMemoryBytes (double sampleRate) noexcept;

    DjFxEngine();

    // Message thread (prepareToPlay / releaseResources).
    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    /** Selects a preset: negative picks 0; 18 and 19 pick the chop player (forward, reverse)
        and leave the pattern alone; 0..17 pick that step pattern and rebuild it. Any thread. */
    void setPreset (int index) noexcept;
    /** Pattern preset := index, then the step list is rebuilt. */
    void setPatternPreset (int index) noexcept;
    /** Points the step list at the pattern preset's steps (empty for an unknown preset). */
    void buildDjFxPattern() noexcept;

    // Message thread: ask for an effect (the selected preset) or a tape stop. With a valid beat
    // clock it starts on the next bar or half-bar, else at the start of the next block.
    void requestEffect() noexcept;
    void requestTapeStop() noexcept;

    // Audio thread, before each process(): tempo in BPM (non-finite or non-positive values are
    // ignored, others held to minimumTempo .. maximumTempo) and the beat clock (a phase that is
    // not finite or not within 0 .. 4 counts as no clock).
    void setTempo (double bpm) noexcept;
    void setBeatClock (float phase, bool downbeat, int barCount, bool valid) noexcept;

    /** Audio thread: runs the players on one stereo block in place. Blocks longer than the
        prepared scratch are processed in chunks; nothing is allocated. */
    void process (float* left, float* right, int numSamples) noexcept;

    // Audio thread, from process at the trigger point.
    void startEffect() noexcept;
    void startTapeStop() noexcept;

    // Any thread.
    bool isTapeStopPlaying() const noexcept { return tapeStop.getState() != DjFxTapeStop::idle; }
    bool isEffectPlaying() const noexcept   { return patternPlayer.isActive() || chopper.isActive(); }
    bool isTapeStopPending() const noexcept { return pendingTapeStop.load (std::memory_order_acquire); }
    bool isEffectPending() const noexcept   { return pendingEffect.load (std::memory_order_acquire); }
    bool isAnyEffectActive() const noexcept { return isEffectPlaying() || isTapeStopPlaying(); }

    int getSelectedPreset() const noexcept  { return selectedPreset.load (std::memory_order_relaxed); }
    int getPatternPreset() const noexcept   { return patternPlayer.getPatternPreset(); }
    int getChopMode() const noexcept        { return chopper.getMode(); }
    DjFxStepList getSteps() const noexcept  { return patternPlayer.getSteps(); }

    bool isPrepared() const noexcept        { return prepared; }
    double getSampleRate() const noexcept   { return sampleRate; }
    double getTempo() const noexcept        { return tempo; }
    int getSamplesPerBeat() const noexcept  { return samplesPerBeat; }
    bool isClockValid() const noexcept      { return clockValid.load (std::memory_order_relaxed); }
    float getPhase() const noexcept         { return phase; }
    float getPreviousPhase() const noexcept { return previousPhase; }
    bool isDownbeat() const noexcept        { return downbeat; }
    int getBarCount() const noexcept        { return barCount; }
    int getTimeoutSamples() const noexcept  { return timeoutSamples; }
    int getWaitCounter() const noexcept     { return waitCounter.load (std::memory_order_relaxed); }
    std::size_t getRingMemoryBytes() const noexcept;

    const DjFxPatternPlayer& getPatternPlayer() const noexcept { return patternPlayer; }
    const DjFxChopper& getChopper() const noexcept             { return chopper; }
    const DjFxTapeStop& getTapeStop() const noexcept           { return tapeStop; }
    const DjFxGainRamp& getRamp() const noexcept               { return ramp; }

private:
    void runSegment (float* left, float* right, int begin, int end) noexcept;
    void processChunk (float* left, float* right, int numSamples, int triggerPoint,
                       bool startsEffect, bool startsTapeStop) noexcept;

    DjFxPatternPlayer patternPlayer;
    DjFxChopper chopper;
    DjFxTapeStop tapeStop;
    DjFxGainRamp ramp;

    // Written by the parameter routing on any thread, read by the audio thread.
    std::atomic<int> selectedPreset { 17 };

    bool prepared = false;
    double sampleRate = 44100.0;
    double tempo = 120.0;
    int samplesPerBeat = 22050;
    std::vector<float> dryLeft, dryRight;

    // Beat clock. previousPhase is -1 until the clock has run for one block.
    float previousPhase = -1.0f;
    float phase = 0.0f;
    bool phaseKnown = false;
    bool downbeat = false;
    int barCount = 0;
    std::atomic<bool> clockValid { false };

    // Requests from the message thread.
    std::atomic<bool> pendingEffect { false };
    std::atomic<bool> pendingTapeStop { false };
    std::atomic<bool> effectAtOnce { false };
    std::atomic<bool> tapeStopAtOnce { false };
    std::atomic<int> waitCounter { 0 };
    int timeoutSamples = 132300;
};
