// Tempo detection and the beat clock of the beat plug-in: the beat period from the periodicity of
// the music's onsets in three bands (its level, between a slow tempo and its double, from where
// kick and snare fall), beat intervals of that period in a ring whose histogram gives the tempo,
// calibration against a four-beat bar grid, and the phase, bar counter, downbeat and
// offset-corrected phase that the processor publishes.
//
// Every time the detector uses comes from the audio's own sample clock (samples since prepare,
// converted to milliseconds), and detection runs on hops of 256/44100 s of audio whatever the
// host's block size and sample rate: a real-time run, an offline render, any block size and any
// rate see the same intervals in hops, the same estimates and the same state changes. Where a
// hop is not a whole number of samples (48 kHz: 278.64), hops of the two nearest lengths follow
// each other so that hop n always ends at the sample nearest to n hops of time.
#pragma once

#include "beat/tempo/BeatPeriodChooser.h"
#include "beat/tempo/OnsetBands.h"
#include "beat/tempo/OnsetPeriodicity.h"

#include <array>
#include <atomic>
#include <cstdint>

enum class TempoState : int
{
    Accumulating = 0,
    Calibrating = 1,
    Locked = 2
};

/** Folds a positive tempo into 60..150 BPM by halving or doubling and rounds it (halves away
    from zero). Returns 0 for a tempo that is not a positive finite number. */
float foldBpm (float bpm);

class TempoDetector
{
public:
    enum Mode : int
    {
        autoDetect = 0,
        fromDaw = 1,
        manual = 2
    };

    static constexpr int onsetRingSize = 128;
    static constexpr int intervalRingSize = 512;
    static constexpr int barHistorySize = 16;
    static constexpr float defaultBpm = 70.0f;
    static constexpr int maxHopSize = 4096;

    TempoDetector();

    /** Sets up the coefficients and clears detection and clock; keeps the mode and the lock
        indicator. A sample rate that is not a positive finite number leaves it unprepared. */
    void prepare (double sampleRate, int blockSize);

    /** One block of detection (Auto Detect only) and of the beat clock (Auto Detect and Manual).
        Returns whether the block carried signal. */
    bool process (const float* samples, int numSamples);

    /** Seeds detection with a tempo in 60..150 BPM (others are ignored). */
    void seedBpm (float bpm);

    /** Starts detection afresh; the clock keeps running. */
    void restartDetection();

    /** Forgets a seed and any lock: back to Accumulating without a target. */
    void releaseSeed();

    /** Sets the clock's tempo (Manual and From DAW): bpm and samples per beat. */
    void setClockTempo (float bpm);

    /** From DAW: takes the beat position in the bar from the host's quarter-note position. */
    void setHostPosition (double ppqPosition);

    float estimateTempo (double nowMs) const;
    int countRecentIntervals (double nowMs) const;

    double getSampleRate() const noexcept { return sampleRate; }
    int getSamplesPerBeat() const noexcept { return samplesPerBeat.load (std::memory_order_relaxed); }
    /** How fast the own clock (Auto Detect and Manual) runs, in beats per minute of audio: the
        sample rate over the whole samples per beat, so not always the published tempo. */
    double getClockRateBpm() const noexcept;
    double getClockMs() const noexcept;
    /** The length in samples of the hop being filled (it may differ by one from hop to hop). */
    int getHopSize() const noexcept { return hopSize; }

    // Read by the processor and (later) the editor from other threads; written only on the
    // audio thread.
    std::atomic<int> mode { autoDetect };
    std::atomic<TempoState> state { TempoState::Accumulating };
    std::atomic<float> bpm { defaultBpm };
    std::atomic<float> phase { 0.0f };
    std::atomic<float> bpmEstimate { 0.0f };
    std::atomic<float> targetBpm { 0.0f };
    std::atomic<bool> seeded { false };
    std::atomic<bool> signalActive { false };
    std::atomic<bool> gridActive { false };
    std::atomic<bool> lockIndicator { false };
    std::atomic<bool> beatOffsetValid { false };
    std::atomic<float> beatOffset { 0.0f };
    std::atomic<int> calibGoodBars { 0 };
    std::atomic<int> missCount { 0 };
    std::array<std::atomic<float>, barHistorySize> barRatioHistory {};
    std::atomic<int> barRatioCount { 0 };
    std::atomic<int> barCount { 0 };
    std::atomic<bool> downbeat { false };
    std::atomic<float> correctedPhase { 0.0f };
    /** countRecentIntervals at the end of the last block, for readers on other threads. */
    std::atomic<int> recentIntervalCount { 0 };

private:
    struct IntervalEntry
    {
        float intervalMs = 0.0f;
        float strength = 0.0f;
        double timeMs = 0.0;
    };

