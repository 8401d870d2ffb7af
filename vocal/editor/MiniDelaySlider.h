// The mini layout's delay slider: dragging sets one delay value (level or auto sensitivity, as
// the owner decides), as does the mouse wheel, a click steps the note value (right button down,
// others up) and a double click restores the default value.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MiniDelaySlider : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    MiniDelaySlider();

    static constexpr int numNotes = 7;
    static constexpr float dragThresholdPixels = 6.0f;
    static const char* noteName (int index) noexcept;

    /** Clamped to the range; repaints when it changed. */
    void setValue (float newValue);
    float getValue() const noexcept { return value; }
    /** Clamped to the notes; repaints when it changed. */
    void setNoteIndex (int index);

    float minValue = 0.0f, maxValue = 1.0f, defaultValue = 0.19f;
    juce::Colour colour { 0xff00d4ff };
    int noteIndex = 3;
    juce::Rectangle<float> knobBounds;
    std::function<void (float)> onValueChange;
    std::function<void (int)> onNoteChange;

    /** The track's left end and width for the current size. */
    float trackLeft() const noexcept;
    float trackWidth() const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    float knobHeight() const noexcept;
    void changeTo (float newValue);

    float value = 0.19f;
    juce::Point<float> dragStart;
    bool dragged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniDelaySlider)
};
