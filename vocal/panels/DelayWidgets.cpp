// The delay panel's knob, switches and note selector.
#include "vocal/panels/DelayWidgets.h"

#include "vocal/editor/MelisornLook.h"

#include "vocal/panels/KnobWheel.h"
#include "vocal/panels/PanelImages.h"
#include "vocal/processor/language/LanguageTable.h"

#include <algorithm>
#include <cmath>

namespace
{
// Draws the on or off picture only when both switch images are loaded, and reports that through
// drawnAsImage. When it returns false nothing has been drawn, and the caller paints its own switch
// instead.
void drawFallbackOrImage (juce::Graphics& g, bool on, juce::Rectangle<float> box, bool& drawnAsImage)
{
    const auto onImage = getPanelImage (PanelImage::toggleOn);
    const auto offImage = getPanelImage (PanelImage::toggleOff);
    drawnAsImage = onImage.isValid() && offImage.isValid();
    if (drawnAsImage)
        g.drawImageWithin (on ? onImage : offImage, (int) box.getX(), (int) box.getY(), (int) box.getWidth(),
                           (int) box.getHeight(), juce::RectanglePlacement::centred);
}
} // namespace

//==============================================================================
DelayDoubleKnob::DelayDoubleKnob()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

// The value jumps to the new default without calling onVolumeChange. A range set after a value has
// been shown therefore replaces that value.
void DelayDoubleKnob::setVolumeRange (float min, float max, float d)
{
    halves[0].min = min; halves[0].max = max; halves[0].defaultValue = d; halves[0].value = d;
    repaint();
}

void DelayDoubleKnob::setSensitivityRange (float min, float max, float d)
{
    halves[1].min = min; halves[1].max = max; halves[1].defaultValue = d; halves[1].value = d;
    repaint();
}

// The panel sets both halves on each refresh tick: only a change is worth a repaint.
void DelayDoubleKnob::setHalfValue (Part& half, float v)
{
    // Here NaN falls to the half's minimum. The exact comparison skips the repaint when the panel
    // sends the same value again. This setter never notifies, so values the panel pushes in do not
    // echo back as user changes.
    const auto limited = std::isnan (v) ? half.min : juce::jlimit (half.min, half.max, v);
    if (limited == half.value)
        return;
    half.value = limited;
    repaint();
}

void DelayDoubleKnob::setHalfEnabled (Part& half, bool on)
{
    if (half.enabled == on)
        return;
    half.enabled = on;
    repaint();
}

void DelayDoubleKnob::setVolume (float v)             { setHalfValue (halves[0], v); }
void DelayDoubleKnob::setSensitivity (float v)        { setHalfValue (halves[1], v); }
void DelayDoubleKnob::setVolumeEnabled (bool on)      { setHalfEnabled (halves[0], on); }
void DelayDoubleKnob::setSensitivityEnabled (bool on) { setHalfEnabled (halves[1], on); }

// Returns nullptr for none. Every caller except turn checks for that before touching a part.
DelayDoubleKnob::Part* DelayDoubleKnob::partFor (Half half) noexcept
{
    return half == volume ? &halves[0] : half == sensitivity ? &halves[1] : nullptr;
}

DelayDoubleKnob::Half DelayDoubleKnob::hitTest (juce::Point<float> p) const noexcept
{
    // The centre sits 8 units above the component's middle, while paint draws at the middle. A
    // point up to 27.5 from it picks the SENS disc, up to 45 the VOL ring, and anything farther
    // picks none. For example, a point 30 away picks volume.
    const juce::Point<float> centre ((float) getWidth() * 0.5f, (float) getHeight() * 0.5f - 8.0f);
    const auto d = centre.getDistanceFrom (p);
    return d <= sensitivityRadius ? sensitivity : d <= volumeRadius ? volume : none;
}

void DelayDoubleKnob::notify (Half half, float v)
{
    // Only gestures (drag, wheel, double-click) reach here. The setters leave both callbacks
    // silent.
    if (half == volume && onVolumeChange)
        onVolumeChange (v);
    else if (half == sensitivity && onSensitivityChange)
        onSensitivityChange (v);
}

void DelayDoubleKnob::mouseDown (const juce::MouseEvent& e)
{
    // The hit half is kept even when disabled, so mouseDrag must check enabled again. The start
    // value and Y are only refreshed for an enabled half.
    active = hitTest (e.position);
    if (auto* part = partFor (active); part != nullptr && part->enabled)
    {
        dragStartValue = part->value;
        dragStartY = e.getPosition().y;
    }
}

