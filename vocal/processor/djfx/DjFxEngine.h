// The vocal chain's DJ effects engine: preset selection and the hooks the chain drives every block.
// The players themselves (pattern, chop, tape stop) live behind process(); until they exist the
// engine passes audio through and reports no effect as active.
#pragma once

#include <atomic>

class DjFxEngine
{
public:
    static constexpr int numPresets = 20;
    static constexpr int firstChopPreset = 18;

    void prepare (double sampleRate, int maximumBlockSize);
    void reset();

    /** Selects a preset: negative picks 0; 18 and 19 pick the chop player (forward, reverse)
        and leave the pattern alone; 0..17 pick that step pattern and rebuild it. */
    void setPreset (int index);
    /** Pattern preset := index, then the step list is rebuilt. */
    void setPatternPreset (int index);

    void setTempo (double bpm);
    void setBeatClock (float phase, bool downbeat, int barCount, bool valid);

    /** Audio thread: runs the players on one stereo block in place. */
    void process (float* left, float* right, int numSamples);

    bool isAnyEffectActive() const noexcept { return false; }

    int getSelectedPreset() const noexcept { return selectedPreset.load (std::memory_order_relaxed); }
    int getPatternPreset() const noexcept { return patternPreset.load (std::memory_order_relaxed); }
    int getChopMode() const noexcept { return chopMode.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    double getTempo() const noexcept { return tempo; }
    int getSamplesPerBeat() const noexcept { return samplesPerBeat; }
    bool isClockValid() const noexcept { return clockValid; }
    float getPhase() const noexcept { return phase; }

private:
    void buildPattern();

    // Written by the parameter routing on any thread, read by the audio thread.
    std::atomic<int> selectedPreset { 17 };
    std::atomic<int> patternPreset { 17 };
    std::atomic<int> chopMode { 0 };

    double sampleRate = 44100.0;
    double tempo = 120.0;
    int samplesPerBeat = 22050;

    float previousPhase = -1.0f;
    float phase = 0.0f;
    bool downbeat = false;
    int barCount = 0;
    bool clockValid = false;
};
