// The rotary knobs of the gate, compressor and de-esser panels: caption above, a knob turned by
// vertical dragging (150 units sweep the range), the value with its unit below, and a double click
// that restores the default. They hold no settings: the owning panel binds onValueChange.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DynamicsKnob : public juce::Component
{
public:
    /** What distinguishes the members of the family. */
    struct Style
    {
        float captionHeight = 9.0f;
        juce::Colour valueColour;
        float sizeFactor = 1.0f;          // of the knob diameter
        int imageSlot = 0;                 // shared "knob_png" slot: 0 first, 1 second
        juce::Colour capColour;
        float pointerInset = 5.0f;
        bool goldPointer = false;          // the compressor and de-esser pointer
    };

    static constexpr float dragUnitsForFullRange = 150.0f;

    DynamicsKnob (const juce::String& caption, const juce::String& suffix, Style style);

    /** Stores the range and default, then clamps the value into the range (no callback). */
    void setRange (float newMin, float newMax, float newDefault);

    /** Mirrors a value without calling back, clamped to the knob's range (NaN shows the maximum). */
    void setValue (float newValue);

    float getValue() const noexcept         { return value; }
    float getMinimum() const noexcept       { return minValue; }
    float getMaximum() const noexcept       { return maxValue; }
    float getDefault() const noexcept       { return defaultValue; }
    const juce::String& getCaption() const noexcept { return caption; }
    const juce::String& getSuffix() const noexcept  { return suffix; }

    /** Pointer angle in radians (y down): 135° at the minimum, sweeping 270° clockwise. */
    float getPointerAngle() const noexcept;

    /** The text drawn under the knob for the current value. */
    virtual juce::String getValueText() const;

    /** Knob centre and radius in the component's coordinates. */
    juce::Point<float> getKnobCentre() const noexcept;
    float getKnobRadius() const noexcept;

    std::function<void (float)> onValueChange;
    int decimals = 1;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** The value with `places` decimals; 0 gives the shortest form with at most six digits. */
    static juce::String formatNumber (float number, int places);

protected:
    juce::String caption, suffix;
    float minValue = 0.0f, maxValue = 1.0f, defaultValue = 0.5f, value = 0.5f;
    float dragStartValue = 0.0f;
    int dragStartY = 0;

private:
    struct Geometry
    {
        float labelH, valueH, cx, cy, size, r;
    };
    Geometry geometry() const noexcept;

    /** A user's change: the new value is shown and reported. */
    void changeTo (float v);

    Style style;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsKnob)
};

class NoiseGateKnob : public DynamicsKnob
{
public:
    NoiseGateKnob (const juce::String& caption, const juce::String& suffix);
};

class CompressorKnob : public DynamicsKnob
{
public:
    CompressorKnob (const juce::String& caption, const juce::String& suffix);
    /** Gains of 0 dB and above carry a "+" (not the threshold). */
    juce::String getValueText() const override;
};

class DeEsserKnob : public DynamicsKnob
{
public:
    DeEsserKnob (const juce::String& caption, const juce::String& suffix);
    /** Frequencies show as whole hertz, truncated. */
    juce::String getValueText() const override;
};