void DelayDoubleKnob::mouseDrag (const juce::MouseEvent& e)
{
    auto* part = partFor (active);
    if (part == nullptr || ! part->enabled)
        return;

    // Travel is measured from the press, not summed per event, so dragging back returns to the
    // start value. VOL spans -60..0 over 200 units, so 100 px up adds 30 dB. SENS spans 0..1 over
    // 150 units, so 75 px up adds 0.5.
    const auto units = active == volume ? volumeDragUnits : sensitivityDragUnits;
    turn (active, dragStartValue + (float) (dragStartY - e.getPosition().y) * (part->max - part->min) / units);
}

// The wheel turns the half a press at the same point would drag.
void DelayDoubleKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The half is tested at the pointer's current spot, independent of any half chosen by an
    // earlier press.
    const auto half = hitTest (e.position);
    if (auto* part = partFor (half); part != nullptr && part->enabled)
        turn (half, part->value + KnobWheel::change (part->min, part->max, e, wheel));
}

void DelayDoubleKnob::turn (Half half, float wanted)
{
    // Not null-checked: callers pass only a half whose part they have already found.
    auto& part = *partFor (half);
    const auto v = juce::jlimit (part.min, part.max, wanted);
    // A clamped value that has not changed sends nothing. Pushing past an end therefore notifies
    // once, not on every move.
    if (v == part.value)
        return;

    part.value = v;
    notify (half, v);
    repaint();
}

void DelayDoubleKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto half = hitTest (e.position);
    auto* part = partFor (half);
    if (part == nullptr || ! part->enabled)
        return;

    // Unlike turn, this notifies even when the half already holds its default.
    part->value = part->defaultValue;
    notify (half, part->defaultValue);
    repaint();
}

void DelayDoubleKnob::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // c and d are the top-left corner of the 95-unit knob, centred in the component, so the centre
    // below is the component's middle.
    const auto c = (w - 95.0f) * 0.5f;
    const auto d = (h - 95.0f) * 0.5f;
    const juce::Point<float> centre (c + 47.5f, d + 47.5f);

    const auto image = getPanelImage (PanelImage::doubleKnob);
    if (image.isValid())
    {
        g.drawImageWithin (image, (int) c, (int) d, 95, 95, juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colour (0xff252529));
        g.fillEllipse (c, d, 95.0f, 95.0f);
        g.setColour (juce::Colour (0xff1a1a1e));
        g.drawEllipse (c + 1.0f, d + 1.0f, 93.0f, 93.0f, 2.0f);
        g.setColour (juce::Colour (0xff151519));
        g.fillEllipse (c + 20.0f, d + 20.0f, 55.0f, 55.0f);
        g.setColour (juce::Colour (0xff252529));
        g.drawEllipse (c + 21.0f, d + 21.0f, 53.0f, 53.0f, 1.0f);
    }

    auto drawDot = [&] (const Part& part, float radius, juce::Colour colour)
    {
        const auto span = part.max - part.min;
        // A zero span shows the minimum. The angle runs from -140° to +140°, with 0 pointing
        // straight up because x uses sin and y uses -cos. For example, a fraction of 0.5 puts the
        // dot directly above the centre.
        const auto fraction = span > 0.0f ? (part.value - part.min) / span : 0.0f;
        const auto a = juce::degreesToRadians (fraction * 280.0f - 140.0f);
        const auto x = centre.x + std::sin (a) * radius;
        const auto y = centre.y - std::cos (a) * radius;
        g.setColour (part.enabled ? colour : colour.withAlpha (0.4f));
        g.fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);
        g.setColour (juce::Colours::black);
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    };
    // The gold VOL dot rides at radius 36, inside the 27.5..45 ring that hitTest gives to volume.
    // The blue SENS dot at radius 25 sits inside the disc.
    drawDot (halves[0], 36.0f, juce::Colour (0xffffd700));
    drawDot (halves[1], 25.0f, juce::Colour (0xff00bfff));

    // The readouts sit 4 px under the knob, VOL in the left half and SENS in the right. The int
    // casts truncate toward zero, so -12.7 dB reads "-12dB".
    const auto textY = (int) (d + 95.0f) + 4;
    const auto half = getWidth() / 2;
    g.setColour (halves[0].enabled ? juce::Colour (0xffffd700) : juce::Colour (0xffbfbfbf));
    MelisornLook::drawText (g, "VOL: " + juce::String ((int) halves[0].value) + "dB", juce::Rectangle<int> (0, textY, half, 14).toFloat(), 9.0f, false);
    g.setColour (halves[1].enabled ? juce::Colour (0xff00bfff) : juce::Colour (0xffbfbfbf));
    MelisornLook::drawText (g, "SENS: " + juce::String ((int) (halves[1].value * 100.0f)) + "%",
                            juce::Rectangle<int> ((int) (w * 0.5f), textY, half, 14).toFloat(), 9.0f, false);
}

