// The companions' rotary knob (see LargeKnob.h).
#include "beat/widgets/LargeKnob.h"

#include "beat/widgets/CompanionText.h"

#include <cmath>

namespace
{
// Zero sits at 135 degrees, down-left with y pointing down. The full range ends at 405, which is
// 45 degrees, down-right, leaving the gap at the bottom.
constexpr float sweepRadians = 4.712389f; // 270 degrees
constexpr float startRadians = 2.3561945f; // 135 degrees: down-left
constexpr float indicatorRadius = 44.5f;
// 200 units of vertical drag cover the whole range.
constexpr float dragFractionPerUnit = 0.5f / 100.0f;
} // namespace

LargeKnob::LargeKnob (const juce::String& labelText, juce::Colour valueColour, CompanionVariant variantToUse,
                      const CompanionPictureSource* pictureSource)
    : label (labelText),
      colour (valueColour),
      indicatorColour (variantToUse == CompanionVariant::limiter ? valueColour : juce::Colour (0xffef4444)),
      variant (variantToUse),
      pictures (pictureSource)
{
}

void LargeKnob::setValue (float v)
{
    value = v;
    if (onValueChange)
        onValueChange (v);
    repaint();
}

juce::Rectangle<float> LargeKnob::getKnobArea() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // A non-zero knobOnLeft puts the knob at the left edge; otherwise it is flush with the right
    // edge. For a widget 300 wide it then starts at x 175. It is always centred vertically.
    const auto knobX = knobOnLeft != 0 ? 0.0f : w - knobSize;
    return { knobX, h * 0.5f - knobSize * 0.5f, knobSize, knobSize };
}

juce::Rectangle<float> LargeKnob::getTextColumn() const
{
    // The column takes whatever the knob and the gap leave. Width 300 gives 169 units, starting at
    // 131 when the knob is on the left and at 0 when it is on the right.
    const auto textX = knobOnLeft != 0 ? knobSize + textGap : 0.0f;
    return { textX, 0.0f, (float) getWidth() - (knobSize + textGap), (float) getHeight() };
}

float LargeKnob::getIndicatorAngle() const
{
    // An empty range puts the dot at the start rather than dividing by zero.
    auto g = maxValue > minValue ? (value - minValue) / (maxValue - minValue) : 0.0f;
    // A NaN or infinite value or range would otherwise send the dot off the drawing.
    if (! std::isfinite (g))
        g = 0.0f;
    // The limiter's dot never leaves the sweep, whatever the owner stored; the beat plug-in's
    // shows a value outside the range outside the sweep.
    if (variant == CompanionVariant::limiter)
        g = juce::jlimit (0.0f, 1.0f, g);
    // Range 0 to 100, value 50: g is 0.5, so the angle is 2.356 + 2.356 = 4.712 rad (270 degrees),
    // straight up.
    return g * sweepRadians + startRadians;
}

juce::String LargeKnob::getValueText() const
{
    // The cast truncates, so 49.9 shows as "49%". Every other case shows one decimal followed by
    // suffix.
    if (showPercent && variant == CompanionVariant::beat)
        return juce::String ((int) value) + "%";
    return juce::String (value, 1) + suffix;
}

void LargeKnob::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto knob = getKnobArea();
    const auto centre = knob.getCentre();

    const auto picture = pictures != nullptr ? pictures->get (CompanionPicture::knob) : juce::Image();
    // The picture is scaled by its width alone to knobSize and placed at the knob's top-left. A
    // 250-pixel-wide picture is drawn at 0.5; its height takes the same factor.
    if (picture.isValid() && picture.getWidth() > 0)
    {
        const auto s = knobSize / (float) picture.getWidth();
        g.drawImageTransformed (picture, juce::AffineTransform::scale (s).translated (knob.getX(), knob.getY()));
    }
    else
    {
        g.setColour (juce::Colour (0xff2d2d32));
        g.fillEllipse (knob);
        g.setColour (juce::Colour (0xff252529));
        g.drawEllipse (knob.reduced (2.0f), 2.0f);
    }

    const auto angle = getIndicatorAngle();
    // The dot sits 44.5 from the centre, inside the knob's 62.5 radius.
    const juce::Point<float> dot (centre.x + std::cos (angle) * indicatorRadius, centre.y + std::sin (angle) * indicatorRadius);
    const bool limiterLook = variant == CompanionVariant::limiter;
    const auto outer = limiterLook ? 8.0f : 6.0f;
    const auto inner = limiterLook ? 5.0f : 4.0f;
    g.setColour (indicatorColour);
    g.fillEllipse (juce::Rectangle<float> (outer, outer).withCentre (dot));
    g.setColour (juce::Colour (0xff000000));
    g.fillEllipse (juce::Rectangle<float> (inner, inner).withCentre (dot));

    const auto column = getTextColumn();
    const auto justification = knobOnLeft != 0 ? juce::Justification::centredLeft : juce::Justification::centredRight;
    // The value takes the top 55 % of the widget's height and the label the rest, both aligned
    // towards the knob.
    CompanionText::draw (g, getValueText(), column.withHeight (0.55f * h), CompanionText::bold (16.0f), colour, justification);
    CompanionText::draw (g, label, column.withTrimmedTop (0.55f * h), CompanionText::plain (11.0f), juce::Colour (0xffb0b0b8),
                         justification);
}

void LargeKnob::changeByUser (float newValue)
{
    // When minValue exceeds maxValue, these two steps leave maxValue.
    newValue = juce::jmax (newValue, minValue);
    newValue = juce::jmin (newValue, maxValue);
    value = newValue;
    if (onValueChange)
        onValueChange (newValue);
    repaint();
}

void LargeKnob::mouseDown (const juce::MouseEvent& e)
{
    // Each drag step is measured from the previous event, not from the press, so the value follows
    // the mouse incrementally.
    lastDragY = e.getPosition().y;
    dragging = true;
}

void LargeKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const auto y = e.getPosition().y;
    // An empty or inverted range freezes the limiter's knob. The beat plug-in's knob still passes
    // its value through changeByUser.
    const bool movable = variant == CompanionVariant::beat || maxValue > minValue;
    if (movable)
        changeByUser ((float) (lastDragY - y) * dragFractionPerUnit * (maxValue - minValue) + value);
    // This is updated even when the knob cannot move, so motion made while frozen is never
    // replayed later.
    lastDragY = y;
}

void LargeKnob::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void LargeKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    // The default is stored as it is, without clamping to the range.
    value = defaultValue;
    if (onValueChange)
        onValueChange (defaultValue);
    repaint();
}

void LargeKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (variant != CompanionVariant::limiter)
    {
        // The base Component passes the wheel on to the parent, so only the limiter's knob takes
        // it.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    if (! (maxValue > minValue))
        return;
    // Range 0 to 100 with a wheel deltaY of 0.1: 0.1 × 100 × 0.01 adds 0.1, or 0.01 with shift
    // held.
    const auto step = e.mods.isShiftDown() ? 0.001f : 0.01f;
    changeByUser (value + (maxValue - minValue) * wheel.deltaY * step);
}
