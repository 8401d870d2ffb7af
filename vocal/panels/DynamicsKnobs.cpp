// The gate, compressor and de-esser knobs: one design, the members differ by their Style.
#include "vocal/panels/DynamicsKnobs.h"

#include "vocal/editor/MelisornLook.h"

#include "vocal/panels/KnobWheel.h"
#include "vocal/panels/PanelImages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr float startAngle = 2.3561945f;   // 135°, the minimum at the lower left
constexpr float sweepAngle = 4.712389f;    // 270°

// Below low gives low. Otherwise std::min caps at high.
float clampedTo (float v, float low, float high) noexcept
{
    return low > v ? low : std::min (high, v);
}
} // namespace

DynamicsKnob::DynamicsKnob (const juce::String& captionText, const juce::String& suffixText, Style knobStyle)
    : caption (captionText), suffix (suffixText), style (knobStyle)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The current value is only clamped into the new range, never moved to the default, and nothing is
// notified.
void DynamicsKnob::setRange (float newMin, float newMax, float newDefault)
{
    minValue = newMin;
    maxValue = newMax;
    defaultValue = newDefault;
    value = clampedTo (value, minValue, maxValue);
    repaint();
}

void DynamicsKnob::setValue (float newValue)
{
    // NaN lands on the maximum (the clamp's comparisons are false for it), like an infinity.
    // The panels set every knob on each refresh tick: only a new value is worth a repaint.
    const auto clamped = clampedTo (newValue, minValue, maxValue);
    if (clamped == value)
        return;
    value = clamped;
    repaint();
}

float DynamicsKnob::getPointerAngle() const noexcept
{
    const auto span = maxValue - minValue;
    // A zero span shows the minimum. The fraction sweeps 270° clockwise from 135° on screen. For
    // example, a fraction of 0.5 lands on 270°, straight up, because y grows downward.
    const auto fraction = span > 0.0f ? (value - minValue) / span : 0.0f;
    return fraction * sweepAngle + startAngle;
}

// With no decimals, %g prints the shortest form up to six significant digits: 2.5 as "2.5", -20 as
// "-20", and 1234567 as "1.23457e+06".
juce::String DynamicsKnob::formatNumber (float number, int places)
{
    if (places > 0)
        return juce::String (number, places);

    char text[32] {};
    std::snprintf (text, sizeof (text), "%g", (double) number);
    return juce::String (text);
}

juce::String DynamicsKnob::getValueText() const
{
    return formatNumber (value, decimals) + suffix;
}

//==============================================================================
void DynamicsKnob::mouseDown (const juce::MouseEvent& e)
{
    dragStartValue = value;
    dragStartY = e.getPosition().y;
}

void DynamicsKnob::mouseDrag (const juce::MouseEvent& e)
{
    const auto travel = (float) (dragStartY - e.getPosition().y);
    // A vertical travel of dragUnitsForFullRange pixels covers the whole range. The travel is
    // counted from the press, so moving back restores the start value.
    auto v = travel * ((maxValue - minValue) / dragUnitsForFullRange) + dragStartValue;

    v = clampedTo (v, minValue, maxValue);

    // Changes of 0.001 or less are dropped, which keeps tiny moves from notifying.
    if (std::abs (v - value) > 0.001f)
        changeTo (v);
}

// A drag still turns a greyed knob (the gate's threshold under AUTO shows what the gate found);
// the wheel, which a user moves in passing, leaves it alone.
void DynamicsKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    const auto v = clampedTo (value + KnobWheel::change (minValue, maxValue, e, wheel), minValue, maxValue);
    if (v != value)
        changeTo (v);
}

void DynamicsKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    // Sets defaultValue exactly as given and notifies, even when the knob already shows it.
    changeTo (defaultValue);
}

// The only path that calls onValueChange. It does not clamp, so callers clamp first.
void DynamicsKnob::changeTo (float v)
{
    value = v;
    if (onValueChange)
        onValueChange (v);
    repaint();
}

//==============================================================================
DynamicsKnob::Geometry DynamicsKnob::geometry() const noexcept
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    Geometry g {};
    // A label strip of at most 10 sits on top and a value strip of at most 14 at the bottom. The
    // knob square is 6 smaller than the space between them. For example, 60 × 80 gives an area of
    // 56, a size of 50 and a centre of (30, 38). A size factor of 0.8 then gives radius 20.
    g.labelH = std::min (h, 10.0f);
    g.valueH = std::min (h - g.labelH, 14.0f);
    const auto areaH = h - g.labelH - g.valueH;
    const auto gateSize = std::min (w, areaH) - 6.0f;
    g.cx = (w - gateSize) / 2.0f + gateSize / 2.0f;
    g.cy = g.labelH + (areaH - gateSize) / 2.0f + gateSize / 2.0f;
    // The smaller knobs keep the gate knob's centre; only the radius shrinks.
    g.size = gateSize * style.sizeFactor;
    g.r = g.size / 2.0f;
    return g;
}

juce::Point<float> DynamicsKnob::getKnobCentre() const noexcept
{
    const auto g = geometry();
    return { g.cx, g.cy };
}

float DynamicsKnob::getKnobRadius() const noexcept
{
    return geometry().r;
}

