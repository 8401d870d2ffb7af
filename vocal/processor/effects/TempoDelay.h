// Tempo-synchronised stereo echo with filtered, saturated feedback, optional ping-pong and an
// automatic mode that picks the note value from the tempo and sends only around sung phrases.
#pragma once

#include "vocal/processor/effects/DelayFilter.h"
#include "vocal/processor/effects/DelayPhraseDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

class TempoDelay
{
public:
    static constexpr int numNoteValues = 7;       // "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2"
    static constexpr double lineSeconds = 3.0;

    // Delay in beats for a note index; any index outside the table gives one beat.
    static double beatsForNoteIndex (int noteIndex) noexcept;

    // The note index automatic mode picks for a tempo.
    static int automaticNoteIndex (double tempoBpm) noexcept;

    TempoDelay() = default;

    // Message thread: sizes the lines (3 s), designs the filters, recomputes timing, resets.
    void prepare (double sampleRate);

    // Clears the lines, the filter histories and the phrase detector.
    void reset() noexcept;

    /** Any thread: the lines and filters are cleared by the audio thread at the start of its
        next block, so a state load never clears them under a running block. */
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_release); }

    // Recomputes the phrase detector's hold and fade lengths from the tempo.
    void updateTiming() noexcept;

    // Stereo, in place; does nothing when disabled, unprepared or given fewer than two channels.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Delay in samples for the current tempo and note index at the prepared rate (1 .. line length).
    int getDelaySamples() const noexcept;
    int getLineLength() const noexcept { return lineLength; }

    // Settings: any thread; each clamps as its parameter does.
    void setEnabled (bool on) noexcept                { enabled.store (on); }
    void setTempo (double bpm) noexcept               { tempo.store (bpm, std::memory_order_relaxed); }
    void setNoteIndex (int index) noexcept            { noteIndex.store (index, std::memory_order_relaxed); }
    void setFeedback (float value) noexcept;          // 0 .. 0.7
    void setMix (float value) noexcept;               // 0 .. 1
    void setHighPassCutoff (float hz) noexcept;       // 20 .. 1000 Hz
    void setLowPassCutoff (float hz) noexcept;        // 1000 .. 20000 Hz
    void setPingPong (bool on) noexcept               { pingPong.store (on, std::memory_order_relaxed); }
    void setTargetLevel (float value) noexcept;       // 0 .. 1, the send level of the voice
    void setAutoMode (bool on) noexcept               { autoMode.store (on); }
    void setAutoSensitivity (float sensitivity) noexcept; // 0 .. 1

    bool isEnabled() const noexcept              { return enabled.load(); }
    double getTempo() const noexcept             { return tempo.load (std::memory_order_relaxed); }
    int getNoteIndex() const noexcept            { return noteIndex.load (std::memory_order_relaxed); }
    float getFeedback() const noexcept           { return feedback.load (std::memory_order_relaxed); }
    float getMix() const noexcept                { return mix.load (std::memory_order_relaxed); }
    float getHighPassCutoff() const noexcept     { return highPassCutoff.load (std::memory_order_relaxed); }
    float getLowPassCutoff() const noexcept      { return lowPassCutoff.load (std::memory_order_relaxed); }
    bool isPingPong() const noexcept             { return pingPong.load (std::memory_order_relaxed); }
    float getTargetLevel() const noexcept        { return targetLevel.load (std::memory_order_relaxed); }
    bool isAutoMode() const noexcept             { return autoMode.load(); }
    float getAutoSensitivity() const noexcept    { return autoSensitivity.load (std::memory_order_relaxed); }
    DelayPhraseDetector::Thresholds getThresholds() const noexcept;

    // The smoothed send level in use, and the level the phrase detector produces.
    float getCurrentLevel() const noexcept       { return currentLevel.load (std::memory_order_relaxed); }
    float getAutoModeLevel() const noexcept      { return autoModeLevel.load (std::memory_order_relaxed); }

    double getSampleRate() const noexcept        { return sampleRate; }

    // Audio-thread state, for inspection.
    const DelayPhraseDetector& getPhraseDetector() const noexcept { return detector; }
    const DelayFilter& getLeftHighPass() const noexcept  { return leftHighPass; }
    const DelayFilter& getLeftLowPass() const noexcept   { return leftLowPass; }
    const DelayFilter& getRightHighPass() const noexcept { return rightHighPass; }
    const DelayFilter& getRightLowPass() const noexcept  { return rightLowPass; }

private:
    std::atomic<bool> resetRequested { false };
    void applyPendingCutoffs() noexcept;
    // Both sides' taps through their high-pass and low-pass sections.
    void filterTaps (const float* tapLeft, const float* tapRight, float* outLeft, float* outRight, int count) noexcept;

    std::atomic<bool> enabled { true };
    std::atomic<double> tempo { 120.0 };
    std::atomic<int> noteIndex { 3 };
    std::atomic<float> feedback { 0.5f };
    std::atomic<float> mix { 0.8f };
    std::atomic<float> highPassCutoff { 100.0f };
    std::atomic<float> lowPassCutoff { 1000.0f };
    std::atomic<bool> pingPong { true };
    std::atomic<float> targetLevel { 0.25f };
    std::atomic<bool> autoMode { true };
    std::atomic<float> autoSensitivity { 0.39f };
    std::atomic<float> thresholdDb { -22.0f };
    std::atomic<float> releaseThresholdDb { -28.5f };
    std::atomic<float> tolerance { 0.039f };

    std::atomic<float> currentLevel { 0.25f };
    std::atomic<float> autoModeLevel { 0.0f };

    double sampleRate = 44100.0;
    float levelStep = 0.0f;   // the send level's smoothing step per sample (5 ms)
    std::vector<float> leftLine, rightLine;
    int lineLength = 0;
    int writePosition = 0;

    DelayFilter leftHighPass, rightHighPass, leftLowPass, rightLowPass;
    DelayPhraseDetector detector;

    JUCE_DECLARE_NON_COPYABLE (TempoDelay)
};
