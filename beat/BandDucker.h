// Five-band ducker of the beat plug-in: splits the music with complementary Linkwitz-Riley
// crossovers (300, 800, 2500, 6000 Hz) and lowers each band while the vocal's level in the
// matching band rises above the threshold, so the voice gets room in the beat.
#pragma once

#include <array>
#include <atomic>
#include <vector>

/** One crossover stage: a Butterworth low-pass biquad run twice (fourth-order Linkwitz-Riley). */
struct CrossoverFilter
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    std::array<float, 4> section1 {}; // x1, x2, y1, y2
    std::array<float, 4> section2 {};

    void setLowPass (double cornerHz, double sampleRate);
    void reset();
    void process (float* samples, int numSamples);
    bool hasFiniteState() const;
};

/** The gain-reduction envelope of one band on one channel, in dB. */
struct BandEnvelope
{
    double sampleRate = 0.0;
    float attackCoef = 0.0f, releaseCoef = 0.0f, fastCoef = 0.0f;
    float envelope = 0.0f;

    void setTimes (float attackMs, float releaseMs);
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

    /** Coefficients for the sample rate, cleared filters and envelopes, scratch for blockSize
        samples (a longer block is processed in pieces of that size). */
    void prepare (double sampleRate, int blockSize);

    /** Replaces the settings and recomputes the envelope coefficients. Audio thread only. */
    void setSettings (const Settings& newSettings);
    const Settings& getSettings() const noexcept { return settings; }

    /** Ducks channels 0 and 1 in place, keyed by the vocal's five band levels in dB. */
    void process (float* const* channels, int numChannelsIn, int numSamples, const float* keysDb);

    /** Frees the scratch buffers. */
    void releaseBuffers();

    /** The reduction that a band aims for with a key level, by the settings' threshold, ratio
        and the band's depth scaled by amount / 7 (a soft knee above the threshold). */
    static float targetReduction (float keyDb, float thresholdDb, float ratio, float maxReductionDb);

    bool isPrepared() const noexcept { return prepared; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Channel 0's reduction per band after the last processed block (0 for a disabled band). */
    std::array<std::atomic<float>, numBands> bandReductionDb;

private:
    void splitBands (const float* input, int channel, int numSamples);
    void sumBands (float* output, int channel, int numSamples);
    float* bandBuffer (int band, int channel) noexcept;
    float* remainderBuffer (int channel) noexcept;
    void processChunk (float* const* channels, int numChannelsUsed, int numSamples,
                       const std::array<float, numBands>& targets);

    double sampleRate = 44100.0;
    int blockSize = 0;
    bool prepared = false;
    Settings settings;

    std::array<std::array<CrossoverFilter, 4>, numChannels> crossovers;
    std::array<std::array<BandEnvelope, numBands>, numChannels> envelopes;
    std::vector<float> scratch; // (numBands + 1) x numChannels x blockSize
};
