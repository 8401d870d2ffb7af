// The beat plug-in's three read-out panels: tempo and beat clock, the ducker's five bands, and
// the stereo width. Each reads the processor on its own repaint timer and takes no input.
#pragma once

#include "platform/BlockActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TessarelProcessor;

class TempoPanel : public juce::Component, public juce::Timer
{
public:
    explicit TempoPanel (TessarelProcessor& processor);
    ~TempoPanel() override;

    /** Where beat dot i (0..3) sits in a panel of the current size. */
    juce::Rectangle<float> getBeatDotArea (int i) const;
    juce::Rectangle<float> getStatusLineArea() const;

    void paint (juce::Graphics&) override;

    float flash = 0.0f;

private:
    void timerCallback() override { repaint(); }

    TessarelProcessor& processor;
};

class DuckerPanel : public juce::Component, public juce::Timer
{
public:
    explicit DuckerPanel (TessarelProcessor& processor);
    ~DuckerPanel() override;

    /** The track of band i (0..4), inside which the key rises and the reduction hangs. */
    juce::Rectangle<float> getBandTrackArea (int band) const;

    /** Whether the panel shows what the processor's blocks publish; while the host sends no
        blocks it shows rest instead (no key, no reduction), as the ducker itself would come to
        within its few milliseconds of release. */
    bool showsLiveValues() const noexcept { return blocksArriving; }

    void paint (juce::Graphics&) override;
    /** One tick: notes whether blocks still arrive, then repaints. */
    void timerCallback() override;

private:
    TessarelProcessor& processor;
    veltrane::platform::BlockArrivalWatch blockWatch;
    bool blocksArriving = true;   // until the first tick has asked
};

class StereoPanel : public juce::Component, public juce::Timer
{
public:
    explicit StereoPanel (TessarelProcessor& processor);
    ~StereoPanel() override;

    juce::Rectangle<float> getTrackArea() const;
    /** The bar inside the track for a width in percent. */
    juce::Rectangle<float> getBarArea (float widthPercent) const;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { repaint(); }

    TessarelProcessor& processor;
};
