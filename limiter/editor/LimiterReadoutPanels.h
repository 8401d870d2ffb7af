// The limiter window's three numeric read-outs: input peak, gain reduction and output peak, each
// a card with its title, its value and a bar. The content's timer hands each its value, and each
// repaints only when its text or its bar changed.
#pragma once

#include "platform/RepaintOnChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** A peak level in dB: "-inf dB" at -59 dB and below, its bar stops at -60 dB. */
class LevelReadoutPanel : public juce::Component
{
public:
    LevelReadoutPanel (const juce::String& title, juce::Colour valueColour);

    static juce::String levelText (float db);
    /** The level bar's rectangle for the current size and value (empty when nothing is drawn). */
    juce::Rectangle<float> getLevelBarArea() const;

    /** Takes a new value; repaints when it shows differently (then true). */
    bool show (float newValue);

    void paint (juce::Graphics&) override;

    float value = -100.0f;

private:
    veltrane::platform::RepaintOnChange<std::pair<juce::String, int>> shown;

    struct Layout
    {
        juce::Rectangle<float> title, value, track;
    };
    Layout layout() const;

    const juce::String title;
    const juce::Colour valueColour;
};

class InputPanel : public LevelReadoutPanel
{
public:
    InputPanel() : LevelReadoutPanel ("INPUT", juce::Colour (0xff00d4ff)) {}
};

class OutputPanel : public LevelReadoutPanel
{
public:
    OutputPanel() : LevelReadoutPanel ("OUTPUT", juce::Colour (0xff10ea67)) {}
};

/** The gain reduction: its magnitude in dB and a bar growing leftwards over 0..24 dB. */
class GRPanel : public juce::Component
{
public:
    static juce::String reductionText (float db);
    /** Green up to 30 % of the scale, gold above, red above 60 %. */
    static juce::Colour barColour (float db);
    juce::Rectangle<float> getTrackArea() const;
    juce::Rectangle<float> getBarArea() const;

    /** Takes a new value; repaints when it shows differently (then true). */
    bool show (float newValue);

    void paint (juce::Graphics&) override;

    float value = 0.0f;

private:
    veltrane::platform::RepaintOnChange<std::pair<juce::String, int>> shown;
};
