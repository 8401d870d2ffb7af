/*
 * Shows the reverb level as five stacked segments and sets it from a mouse release. litCountFor
 * turns a dB value into a number of lit segments. segmentBounds lays the rows out bottom to top,
 * and both paint and segmentAtY use it.
 */
#include "MiniReverbStepIndicator.h"

MiniReverbStepIndicator::MiniReverbStepIndicator()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int MiniReverbStepIndicator::litCountFor (float db) noexcept
{
    // Thresholds sit between the step values; anything above 6 dB lights all five segments.
    if (db <= -19.0f) return 0;
    if (db <= -7.0f)  return 1;
    if (db <= 0.5f)   return 2;
    if (db <= 4.0f)   return 3;
    if (db <= 6.0f)   return 4;
    return 5;
}

float MiniReverbStepIndicator::segmentHeight() const noexcept
{
    // Subtracts a 4 pixel margin and four 2 pixel gaps, then splits the rest five ways. For
    // example, a height of 54 gives (50 - 8) / 5 = 8.4.
    return ((float) juce::jmax (getHeight() - 4, 0) - 8.0f) / 5.0f;
}

juce::Rectangle<float> MiniReverbStepIndicator::segmentBounds (int segment) const noexcept
{
    const auto s = segmentHeight();
    // Segment 0 sits in the bottom row (row 4).
    const auto row = 4 - segment;
    return { 1.0f, 2.0f + (float) row * (s + 2.0f), (float) juce::jmax (getWidth() - 2, 0), s };
}

int MiniReverbStepIndicator::segmentAtY (float y) const noexcept
{
    for (int j = 0; j < 5; ++j)
    {
        const auto row = segmentBounds (j);
        // The row is half-open, so a y in a 2 pixel gap returns -1. Rows of zero or negative
        // height on a tiny component never match.
        if (row.getHeight() > 0.0f && y >= row.getY() && y < row.getBottom())
            return j;
    }
    return -1;
}

void MiniReverbStepIndicator::paint (juce::Graphics& g)
{
    // Colours run from the bottom: two greens, then yellow, orange and red.
    static constexpr juce::uint32 litColours[] { 0xff00cc66, 0xff00cc66, 0xffffcc00, 0xffff8800, 0xffff4444 };
    const auto lit = litCountFor (valueDb);
    for (int j = 0; j < 5; ++j)
    {
        const auto row = segmentBounds (j);
        if (row.getHeight() <= 0.0f)
            continue;
        g.setColour (juce::Colour (j < lit ? litColours[j] : 0xff1a1a1a));
        g.fillRoundedRectangle (row, 1.5f);
    }
}

void MiniReverbStepIndicator::mouseUp (const juce::MouseEvent& event)
{
    const auto segment = segmentAtY (event.position.y);
    if (segment < 0)
        return;

    // A release on the topmost lit segment switches the reverb off.
    valueDb = segment + 1 == litCountFor (valueDb) ? silentDb : stepValuesDb[(size_t) segment];
    if (onChange)
        onChange (valueDb);
    repaint();
}
