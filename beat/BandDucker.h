// Five-band ducker of the beat plug-in: splits the music with complementary Linkwitz-Riley
// crossovers (300, 800, 2500, 6000 Hz) and lowers each band while the vocal's level in the
// matching band rises above the threshold, so the voice gets room in the beat.
#pragma once

#include <array>
#include <atomic>

/** One crossover stage of one channel: a Butterworth low-pass biquad run twice (fourth-order
    Linkwitz-Riley). The ducker runs the stages of both channels together; this holds the
    coefficients and each section's history. */
struct CrossoverFilter
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    std::array<float, 4> section1 {}; // x1, x2, y1, y2
    std::array<float, 4> section2 {};

    void setLowPass (double cornerHz, double sampleRate);
    void reset();
    bool hasFiniteState() const;
};

/** The gain-reduction envelope of one band on one channel, in dB, and the linear gain it gives. */
struct BandEnvelope
{
    float envelope = 0.0f;
    float gain = 1.0f;
};

class BandDucker
{
public:
    static constexpr int numBands = 5;
    static constexpr int numChannels = 2;
    static constexpr std::array<double, 4> crossoverHz { 300.0, 800.0, 2500.0, 6000.0 };

    struct Settings
    {
        bool enabled = true;
        float amount = 2.0f;
        float threshold = -36.0f;
        float ratio = 4.0f;
        float attackMs = 10.0f;
        float releaseMs = 50.0f;
        std::array<float, numBands> bandDepth { 6.0f, 7.0f, 8.0f, 7.0f, 5.0f };
        std::array<bool, numBands> bandEnabled { true, true, true, true, true };
    };

    BandDucker();

    /** Coefficients for the sample rate, cleared filters and envelopes. Allocates nothing: any
        block length is processed in short stretches on the stack (about 15 kB of it).
        blockSize is only recorded, for getBlockSize(). */
    void prepare (double sampleRate, int blockSize);

    /** Replaces the settings and recomputes the envelope coefficients. Audio thread only. */
    void setSettings (const Settings& newSettings);
    const Settings& getSettings() const noexcept { return settings; }

    /** Ducks channels 0 and 1 in place, keyed by the vocal's five band levels in dB. */
    void process (float* const* channels, int numChannelsIn, int numSamples, const float* keysDb);

    /** For a block the ducker does not process (switched off, no vocal, bypassed): the envelopes
        fall as they would with no key above the threshold, and the published reductions with
        them, so that neither the meters nor the next processed block keep a stale reduction. */
    void release (int numSamples);

    /** Stops processing until prepared again. */
    void releaseBuffers();

    /** The reduction that a band aims for with a key level, by the settings' threshold, ratio
        and the band's depth scaled by amount / 7 (a soft knee above the threshold). */
    static float targetReduction (float keyDb, float thresholdDb, float ratio, float maxReductionDb);

    bool isPrepared() const noexcept { return prepared; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Channel 0's reduction per band after the last processed block (0 for a disabled band). */
    std::array<std::atomic<float>, numBands> bandReductionDb;

private:
    // Frames per stretch: the band gains of a stretch are worked out first, then applied as the
    // bands are split and summed.
    static constexpr int stretchLength = 128;
    using StretchGains = std::array<std::array<float, 2 * stretchLength>, numBands>; // L, R interleaved

    void setEnvelopeTimes();
    void publishReductions();
    void computeGains (int numChannelsUsed, int numSamples, const std::array<float, numBands>& targets,
                       StretchGains& gains);
    void runEnvelopesTogether (int numChannelsUsed, int numSamples, const std::array<float, numBands>& targets,
                               StretchGains& gains);
    void runEnvelope (BandEnvelope& state, float target, int numSamples, float* interleavedGains, bool bothChannels);
    // Band k of a stretch's frames, L, R interleaved, with room before and after where the
    // pipelined split writes its lanes that have no frame yet or any more.
    static constexpr int bandPad = 8;
    using BandFrames = std::array<std::array<float, 2 * (stretchLength + 2 * bandPad)>, numBands>;
    void splitIntoBands (const float* frames, int numSamples, int numChannelsUsed, BandFrames& bands);
    /** `right` is null for a mono block. */
    void splitDuckAndSum (float* left, float* right, int numSamples, const StretchGains& gains);

    double sampleRate = 44100.0;
    int blockSize = 0;
    bool prepared = false;
    Settings settings;
    float attackCoef = 0.0f, releaseCoef = 0.0f, fastCoef = 0.0f;

    std::array<std::array<CrossoverFilter, 4>, numChannels> crossovers;
    std::array<std::array<BandEnvelope, numBands>, numChannels> envelopes;
};