void DynamicsKnob::paint (juce::Graphics& g)
{
    // Drawn the same whether enabled or not: a disabled knob (the gate threshold under AUTO) only
    // stops taking the mouse, and its panel says why.

    const auto w = getWidth();
    const auto h = getHeight();
    const auto geo = geometry();

    g.setColour (juce::Colours::white);
    MelisornLook::drawText (g, caption, juce::Rectangle<int> (0, 0, w, (int) geo.labelH).toFloat(), style.captionHeight, false);

    g.setColour (style.valueColour);
    MelisornLook::drawText (g, getValueText(), juce::Rectangle<int> (0, h - (int) geo.valueH, w, (int) geo.valueH).toFloat(), 10.0f, true);

    // When the component is too small, only the two texts are drawn.
    if (geo.size <= 0.0f)
        return;

    const auto cx = geo.cx, cy = geo.cy, r = geo.r, size = geo.size;
    const auto angle = getPointerAngle();

    g.setColour (juce::Colour (0x66000000));
    g.fillEllipse (cx - r + 2.0f, cy - r + 2.0f, size, size);

    // Slot 0 takes the first knob image and any other slot the second. The compressor and de-esser
    // use 0, the gate 1.
    const auto image = getPanelImage (style.imageSlot == 0 ? PanelImage::knobFirst : PanelImage::knobSecond);
    if (image.isValid())
    {
        const auto side = (int) size;
        g.setOpacity (1.0f);
        g.drawImage (image, (int) (cx - r), (int) (cy - r), side, side, 0, 0, image.getWidth(), image.getHeight());
    }
    else
    {
        // The fallback stacks three discs, each 1.5 smaller and lighter, under a cap of 0.7 r in
        // the style's colour.
        for (int i = 0; i < 3; ++i)
        {
            const auto ri = r - 1.5f * (float) i;
            g.setColour (juce::Colour::fromFloatRGBA (0.35f + 0.08f * (float) i, 0.35f + 0.08f * (float) i,
                                                      0.35f + 0.08f * (float) i, 1.0f));
            g.fillEllipse (cx - ri, cy - ri, ri * 2.0f, ri * 2.0f);
        }
        g.setColour (style.capColour);
        g.fillEllipse (cx - 0.7f * r, cy - 0.7f * r, 1.4f * r, 1.4f * r);
    }

    // The pointer sits pointerInset inside the rim, along the same angle as the value.
    const auto px = cx + std::cos (angle) * (r - style.pointerInset);
    const auto py = cy + std::sin (angle) * (r - style.pointerInset);
    if (style.goldPointer)
    {
        g.setColour (juce::Colour (0xffffd700));
        g.fillEllipse (px - 3.5f, py - 3.5f, 7.0f, 7.0f);
        g.setColour (juce::Colours::black);
        g.fillEllipse (px - 2.5f, py - 2.5f, 5.0f, 5.0f);
    }
    else
    {
        g.setColour (juce::Colour (0x80000000));
        g.fillEllipse (px - 2.0f, py - 2.0f, 6.0f, 6.0f);
        g.setColour (juce::Colour (0xff00ff00));
        g.fillEllipse (px - 3.0f, py - 3.0f, 6.0f, 6.0f);
        g.setColour (juce::Colours::black);
        g.fillEllipse (px - 1.5f, py - 1.5f, 3.0f, 3.0f);
    }

    g.setColour (juce::Colour (0x80ffffff));
    // Ten ticks span the sweep, 8 outside the rim. Ticks 0, 3, 6 and 9 are longer and thicker, so
    // the first and last mark the minimum and maximum.
    for (int i = 0; i < 10; ++i)
    {
        const auto a = (float) i / 9.0f * sweepAngle + startAngle;
        const bool major = i % 3 == 0;
        const auto len = major ? 3.0f : 2.0f;
        const auto inner = r + 8.0f;
        g.drawLine (cx + std::cos (a) * inner, cy + std::sin (a) * inner,
                    cx + std::cos (a) * (inner + len), cy + std::sin (a) * (inner + len),
                    major ? 1.0f : 0.7f);
    }
}

//==============================================================================
NoiseGateKnob::NoiseGateKnob (const juce::String& c, const juce::String& s)
    : DynamicsKnob (c, s, { 9.0f, juce::Colour (0xff10ea67), 1.0f, 1, juce::Colour (0xff10ea67), 5.0f, false })
{
}

CompressorKnob::CompressorKnob (const juce::String& c, const juce::String& s)
    : DynamicsKnob (c, s, { 9.0f, juce::Colour (0xffffd700), 0.8f, 0, juce::Colour (0xff2a2a2a), 8.0f, true })
{
}

juce::String CompressorKnob::getValueText() const
{
    // Non-negative dB values get a plus sign unless the caption is "Threshold". For example, 3
    // reads "+3dB" and 0 reads "+0dB", while a threshold of -20 stays "-20dB".
    const bool signedGain = value >= 0.0f && suffix == "dB" && caption != "Threshold";
    return (signedGain ? "+" : "") + DynamicsKnob::getValueText();
}

DeEsserKnob::DeEsserKnob (const juce::String& c, const juce::String& s)
    : DynamicsKnob (c, s, { 10.0f, juce::Colour (0xffffd700), 0.8f, 0, juce::Colour (0xff2a2a2a), 8.0f, true })
{
}

juce::String DeEsserKnob::getValueText() const
{
    // Hertz values are truncated to whole numbers, ignoring decimals. For example, 6500.7 reads
    // "6500Hz".
    if (suffix == "Hz")
        return juce::String ((long long) value) + "Hz";
    return DynamicsKnob::getValueText();
}
