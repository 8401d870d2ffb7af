// The vocal chain's equaliser: input gain, low cut, six parametric bands (low shelf, four peaks,
// high shelf) and an 8 kHz brightness shelf, clipped to ±2. Its six bands can also be solved from
// a 29-point difference curve.
#pragma once

#include "vocal/processor/dynamics/SettingsHandOver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

struct MatchEqBand
{
    enum Type : int
    {
        lowShelf = 0,
        peaking = 1,
        highShelf = 2
    };

    int type = peaking;
    float frequency = 1000.0f;     // Hz
    float gain = 0.0f;             // dB
    float q = 1.0f;
    bool enabled = true;
};

// Which points of the difference curve one band is solved from, and where it may sit.
struct MatchBandLayout
{
    int firstPoint = 0;
    int lastPoint = 0;
    float startFrequency = 1000.0f;
    int type = MatchEqBand::peaking;
    float minFrequency = 20.0f;
    float maxFrequency = 20000.0f;
};

constexpr int matchCurvePoints = 29;
using MatchCurve = std::array<float, matchCurvePoints>;

// Centres of the 29 graphic bands the difference curve is measured in, Hz.
const std::array<float, matchCurvePoints>& matchCurveCentres() noexcept;

// The six bands' layouts, in band order.
const std::array<MatchBandLayout, 6>& matchBandLayouts() noexcept;

// Solves one band from the curve (dB per graphic band). bandIndex selects the frequency limits;
// a negative index uses band 0's.
MatchEqBand solveMatchBand (const MatchCurve& curve, const MatchBandLayout& layout, int bandIndex);

class MatchEq
{
public:
    static constexpr int numBands = 6;
    static constexpr float minGainDb = -18.0f, maxGainDb = 18.0f;
    static constexpr float minBandFrequency = 20.0f, maxBandFrequency = 20000.0f;
    static constexpr float minLowCutHz = 20.0f, maxLowCutHz = 500.0f;
    static constexpr float brightnessFrequency = 8000.0f;

    // A second-order section's coefficients, already divided by a0.
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    MatchEq() = default;

    // Message thread, audio stopped: designs every section for the sample rate and clears them.
    void prepare (double sampleRate);

    // Clears every filter state before the next block; safe from any thread.
    void reset() noexcept;

    // Audio thread, in place; does nothing until prepared.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept
    {
        process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }

    // Setters: any thread; each holds the equaliser's spin lock only for its change, and the
    // audio thread redesigns the changed sections at the start of its next block.
    void setBand (int index, const MatchEqBand& band);      // copied as given; index above 5 ignored
    void setBandGain (int index, float gainDb);             // -18 .. 18 dB; index outside 0..5 ignored
    void setBandFrequency (int index, float hz);            // 20 .. 20000 Hz; index outside 0..5 ignored
    void setInputGain (float gainDb);                       // -18 .. 18 dB
    void setLowCutEnabled (bool shouldCut);
    void setLowCutFrequency (float hz);                     // 20 .. 500 Hz
    void setBrightness (float gainDb);                      // -18 .. 18 dB

    // Solves the six bands from the curve (outside the lock), installs them and clears the states.
    void applyMatchedBands (const MatchCurve& curve);

    // Redesign requests; the setters already do this. recalculate also clears every filter state.
    void updateBandCoefficients (int index);
    void recalculate();
    void designLowCut();
    void designBrightness();

    MatchEqBand getBand (int index) const;                  // index outside 0..5 gives a default band
    std::array<MatchEqBand, numBands> getBands() const;
    float getInputGain() const;
    float getBrightness() const;
    bool isLowCutEnabled() const;
    float getLowCutFrequency() const;
    double getSampleRate() const noexcept { return preparedSampleRate.load(); }

    // Summed magnitude response of the six bands in dB at each frequency (for the curve display).
    void getMagnitudeResponse (const std::vector<float>& frequencies, std::vector<float>& outDb) const;

    // Section designs at a sample rate (frequencies above the design limit are designed at it).
    static Coefficients designBand (const MatchEqBand& band, double sampleRate) noexcept;
    static Coefficients designLowCutSection (float hz, double sampleRate) noexcept;
    static Coefficients designBrightnessSection (float gainDb, double sampleRate) noexcept;

    bool isPrepared() const noexcept { return prepared; }

private:
    struct Settings
    {
        std::array<MatchEqBand, numBands> bands;
        float inputGainDb = 0.0f;
        float brightnessDb = 0.0f;
        bool lowCutEnabled = true;
        float lowCutHz = 60.0f;
    };

    // One biquad with its own state for channel 0 and one shared by every other channel.
    struct Section
    {
        Coefficients c;
        std::array<std::array<float, 4>, 2> state {};   // x1, x2, y1, y2

        void run (float* samples, int numSamples, int stateIndex) noexcept;
        void clear() noexcept { state = {}; }
    };

    static Settings defaultSettings() noexcept;
    void adoptSettings() noexcept;
    void designAll() noexcept;
    void clearAll() noexcept;
    void runPair (float* const* channels, int numPaired, int numSamples, Section* const* running, int numRunning,
                  float inputGain) noexcept;

    SettingsHandOver<Settings> settings { defaultSettings() };
    std::atomic<bool> resetPending { false };
    std::atomic<double> preparedSampleRate { 0.0 };

    // Audio-thread copies.
    Settings active = defaultSettings();
    std::uint32_t seenVersion = 0;
    double sampleRate = 44100.0;
    bool prepared = false;
    std::array<Section, numBands> bandSections;
    Section lowCut, brightness;
};