    struct OnsetRing
    {
        std::array<int64_t, onsetRingSize> onsetSamples {};
        std::array<float, onsetRingSize> onsetStrengths {};
        int64_t onsetCount = 0;
    };

    double msAt (int64_t clockSample) const noexcept;
    static int onsetIndex (int64_t n) noexcept;
    static int intervalIndex (int i) noexcept;

    void processHop (const float* samples, int numSamples, float energy);
    void nextHopSize() noexcept;
    static float copyClean (const float* source, float* destination, int count) noexcept;
    void publishClock (float phaseBefore, int currentMode);
    void silenceGate (bool signal, double nowMs);
    void startDetection (double nowMs);
    void silenceReset();
    void analyseHop (const float* samples, int numSamples, int64_t hopStart);
    void feedIntervals (double nowMs);
    void followTempoChange();
    void handleNewOnsets (int64_t blockStart);
    void storeInterval (float intervalMs, float strength, double timeMs);
    void recordBarHit (float onsetPhase, float strength);
    void updateAccumulation (double nowMs);
    void handleBar (double nowMs);
    void voteBeatOffset();
    void advanceClock (int numSamples, int currentMode);
    float phaseAtOffset (int64_t offset) const noexcept;
    float wrapPhase (float p) const noexcept;
    void setTempoFromEstimate (float estimate);
    static float publishedWhole (float estimate, float published) noexcept;

    void resetOnsetHistory();
    void clearIntervalRing();
    void clearVote();
    void resetBarStatistics();

    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;

    // The analysis: band levels and onsets, their periodicity, where the drums fall within the
    // beat, and the beat period chosen from them.
    OnsetBands bands;
    OnsetPeriodicity periodicity;
    GrooveProfile profile;
    BeatPeriodChooser chooser;
    OnsetRing onsets;
    float hopMs = 5.8f;                  // duration of one hop
    float hopsSinceInterval = 0.0f;      // hops since the last beat interval was stored
    int tempoChangeHops = 0;

    std::array<IntervalEntry, intervalRingSize> intervals {};
    int intervalWrite = 0;
    int intervalCount = 0;

    std::array<float, 4> offsetSum {};
    std::array<int, 4> offsetHits {};
    int offsetVotes = 0;

    std::array<bool, 4> barHit {};
    std::array<float, 4> barHitStrength {};
    std::array<int, 4> barHitBeat {};
    int barHitCount = 0;
    int carriedBeat = -1;          // an onset just before the bar line, for the next bar
    float carriedStrength = 0.0f;

    std::atomic<int> samplesPerBeat { 22050 };
    float prevPhase = 0.0f;       // clock position before the last hop (bar handling)
    float clockPhase = 0.0f;      // clock position after the last hop
    int64_t sampleCounter = 0;
    int64_t lastBarIndex = -1;

    float lastEstimate = 0.0f;
    float smoothedBpm = 0.0f;      // the blended estimate with its fraction (Accumulating)
    int stableCount = 0;
    double lastSignalMs = 0.0;
    double accumStartMs = 0.0;
    int64_t seenOnsetCount = 0;
    int newIntervals = 0;          // intervals stored during the current hop

    std::array<float, maxHopSize> hopBuffer {};
    int hopSize = 256;        // samples in the hop being filled
    double hopExact = 256.0;  // the hop's duration in samples, not rounded
    int64_t hopsCut = 0;      // hops cut from the audio since prepare (hopSize is the last)
    int hopFill = 0;
    float hopEnergy = 0.0f;   // sum of squares of the samples waiting in the hop buffer
    // Set by a restart: the audio thread lets the samples that wait for the next hop (audio from
    // before the restart) run the clock only.
    std::atomic<bool> dropPendingHop { false };

    int64_t clockSamples = 0; // samples given to process() since prepare: the detector's time base
};
