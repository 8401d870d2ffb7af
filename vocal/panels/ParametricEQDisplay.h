// The equaliser's curve display: the summed response of the six bands over a log frequency axis
// (20 Hz .. 20 kHz, ±18 dB), with one draggable handle per band. It reads the equaliser block
// itself, so it always shows what the audio thread applies; the panel's refresh repaints it when
// a band changed.
#pragma once

#include "platform/RepaintOnChange.h"
#include "vocal/processor/dynamics/MatchEq.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

class ParametricEQDisplay : public juce::Component
{
public:
    struct BandLimits
    {
        juce::uint32 colour;
        float lowestHz, highestHz, defaultHz;
    };
    static const std::array<BandLimits, MatchEq::numBands>& bandLimits() noexcept;

    static constexpr float handleHitRadius = 15.0f;

    /** Called after the user moved or reset a band, with its index. Besides the equaliser, a
        band's gain also goes to its host parameter, so that automation and the handle agree. */
    using GainParameterWriter = std::function<void (int band, float gainDb)>;

    ParametricEQDisplay (MatchEq& eq, GainParameterWriter writeGainParameter = {});

    /** Repaints when the equaliser's bands (or its sample rate) changed since the last paint was
        asked for: the match, a preset, the host's automation. */
    void refresh();

    std::function<void (int)> onBandChanged;

    const std::vector<float>& getFrequencies() const noexcept { return frequencies; }

    // Coordinates of the display.
    float xForFrequency (float hz) const noexcept;
    float yForGain (float db) const noexcept;
    float frequencyForX (float x) const noexcept;
    float gainForY (float y) const noexcept;

    /** Handle centre of a band as drawn now. */
    juce::Point<float> getHandlePosition (int band) const;
    /** The first band whose handle lies within the hit radius, or -1. */
    int hitTest (juce::Point<float> position) const;
    /** The band being dragged, or -1. */
    int getDraggedBand() const noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    /** Every band's type, frequency, gain, Q and switch, and the sample rate: what the curve and
        the handles are drawn from. */
    using Drawn = std::array<float, MatchEq::numBands * 5 + 1>;
    Drawn drawnState() const;

    juce::Point<float> handlePositionOf (const MatchEqBand& band) const noexcept;
    void setGain (int band, float gainDb);

    MatchEq& eq;
    GainParameterWriter writeGainParameter;
    std::array<bool, MatchEq::numBands> dragging {};
    std::vector<float> frequencies;
    std::vector<float> responseDb;
    veltrane::platform::RepaintOnChange<Drawn> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametricEQDisplay)
};
