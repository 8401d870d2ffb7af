// The reverb panel's VOLUME, GAIN and AIR knobs.
#include "vocal/panels/ReverbKnobs.h"

#include "vocal/editor/MelisornLook.h"

#include "vocal/panels/KnobWheel.h"
#include "vocal/panels/PanelImages.h"

#include <algorithm>
#include <cmath>

ReverbPanelKnob::ReverbPanelKnob (const juce::String& labelText, const juce::String& suffixText, Style knobStyle)
    : label (labelText), suffix (suffixText), style (knobStyle)
{
    // The knob turns by vertical drags, so the cursor shows up and down.
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

// The panel sets its knobs on each refresh tick: only a change is worth a repaint.
void ReverbPanelKnob::setDisplayValue (float v)
{
    // NaN shows as the minimum, and other values are clamped. No callback runs, so values read
    // back from the processor are never written back to it.
    const auto limited = std::isnan (v) ? minimum : juce::jlimit (minimum, maximum, v);
    if (limited == value)
        return;
    value = limited;
    repaint();
}

void ReverbPanelKnob::setKnobEnabled (bool shouldBeEnabled)
{
    // A repaint is needed only on a change, since the colours depend on this flag.
    if (shouldBeEnabled == knobEnabled)
        return;
    knobEnabled = shouldBeEnabled;
    repaint();
}

float ReverbPanelKnob::getPointerDegrees() const noexcept
{
    const auto span = maximum - minimum;
    // A 280° sweep centred on straight up: the minimum points to -140°, the middle to 0° and the
    // maximum to +140°. A zero span points to -140°.
    const auto fraction = span > 0.0f ? (juce::jlimit (minimum, maximum, value) - minimum) / span : 0.0f;
    return fraction * 280.0f - 140.0f;
}

juce::String ReverbPanelKnob::getValueText() const
{
    return juce::String (value, decimals) + suffix;
}

void ReverbPanelKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! knobEnabled)
        return;
    // The drag is measured from the press, so a long drag accumulates no rounding drift.
    dragStartValue = value;
    dragStartY = e.getPosition().y;
}

void ReverbPanelKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! knobEnabled)
        return;

    // Dragging up raises the value, and dragUnitsForFullRange units of movement cover the whole
    // range; turnTo clamps the result.
    turnTo (dragStartValue + (float) (dragStartY - e.getPosition().y) * (maximum - minimum) / dragUnitsForFullRange);
}

void ReverbPanelKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The same wheel step as the framework's sliders: 15% of the range per unit, 1.5% with Shift
    // held.
    if (knobEnabled)
        turnTo (value + KnobWheel::change (minimum, maximum, e, wheel));
}

void ReverbPanelKnob::turnTo (float wanted)
{
    // A clamped value equal to the current one calls back nobody, so dragging past an end sends no
    // repeated writes.
    const auto v = juce::jlimit (minimum, maximum, wanted);
    if (v == value)
        return;

    value = v;
    if (onValueChange)
        onValueChange (v);
    repaint();
}

void ReverbPanelKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! knobEnabled)
        return;

    // Unlike turnTo, a reset calls back even when the value is already the default.
    value = defaultValue;
    if (onValueChange)
        onValueChange (defaultValue);
    repaint();
}

void ReverbPanelKnob::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The label strip is at the top and the value text at the bottom, each capped by the style;
    // the dial fills what is left, inset by 2.
    const auto lh = std::min (h, style.labelLimit);
    const auto vh = std::min (h - lh, style.valueLimit);

    g.setColour (knobEnabled ? juce::Colour (0xffb0b0b8) : juce::Colour (0xffbfbfbf));
    MelisornLook::drawText (g, label, { 0.0f, 0.0f, w, lh }, 11.0f, true);

    g.setColour (knobEnabled ? style.valueColour : style.disabledValueColour);
    MelisornLook::drawText (g, getValueText(), { 0.0f, h - vh, w, vh }, 11.0f, false);

    const auto boxW = std::max (w - 4.0f, 0.0f);
    const auto boxH = std::max (h - lh - vh - 4.0f, 0.0f);
    // The dial is a square of the smaller side, centred in the box.
    const auto d = std::min (boxW, boxH);
    const auto x = (boxW - d) / 2.0f + 2.0f;
    const auto y = (boxH - d) / 2.0f + lh + 2.0f;
    const auto cx = x + d / 2.0f, cy = y + d / 2.0f, r = d / 2.0f;
    const auto a = juce::degreesToRadians (getPointerDegrees());
    const auto sinA = std::sin (a), cosA = std::cos (a);

    const auto image = getPanelImage (PanelImage::reverbKnob);
    if (image.isValid())
    {
        g.drawImageWithin (image, (int) x, (int) y, (int) d, (int) d, juce::RectanglePlacement::centred);
        // Angle 0 points up, so x uses the sine and y minus the cosine. The dot sits 15 units
        // inside the rim of the artwork.
        const auto px = cx + sinA * (r - 15.0f), py = cy - cosA * (r - 15.0f);
        g.setColour (style.dotColour);
        g.fillEllipse (px - 3.5f, py - 3.5f, 7.0f, 7.0f);
        g.setColour (juce::Colours::black);
        g.fillEllipse (px - 2.5f, py - 2.5f, 5.0f, 5.0f);
        return;
    }

    // Without artwork the knob draws its own face: a disc, a darker ring and a red triangular
    // pointer, translucent when disabled.
    g.setColour (knobEnabled ? juce::Colour (0xff252529) : juce::Colour (0x80252529));
    g.fillEllipse (x, y, d, d);
    g.setColour (juce::Colour (0xff1a1a1e));
    g.drawEllipse (x + 1.0f, y + 1.0f, std::max (d - 2.0f, 0.0f), std::max (d - 2.0f, 0.0f), 2.0f);

    const juce::Point<float> tip (cx + sinA * (r - 6.0f), cy - cosA * (r - 6.0f));
    const juce::Point<float> base (cx + sinA * (r - 18.0f), cy - cosA * (r - 18.0f));
    juce::Path pointer;
    // The base corners are offset 4 units along (cos, sin), which is at right angles to the
    // pointer's direction (sin, -cos).
    pointer.addTriangle (tip, { base.x - 4.0f * cosA, base.y - 4.0f * sinA }, { base.x + 4.0f * cosA, base.y + 4.0f * sinA });
    g.setColour (juce::Colour (0xffff0000));
    g.fillPath (pointer);
}

//==============================================================================
ReverbRoundKnob::ReverbRoundKnob (const juce::String& l, const juce::String& s)
    : ReverbPanelKnob (l, s, { 10.0f, 12.0f, juce::Colour (0xffffd700), juce::Colour (0xffbfbfbf), juce::Colour (0xffffd700) })
{
}

juce::String ReverbRoundKnob::getValueText() const
{
    // Percentages show as whole numbers, truncated. Levels of -60 dB and below show as -inf.
    if (suffix == "%")
        return juce::String ((int) value) + "%";
    if (suffix == "dB")
        return value <= -60.0f ? juce::String ("-inf dB") : juce::String (value, decimals) + " dB";
    // Any other suffix uses the base format: the value at the set decimals, then the suffix.
    return ReverbPanelKnob::getValueText();
}

GainAirKnob::GainAirKnob (const juce::String& l, const juce::String& s)
    : ReverbPanelKnob (l, s, { 16.0f, 16.0f, juce::Colour (0xff00bfff), juce::Colour (0xff00bfff), juce::Colour (0xff00bfff) })
{
}
