// The beat plug-in's three read-out panels: tempo and beat clock, the ducker's five bands, and
// the stereo width. Each reads the processor on its own repaint timer and takes no input.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TessarelProcessor;

class TempoPanel : public juce::Component, private juce::Timer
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

class DuckerPanel : public juce::Component, private juce::Timer
{
public:
    explicit DuckerPanel (TessarelProcessor& processor);
    ~DuckerPanel() override;

    /** The track of band i (0..4), inside which the key rises and the reduction hangs. */
    juce::Rectangle<float> getBandTrackArea (int band) const;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { repaint(); }

    TessarelProcessor& processor;
};

class StereoPanel : public juce::Component, private juce::Timer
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
