// The companions' rotary knob: a 125-unit knob at one edge of the widget with its value and label
// beside it. Dragged vertically (0.5 % of the range per unit, upwards increases); a double click
// restores the default. A user change is reported through onValueChange; the owner sets the
// value, range and looks directly without a callback.
#pragma once

#include "beat/widgets/CompanionPictures.h"
#include "beat/widgets/CompanionVariant.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LargeKnob : public juce::Component
{
public:
    static constexpr float knobSize = 125.0f;
    static constexpr float textGap = 6.0f;

    /** The limiter's variant paints its dot in the given colour and clamps it to the sweep, and
        turns with the mouse wheel; the beat plug-in's paints a red dot. pictures may be null. */
    LargeKnob (const juce::String& labelText, juce::Colour valueColour,
               CompanionVariant variant = CompanionVariant::beat,
               const CompanionPictureSource* pictures = nullptr);

    /** Stores v as it is (no clamping), reports it through onValueChange and repaints. */
    void setValue (float v);

    juce::Rectangle<float> getKnobArea() const;
    juce::Rectangle<float> getTextColumn() const;
    /** The indicator's angle in radians from the positive x axis, y pointing down. */
    float getIndicatorAngle() const;
    juce::String getValueText() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    std::function<void (float)> onValueChange;
    juce::String label;
    juce::String suffix;
    juce::Colour colour;
    juce::Colour indicatorColour;
    int knobOnLeft = 1;
    float minValue = 0.0f, maxValue = 100.0f, defaultValue = 50.0f, value = 50.0f;
    bool showPercent = false;
    bool dragging = false;
    int lastDragY = 0;

private:
    void changeByUser (float newValue);

    const CompanionVariant variant;
    const CompanionPictureSource* const pictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LargeKnob)
};
