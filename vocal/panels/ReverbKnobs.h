// The reverb panel's knobs: VOLUME (ReverbRoundKnob, "-inf dB" at the bottom; it also formats
// percentages) and GAIN / AIR (GainAirKnob). Dragged vertically, 200 units for the whole range; a
// double click restores the default; the owner mirrors values with setDisplayValue.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ReverbPanelKnob : public juce::Component
{
public:
    struct Style
    {
        float labelLimit, valueLimit;
        juce::Colour valueColour, disabledValueColour, dotColour;
    };

    static constexpr float dragUnitsForFullRange = 200.0f;

    ReverbPanelKnob (const juce::String& label, const juce::String& suffix, Style style);

    /** Mirrors a value, held within the range, without calling back. */
    void setDisplayValue (float v);
    float getValue() const noexcept { return value; }

    /** Angle of the pointer in degrees clockwise from straight up: -140 .. 140. */
    float getPointerDegrees() const noexcept;

    void setKnobEnabled (bool shouldBeEnabled);
    bool isKnobEnabled() const noexcept { return knobEnabled; }

    virtual juce::String getValueText() const;

    std::function<void (float)> onValueChange;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.5f, value = 0.5f;
    int decimals = 1;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

protected:
    juce::String label, suffix;

private:
    /** A drag or the wheel: the value within the range, told when it changed. */
    void turnTo (float wanted);

    Style style;
    float dragStartValue = 0.0f;
    int dragStartY = 0;
    bool knobEnabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPanelKnob)
};

class ReverbRoundKnob : public ReverbPanelKnob
{
public:
    ReverbRoundKnob (const juce::String& label, const juce::String& suffix);
    juce::String getValueText() const override;
};

class GainAirKnob : public ReverbPanelKnob
{
public:
    GainAirKnob (const juce::String& label, const juce::String& suffix);
};
