/*
 * The record panel: an input meter next to a round record button, with a translated title and
 * instruction around them. `resized` places the meter and sizes the button square from the meter
 * width, compact mode, right inset and title flag, reserving two lines for the instruction when it
 * needs them. `tick`, called from the editor's frames, advances the meter and repaints while the
 * button is armed or recording. `paint` reads the processor's atomics for its state and uses the
 * wall clock for pulses and blinks. A click on the button arms recording, or stops an armed or
 * running take.
 */
#include "vocal/editor/RecordPanelComponent.h"

#include "MelisornLook.h"
#include "platform/ShownInWindow.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageTable.h"

#include <cmath>

namespace
{
constexpr int titleMessage = 124, armedMessage = 23, idleMessage = 24;
const juce::Colour gold { 0xffffd700 }, red { 0xffef4444 };

double nowMs()
{
    // The wall clock in ms plus the fraction of the high-resolution counter, which gives the
    // sine-based pulses and blinks a phase finer than a millisecond.
    return juce::Time::currentTimeMillis() + std::fmod (juce::Time::getMillisecondCounterHiRes(), 1.0);
}

juce::Rectangle<float> circle (float cx, float cy, float radius)
{
    return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace

RecordPanelComponent::RecordPanelComponent (OrbelinProcessor& owner)
    : processor (owner), meter (owner.inputPeakDb)
{
    meter.watchBlocks (owner.blockActivity);
    addAndMakeVisible (meter);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Each setter lays the panel out again and repaints only when the value really changes.
void RecordPanelComponent::setMeterWidth (int width)        { if (width != meterWidth)        { meterWidth = width;        resized(); repaint(); } }
void RecordPanelComponent::setCompact (bool shouldBe)       { if (shouldBe != compact)        { compact = shouldBe;        resized(); repaint(); } }
void RecordPanelComponent::setRightInset (int inset)        { if (inset != rightInset)        { rightInset = inset;        resized(); repaint(); } }
void RecordPanelComponent::setTitleHidden (bool hidden)     { if (hidden != titleHidden)      { titleHidden = hidden;      resized(); repaint(); } }

void RecordPanelComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // The title strip is up to 18 px high and disappears when the title is hidden.
    const int t = titleHidden ? 0 : juce::jmin (H, 18);
    const int hRest = H - t;
    int aw = juce::jmax (W - 12, 0);
    const int ah = juce::jmax (hRest - 8, 0);

    // The meter takes its width only while it fits, and the button's room is what is left.
    const int mw = juce::jmin (meterWidth, aw);
    aw -= mw;
    if (titleHidden)
        meter.setBounds (6, 11, mw, juce::jmax (ah + 16 - 25, 0));
    else
        meter.setBounds (6, t - 14, mw, ah + 16);

    const int gap = juce::jmin (4, aw);
    aw -= gap;
    const int x0 = 6 + mw + gap;
    // A right inset also takes a 4 px gap, and both are clamped so that `aw` never goes below
    // zero.
    if (rightInset > 0)
    {
        aw -= juce::jmin (rightInset, aw);
        aw -= juce::jmin (4, aw);
    }

    const bool roomy = ! compact && ! titleHidden;
    const float margin = roomy ? 16.0f : 4.0f;
    // The button's side is the smaller of the height less the margin and the width left. With H
    // 120, ah is 94 and s is 78 when roomy, and by is 18 + 4 + 8 - 8 = 22.
    auto s = juce::jmin ((float) ah - margin, (float) aw);
    const float by = (float) t + 4.0f + ((float) ah - s) / 2.0f - (roomy ? 8.0f : 0.0f);

    // An instruction that needs two lines to stay legible takes their height from the button.
    instructionRoom = roomy ? instructionHeight() : 0.0f;
    // Shrinks the button until the instruction's room fits under it and above 2 px from the bottom
    // edge, never below 0.
    if (roomy)
        s = juce::jmax (0.0f, juce::jmin (s, (float) H - 2.0f - instructionRoom - by));

    // Centres the square in the width left of the meter.
    const float bx = (float) x0 + ((float) aw - s) / 2.0f;
    buttonBounds = { bx, by, s, s };
}

// A new language can change how many lines the instruction needs, so the button is sized again.
void RecordPanelComponent::applyLanguageTexts()
{
    resized();
    repaint();
}

juce::Rectangle<float> RecordPanelComponent::instructionBox (juce::Rectangle<float> button, float height) const
{
    // The box reaches 100 px past the button on each side and is clipped to the text area.
    return juce::Rectangle<float> (button.getX() - 100.0f, button.getBottom(), juce::jmax (button.getWidth() + 200.0f, 0.0f), height)
        .getIntersection (textArea());
}

float RecordPanelComponent::instructionHeight() const
{
    // One line of 18 as the layout was drawn for; two lines, as high as their glyphs reach, where
    // one would have to shrink below the legible size.
    constexpr float oneLine = 18.0f, size = 11.0f;
    const auto text = getLanguageText (idleMessage);
    const auto face = MelisornLook::face (text, size, false);
    // The box under the button spans the panel's text area (the button and 100 on each side).
    const juce::Rectangle<float> roomiest (0.0f, 0.0f, textArea().getWidth(), 4.0f * size * juce::jmax (1.0f, face.scale));
    const auto lines = FittedText::fitLines (text, face, roomiest, FittedText::floorFor (size), 2);
    // Two lines with a pitch of 13.2 need ceil(26.4) = 27 px; one line keeps 18.
    return lines.size() > 1 ? juce::jmax (oneLine, std::ceil (FittedText::linePitch (lines) * (float) lines.size())) : oneLine;
}

juce::String RecordPanelComponent::formatSecondsLeft (float secondsLeft)
{
    // Truncates toward zero: 4.9 seconds shows as "4s".
    return juce::String ((int) secondsLeft) + "s";
}

juce::String RecordPanelComponent::tooltipForState() const
{
    // Only the compact panel has a tooltip, because it draws no instruction under the button.
    if (! compact)
        return {};

    if (processor.recording.load() && processor.recordBelowThreshold.load())
        return "Waiting...";

    return getLanguageText (processor.recordArmed.load() ? armedMessage : idleMessage);
}

void RecordPanelComponent::updateTooltip()
{
    const auto text = tooltipForState();
    // Sets the tooltip only when its text changes.
    if (text != getTooltip())
        setTooltip (text);
}

bool RecordPanelComponent::tick()
{
    // A panel that is not shown does no work and reports that nothing moved.
    if (! veltrane::platform::isShownInWindow (*this))
        return false;

    const auto meterMoved = meter.tick();
    updateTooltip();

    // An armed button pulses and a take's ring, countdown and waiting blink move on every tick.
    const auto armed = processor.recordArmed.load(), recording = processor.recording.load();
    // Reports the meter's own movement unless the armed and recording pair differs from
    // `shownState` or either is set, since those states animate on every tick.
    if (! shownState.differs ({ armed, recording }) && ! armed && ! recording)
        return meterMoved;
    repaint();
    return true;
}

void RecordPanelComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto p = event.position;
    const auto& b = buttonBounds;
    // A half-open test on the button square; a click elsewhere in the panel does nothing.
    if (! (p.x >= b.getX() && p.x < b.getRight() && p.y >= b.getY() && p.y < b.getBottom()))
        return;

    // A click while armed or recording stops; only an idle click arms.
    if (processor.recording.load() || processor.recordArmed.load())
        processor.stopRecording();
    else
        processor.armRecording();

    repaint();
}

void RecordPanelComponent::paint (juce::Graphics& g)
{
    const bool isRecording = processor.recording.load();
    const bool isArmed = processor.recordArmed.load();
    const bool isSilent = isRecording && processor.recordBelowThreshold.load();
    const auto& b = buttonBounds;

    g.setColour (juce::Colour (0xff2d2d32));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    if (! titleHidden)
    {
        // Title and instruction are centred on the button but kept inside the panel: a box that
        // ran past its edge would cut a long translation there.
        g.setColour (juce::Colours::white);
        // A 200 px box centred on the button, clipped so that it stays inside the text area.
        const juce::Rectangle<float> title (b.getX() + b.getWidth() / 2.0f - 100.0f, 0.0f, 200.0f, (float) juce::jmin (getHeight(), 18));
        MelisornLook::drawText (g, getLanguageText (titleMessage), title.getIntersection (textArea()), 12.0f, true);
    }

    drawRecordButton (g, b, isRecording, isArmed, isSilent);

    // Compact panels and panels without a title draw no instruction.
    if (compact || titleHidden)
        return;

    // The room under the button: two lines where the instruction needs them (see resized).
    const auto line = instructionBox (b, juce::jlimit (0.0f, instructionRoom, (float) getHeight() - 2.0f - b.getBottom()));
    if (! isRecording && ! isArmed)
    {
        g.setColour (juce::Colours::white);
        MelisornLook::drawTextLines (g, getLanguageText (idleMessage), line, 11.0f, false, juce::Justification::centred, 2);
    }
    else if (isArmed && ! isRecording)
    {
        g.setColour (gold);
        MelisornLook::drawText (g, getLanguageText (armedMessage), line, 10.0f, false);
    }
    else if (isSilent)
    {
        // sin(0.01 t) changes sign every 314 ms, so "Waiting..." alternates between full and 0.3
        // alpha.
        g.setColour (gold.withAlpha (std::sin (0.01 * nowMs()) > 0.0 ? 1.0f : 0.3f));
        MelisornLook::drawText (g, "Waiting...", line, 10.0f, true);
    }
}

juce::Rectangle<float> RecordPanelComponent::textArea() const
{
    auto area = getLocalBounds().toFloat().reduced (2.0f, 0.0f);
    // Text starts 2 px right of the meter, never past the panel's right edge.
    return area.withLeft (juce::jmin ((float) meter.getRight() + 2.0f, area.getRight()));
}

void RecordPanelComponent::drawRecordButton (juce::Graphics& g, juce::Rectangle<float> square,
                                             bool isRecording, bool isArmed, bool isSilent) const
{
    const float size = square.getWidth();
    const float r = size / 2.0f - 4.0f;
    // A button too small for its rings and dot is not drawn at all.
    if (r <= 2.0f)
        return;

    const float cx = square.getCentreX(), cy = square.getCentreY();
    const double t = nowMs();
    // sin(0.015 t) gives a blink that changes phase every 209 ms.
    const bool blinkOn = std::sin (0.015 * t) > 0.0;

    if (isRecording)
    {
        g.setColour (juce::Colour (0xff0d0d0f));
        g.drawEllipse (circle (cx, cy, r + 3.0f), 4.0f);

        const float progress = juce::jlimit (0.0f, 1.0f, processor.getRecordingProgress());
        if (progress > 0.0f)
        {
            // Angles here run clockwise from twelve o'clock, so 0 is the top of the ring.
            juce::Path arc;
            // The arc runs from 0 to progress times 2π; a progress of 0.25 reaches three o'clock.
            arc.addCentredArc (cx, cy, r + 3.0f, r + 3.0f, 0.0f, 0.0f, progress * juce::MathConstants<float>::twoPi, true);
            // During silence, the arc shows gold in the blink's off half and red otherwise.
            g.setColour (isSilent && ! blinkOn ? gold : red);
            g.strokePath (arc, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        g.setColour (juce::Colours::white);
        MelisornLook::drawText (g, formatSecondsLeft (processor.getRecordingSecondsLeft()),
                                { square.getX(), square.getY() + size - 16.0f, size, 16.0f }, 10.0f, true);
    }
    else if (isArmed)
    {
        // The pulse's alpha moves between 0 and 0.8 over about 1257 ms.
        const float pulse = (float) (std::sin (0.005 * t) * 0.5 + 0.5) * 0.8f;
        g.setColour (gold.withAlpha (pulse));
        g.drawEllipse (circle (cx, cy, r + 3.0f), 3.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xff49494c));
        g.drawEllipse (circle (cx, cy, r + 2.0f), 2.0f);
    }

    g.setColour (juce::Colour (0xff0a0a0b));
    g.fillEllipse (circle (cx, cy, r - 1.0f));

    // Idle colours, which recording and armed states replace below.
    juce::Colour face { 0xff2d2d32 }, dot { 0xffef4444 };
    if (isRecording)
    {
        face = isSilent && ! blinkOn ? juce::Colour (0xffd4b300) : juce::Colour (0xffb73434);
        dot = isSilent && ! blinkOn ? gold : juce::Colour (0xfff26f6f);
    }
    else if (isArmed)
    {
        face = juce::Colour (0xffd4b300);
        dot = gold;
    }

    g.setColour (face);
    g.fillEllipse (circle (cx, cy, r - 2.0f));

    const float d = r / 2.0f;
    // A shadow offset by 1 px, then the dot, then a small highlight at its upper left.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (circle (cx + 1.0f, cy + 1.0f, d));
    g.setColour (dot);
    g.fillEllipse (circle (cx, cy, d));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (cx - 0.6f * d, cy - 0.8f * d, 0.5f * d, 0.3f * d);
}
