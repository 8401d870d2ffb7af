// The mini layout's reverb level: a column of five segments. A release on a segment sets its
// level; a release on the topmost lit segment silences the reverb.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class MiniReverbStepIndicator : public juce::Component
{
public:
    MiniReverbStepIndicator();

    /** The levels of the segments, bottom to top, in dB. */
    static constexpr std::array<float, 5> stepValuesDb { -20.0f, -8.0f, 0.0f, 3.0f, 5.0f };
    static constexpr float silentDb = -60.0f;

    /** The reverb's master volume in dB, as the content last wrote it. */
    float valueDb = 0.0f;
    std::function<void (float)> onChange;

    /** How many segments a level lights (0 .. 5). */
    static int litCountFor (float db) noexcept;
    /** The segment (0 at the bottom) whose row holds the vertical position; -1 in a gap or outside. */
    int segmentAtY (float y) const noexcept;
    /** Row of segment j in the current size. */
    juce::Rectangle<float> segmentBounds (int segment) const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    float segmentHeight() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniReverbStepIndicator)
};
