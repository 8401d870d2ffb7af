/*
 * A small horizontal slider that holds a continuous delay value and also a note division chosen
 * from seven names, which its knob shows. Dragging, the wheel and a double click change the value
 * through changeTo, which calls onValueChange. A click with no drag steps the note and calls
 * onNoteChange. setValue and setNoteIndex clamp and repaint without calling either callback, so
 * the owner can push state in without echoes. paint and mouseDrag use the same trackLeft and
 * trackWidth geometry.
 */
#include "MiniDelaySlider.h"

#include "MelisornLook.h"

#include "vocal/panels/KnobWheel.h"

const char* MiniDelaySlider::noteName (int index) noexcept
{
    static const char* const names[numNotes] { "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2" };
    // An out-of-range index is clamped to the first or last name rather than read outside the
    // table.
    return names[juce::jlimit (0, numNotes - 1, index)];
}

MiniDelaySlider::MiniDelaySlider()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MiniDelaySlider::setValue (float newValue)
{
    const auto limited = juce::jlimit (minValue, maxValue, newValue);
    // An unchanged value skips the repaint.
    if (limited == value)
        return;
    value = limited;
    repaint();
}

void MiniDelaySlider::setNoteIndex (int index)
{
    const auto limited = juce::jlimit (0, numNotes - 1, index);
    if (limited == noteIndex)
        return;
    noteIndex = limited;
    repaint();
}

float MiniDelaySlider::knobHeight() const noexcept
{
    return (float) juce::jmax (getHeight() - 4, 0) - 2.0f;
}

float MiniDelaySlider::trackLeft() const noexcept
{
    // The track is inset by half the knob's width plus 3, so the knob stays inside at both ends.
    // At height 24 the knob is 18 by 28 and the track starts at 17, so its left edge is at 3.
    return (knobHeight() + 10.0f) / 2.0f + 3.0f;
}

float MiniDelaySlider::trackWidth() const noexcept
{
    return (float) juce::jmax (getWidth() - 2, 0) - (knobHeight() + 10.0f) - 4.0f;
}

void MiniDelaySlider::paint (juce::Graphics& g)
{
    const auto innerHeight = (float) juce::jmax (getHeight() - 4, 0);
    const auto kh = knobHeight();
    const auto kw = kh + 10.0f;
    const auto x0 = trackLeft();
    const auto tw = trackWidth();
    const auto cy = innerHeight / 2.0f + 2.0f;
    const auto span = maxValue - minValue;
    const auto fraction = span != 0.0f ? juce::jlimit (0.0f, 1.0f, (value - minValue) / span) : 0.0f;

    g.setColour (juce::Colour (0xff1a1a1a));
    g.fillRoundedRectangle (x0, cy - 1.5f, tw, 3.0f, 1.5f);

    g.setColour (colour.withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle (x0, cy - 1.5f, juce::jmax (tw * fraction, 0.0f), 3.0f, 1.5f);

    // Recomputed on every paint from the current value.
    knobBounds = { x0 + tw * fraction - kw / 2.0f, cy - kh / 2.0f, kw, kh };
    g.setColour (juce::Colour (0xff111111));
    g.fillRoundedRectangle (knobBounds, kh / 2.0f);

    g.setColour (juce::Colour (0xff00d4ff));
    MelisornLook::drawText (g, noteName (noteIndex), knobBounds, 10.0f, true);
}

void MiniDelaySlider::mouseDown (const juce::MouseEvent& event)
{
    dragStart = event.position;
    dragged = false;
}

void MiniDelaySlider::mouseDrag (const juce::MouseEvent& event)
{
    // Movements within the threshold of the press still count as a click, which mouseUp turns into
    // a note step.
    if (! dragged && event.position.getDistanceFrom (dragStart) <= dragThresholdPixels)
        return;

    dragged = true;
    const auto tw = trackWidth();
    // The value follows the pointer's absolute x on the track, not its offset from the press, so
    // the knob jumps under the pointer.
    const auto fraction = tw > 0.0f ? juce::jlimit (0.0f, 1.0f, (event.position.x - trackLeft()) / tw) : 0.0f;
    const auto newValue = minValue + fraction * (maxValue - minValue);
    if (std::abs (newValue - value) > 0.001f)
        changeTo (newValue);
}

void MiniDelaySlider::mouseUp (const juce::MouseEvent& event)
{
    if (! dragged)
    {
        // Right button steps back and any other button steps forward. It stops at the ends without
        // wrapping, and onNoteChange is still called when the index did not move.
        noteIndex = event.mods.isRightButtonDown() ? juce::jmax (0, noteIndex - 1)
                                                   : juce::jmin (numNotes - 1, noteIndex + 1);
        if (onNoteChange)
            onNoteChange (noteIndex);
        repaint();
    }
    dragged = false;
}

void MiniDelaySlider::mouseDoubleClick (const juce::MouseEvent&)
{
    changeTo (defaultValue);
}

void MiniDelaySlider::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    const auto newValue = juce::jlimit (minValue, maxValue, value + KnobWheel::change (minValue, maxValue, event, wheel));
    if (newValue != value)
        changeTo (newValue);
}

void MiniDelaySlider::changeTo (float newValue)
{
    // No clamping here: the drag path computes within the range and the wheel path clamps before
    // calling.
    value = newValue;
    if (onValueChange)
        onValueChange (value);
    repaint();
}
