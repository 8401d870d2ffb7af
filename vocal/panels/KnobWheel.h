// How far a mouse wheel turns the effect panels' knobs and the mini layout's delay slider: as the
// framework's own sliders do, 0.15 of the range per wheel unit (a notch moves a few percent), a
// tenth of that with Shift held.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KnobWheel
{
inline float change (float minimum, float maximum, const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto delta = wheel.deltaX != 0.0f ? -wheel.deltaX : wheel.deltaY;
    const auto perUnit = e.mods.isShiftDown() ? 0.015f : 0.15f;
    return (maximum - minimum) * delta * (wheel.isReversed ? -perUnit : perUnit);
}
} // namespace KnobWheel
