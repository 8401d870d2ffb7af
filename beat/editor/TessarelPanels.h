// The beat plug-in's three read-out panels: tempo and beat clock, the ducker's five bands, and
// the stereo width. Each paints what the processor holds and takes no input; the content's refresh
// ticks ask each whether that changed, and only then does it repaint.
#pragma once

#include "platform/BlockActivity.h"
#include "platform/RepaintOnChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class TessarelProcessor;

class TempoPanel : public juce::Component
{
public:
    explicit TempoPanel (TessarelProcessor& processor);

    /** One refresh tick (every 33 ms): the beat light's fade, and a repaint when what the panel
        shows changed (then true). */
    bool refresh();

    /** Where beat dot i (0..3) sits in a panel of the current size. */
    juce::Rectangle<float> getBeatDotArea (int i) const;
    juce::Rectangle<float> getStatusLineArea() const;

    void paint (juce::Graphics&) override;

    /** The beat light's glow after a downbeat, fading by a factor of 0.85 every 66 ms. */
    float flash = 0.0f;

private:
    /** Everything the panel draws: the detector's states and numbers, the light's glow, the
        status text. */
    struct Drawn
    {
        std::array<int, 11> numbers;
        juce::String status;
        bool operator== (const Drawn& other) const { return numbers == other.numbers && status == other.status; }
    };
    Drawn drawnState() const;

    TessarelProcessor& processor;
    veltrane::platform::RepaintOnChange<Drawn> shown;
};

class DuckerPanel : public juce::Component
{
public:
    explicit DuckerPanel (TessarelProcessor& processor);

    /** The track of band i (0..4), inside which the key rises and the reduction hangs. */
    juce::Rectangle<float> getBandTrackArea (int band) const;

    /** Whether the panel shows what the processor's blocks publish; while the host sends no
        blocks it shows rest instead (no key, no reduction), as the ducker itself would come to
        within its few milliseconds of release. */
    bool showsLiveValues() const noexcept { return blocksArriving; }

    void paint (juce::Graphics&) override;
    /** One refresh tick: notes whether blocks still arrive, and repaints when a band's key or
        reduction as drawn changed (then true). */
    bool refresh();

private:
    /** Per band the key's and the reduction's heights and the reduction's read-out (tenths of a dB). */
    using Drawn = std::array<int, 15>;
    Drawn drawnState() const;
    float keyDb (int band) const;
    float reductionDb (int band) const;

    TessarelProcessor& processor;
    veltrane::platform::BlockArrivalWatch blockWatch;
    bool blocksArriving = true;   // until the first tick has asked
    veltrane::platform::RepaintOnChange<Drawn> shown;
};

class StereoPanel : public juce::Component
{
public:
    explicit StereoPanel (TessarelProcessor& processor);

    /** One refresh tick: repaints when the width in use (as drawn) changed (then true). */
    bool refresh();

    juce::Rectangle<float> getTrackArea() const;
    /** The bar inside the track for a width in percent. */
    juce::Rectangle<float> getBarArea (float widthPercent) const;

    void paint (juce::Graphics&) override;

private:
    float widthInUse() const;

    TessarelProcessor& processor;
    veltrane::platform::RepaintOnChange<int> shownWidth;
};
