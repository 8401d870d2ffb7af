// The limiter window's three numeric read-outs: input peak, gain reduction and output peak, each
// a card with its title, its value and a bar. The content's timer writes the value.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A peak level in dB: "-inf dB" at -59 dB and below, its bar stops at -60 dB. */
class LevelReadoutPanel : public juce::Component
{
public:
    LevelReadoutPanel (const juce::String& title, juce::Colour valueColour);

    static juce::String levelText (float db);
    /** The level bar's rectangle for the current size and value (empty when nothing is drawn). */
    juce::Rectangle<float> getLevelBarArea() const;

    void paint (juce::Graphics&) override;

    float value = -100.0f;

private:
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

    void paint (juce::Graphics&) override;

    float value = 0.0f;
};
