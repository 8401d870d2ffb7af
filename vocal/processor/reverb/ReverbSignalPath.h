// The reverb's DSP as one plain object: input equaliser, crossover, per-band pre-delay, early
// reflections and tank, the low shelf, band widths, master gain and the dry/wet crossfade.
// It knows nothing of parameter trees: a block gets its values as a ReverbParameterValues.
#pragma once

#include "ReverbDelays.h"
#include "ReverbFilters.h"
#include "ReverbParameters.h"
#include "ReverbTank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

class ReverbSignalPath
{
public:
    ReverbSignalPath();

    /** Sizes every line for the rate and puts the ramps at rest; the crossover is designed at
        `crossoverFrequency`, the equaliser and the shelf at the next block. */
    void prepare (double sampleRate, float crossoverFrequency);

    /** Silences every filter, line and tank, and marks the filter settings as not applied. */
    void clear() noexcept;

    /** Processes channels 0 and 1 in place (a mono buffer uses channel 0 for both sides). */
    void process (float* const* channels, int numChannels, int numSamples,
                  const ReverbParameterValues& values, float tempo) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    const ReverbTank& getLowTank() const noexcept { return lowTank; }
    const ReverbTank& getHighTank() const noexcept { return highTank; }
    const PreDelayLine& getLowPreDelay() const noexcept { return preDelays[0]; }
    const PreDelayLine& getHighPreDelay() const noexcept { return preDelays[2]; }

private:
    void setUpBlock (const ReverbParameterValues& values, float tempo) noexcept;
    void takeFilterDesigns() noexcept;
    void splitBands (const float* dryL, const float* dryR, int count,
                     float* lowL, float* lowR, float* highL, float* highR) noexcept;
    void mixStretch (float* dryL, const float* dryR, float* outR, int count,
                     const float* lowL, const float* lowR, const float* highL, const float* highR,
                     const float* erLowL, const float* erLowR, const float* erHighL, const float* erHighR) noexcept;

    // Samples each stage runs over before the next stage starts.
    static constexpr int stretch = 64;

    std::array<ReverbInputEq, 2> equalisers;
    std::array<ReverbCrossover, 2> crossovers;
    std::array<PreDelayLine, 4> preDelays;             // low L, low R, high L, high R
    std::array<EarlyReflections, 4> reflections;       // same order
    ReverbTank lowTank, highTank;
    std::array<LowShelf, 2> shelves;

    // The filters above run side by side in these, which hold their running states; the
    // designs are taken over whenever one of them changes.
    std::array<ReverbBiquadLanes, 2> equaliserLanes;     // bands 1 and 2, band 3
    std::array<ReverbBiquadLanes, 2> crossoverLanes;
    ReverbBiquadLanes shelfLanes;
    bool filtersRedesigned = true;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetLevel, masterGain;

    // A level in decibels turned into a gain only when it changes.
    struct GainFromDecibels
    {
        float decibels = std::numeric_limits<float>::quiet_NaN();
        float gain = 0.0f;

        float fromDecibels (float newDecibels) noexcept
        {
            if (! (newDecibels == decibels))
            {
                decibels = newDecibels;
                gain = reverbDecibelsToGain (newDecibels);
            }
            return gain;
        }
    };
    GainFromDecibels masterVolumeGain, lowGain, highGain;

    // Filter settings last designed; values no parameter can take mean "not applied yet".
    float appliedCrossover = 500.0f;
    std::array<float, 3> appliedEqFreq { -1.0f, -1.0f, -1.0f };
    std::array<float, 3> appliedEqGain { -999.0f, -999.0f, -999.0f };
    std::array<float, 3> appliedEqQ { -1.0f, -1.0f, -1.0f };
    float appliedLowBoost = -999.0f;

    float lowWidth = 1.0f, highWidth = 1.0f;
    double sampleRate = 44100.0;

    // What the last set-up was made for: every setting it makes is a plain function of these, so
    // the same values again change nothing and the set-up is skipped. Prepare and clear forget it.
    ReverbParameterValues setUpValues;
    float setUpTempo = 0.0f;
    bool setUpKnown = false;
};