//==============================================================================
void DelayAutoToggle::mouseUp (const juce::MouseEvent& e)
{
    // A release after a drag, or any release while disabled, leaves the switch as it is.
    if (enabledFlag && ! e.mouseWasDraggedSinceMouseDown())
        flip();
}

void DelayAutoToggle::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto a = h - 2.0f;
    // The box is 25/14 as wide as it is tall. From a width of 96 it is capped at 96 × 53.76, which
    // keeps that ratio. For example, h = 30 gives a = 28 and a 50 × 28 box.
    const auto boxW = a * 1.7857143f > 96.0f ? 96.0f : a * 1.7857143f;
    const auto boxH = a * 1.7857143f > 96.0f ? 53.76f : a;
    const juce::Rectangle<float> box (0.0f, h * 0.5f - boxH * 0.5f, boxW, boxH);

    bool image = false;
    drawFallbackOrImage (g, state, box, image);
    float captionX = boxW + 8.0f;

    if (! image)
    {
        // The fallback track is 2m wide and m tall, with m at most 24 and at most 0.6 of the box
        // height, centred in the box. The thumb sits at the right end when on, and the caption
        // follows the track instead of the box.
        const auto m = std::min (24.0f, boxH * 0.6f);
        const juce::Rectangle<float> track (boxW * 0.5f - m, box.getY() + boxH * 0.5f - m * 0.5f, 2.0f * m, m);
        g.setColour (state ? juce::Colour (0xff00ff66) : juce::Colour (0xff3a3a40));
        g.fillRoundedRectangle (track, m * 0.5f);
        g.setColour (juce::Colours::white);
        const auto thumbX = state ? track.getX() + 2.0f * m - (m - 4.0f) - 2.0f : track.getX() + 2.0f;
        g.fillEllipse (thumbX, track.getY() + 2.0f, m - 4.0f, m - 4.0f);
        captionX = track.getX() + 2.0f * m + 8.0f;
    }

    g.setColour (enabledFlag ? juce::Colours::white : juce::Colour (0xff666666));
    // The caption ends at the switch's own edge.
    MelisornLook::drawText (g, caption, { captionX, 0.0f, std::max (w - captionX, 0.0f), h }, 11.0f, true, juce::Justification::centredLeft);
}

//==============================================================================
void BPMSyncToggle::mouseUp (const juce::MouseEvent& e)
{
    // Unlike the AUTO switch, a drag that ends inside the bounds still flips.
    if (enabledFlag && getLocalBounds().contains (e.getPosition()))
        flip();
}

void BPMSyncToggle::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The image box is 2·bh wide with bh at most 36. The fallback ignores bh: it draws a fixed 40
    // × 20 pill and puts the caption at 46.
    const auto bh = std::min (36.0f, h - 2.0f);
    const juce::Rectangle<float> box (0.0f, h * 0.5f - bh * 0.5f, 2.0f * bh, bh);

    bool image = false;
    drawFallbackOrImage (g, state, box, image);
    float captionX = 2.0f * bh + 6.0f;

    if (! image)
    {
        g.setColour (state ? juce::Colour (0xff10ea67) : juce::Colour (0xff252529));
        g.fillRoundedRectangle (0.0f, h * 0.5f - 10.0f, 40.0f, 20.0f, 10.0f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (state ? 22.0f : 2.0f, h * 0.5f - 8.0f, 16.0f, 16.0f);
        captionX = 46.0f;
    }

    g.setColour (enabledFlag ? juce::Colours::white : juce::Colour (0xffbfbfbf));
    MelisornLook::drawText (g, getLanguageText (117), { captionX, 0.0f, std::max (w - captionX, 0.0f), h }, 13.0f, true,
                            juce::Justification::centredLeft);
}

//==============================================================================
DelayNoteComboBox::DelayNoteComboBox()
{
    // Items get ids 1..7 in list order, so note index n is id n + 1. Id 4, chosen below, is index
    // 3, "1/4".
    int id = 1;
    for (const auto* text : { "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2" })
        combo.addItem (text, id++);

    combo.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2d2d32));
    combo.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    combo.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3a40));
    combo.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff00d4ff));

    // Shown without a notification: building the editor must not overwrite the user's note.
    combo.setSelectedId (4, juce::dontSendNotification);
    combo.onChange = [this]
    {
        // Id 0 means nothing is selected. Skipping it keeps -1 from ever being sent as a note.
        if (onNoteChange && combo.getSelectedId() > 0)
            onNoteChange (combo.getSelectedId() - 1);
    };
    addAndMakeVisible (combo);
}

void DelayNoteComboBox::setNoteIndex (int index)
{
    combo.setSelectedId (index + 1, juce::dontSendNotification);
}
