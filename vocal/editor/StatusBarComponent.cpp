/*
 * Shows the status text beside a dot and the tempo text at the right. Both setters skip the
 * repaint when nothing changed, because the editor calls them on every tick. tick advances the
 * glow phase only while the strip is busy and shown in a window.
 */
#include "StatusBarComponent.h"

#include "MelisornLook.h"
#include "OutsideText.h"
#include "platform/ShownInWindow.h"

#include <cmath>

bool StatusBarComponent::isBusyStatusType (int statusType) noexcept
{
    // Every other type, including 0, 3 and 4, counts as idle.
    return statusType == 1 || statusType == 2 || statusType == 5 || statusType == 6 || statusType == 7;
}

void StatusBarComponent::setStatusText (const juce::String& text, bool isBusy)
{
    // Set on every editor tick: only a change is worth a repaint (the busy glow has its own tick).
    if (text == statusText && isBusy == busy)
        return;
    statusText = text;
    // The cut copy is what is drawn; the full text is kept so the next call can compare against
    // it.
    shownStatus = OutsideText::bounded (text, OutsideText::statusLine);
    busy = isBusy;
    repaint();
}

juce::String StatusBarComponent::formatTempo (double bpm, const juce::String& sourceText)
{
    // Halves go away from zero (119.5 reads 120); juce::roundToInt would round them to even.
    const auto rounded = std::isfinite (bpm) ? std::lround (bpm) : 0L;
    return sourceText + " " + juce::String ((juce::int64) rounded) + "BPM";
}

void StatusBarComponent::setTempoInfo (double bpm, const juce::String& sourceText)
{
    const auto text = formatTempo (bpm, sourceText);
    if (text == tempoText)
        return;

    tempoText = text;
    repaint();
}

bool StatusBarComponent::tick()
{
    if (! veltrane::platform::isShownInWindow (*this) || ! busy)
        return false;

    // At 0.15 radians a step, one glow cycle takes about 42 ticks.
    glowPhase += 0.15f;
    // Only the dot glows.
    repaint (0, 0, 26, getHeight());
    // True tells the caller that glowing continues.
    return true;
}

void StatusBarComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const auto cy = H / 2.0f;

    g.setColour (juce::Colour (0xff2d2d32));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, W, H }, 5.0f);

    const juce::Colour gold (0xffffd700);
    if (busy)
    {
        // The halo's alpha swings between 0 and 0.4 as the phase turns.
        g.setColour (gold.withAlpha ((std::sin (glowPhase) * 0.5f + 0.5f) * 0.4f));
        g.fillEllipse (7.0f, cy - 5.0f, 10.0f, 10.0f);
        g.setColour (gold);
    }
    else
    {
        g.setColour (juce::Colour (0xff10ea67));
    }
    g.fillEllipse (8.0f, cy - 4.0f, 8.0f, 8.0f);

    g.setColour (gold);
    // The status box runs from x = 26 to 134 pixels before the right edge, clamped at zero width.
    MelisornLook::drawText (g, shownStatus, { 26.0f, 0.0f, juce::jmax (W - 160.0f, 0.0f), H }, 15.0f, true,
                            juce::Justification::centredLeft);

    if (tempoText.isNotEmpty())
    {
        // Example: W = 400 gives c = 150, so the tempo is drawn from x = 258 over 134 pixels; a
        // strip narrower than 150 pixels gives the tempo all of it.
        const auto c = juce::jmin (W, 150.0f);
        g.setColour (juce::Colour (0xff00d4ff));
        MelisornLook::drawText (g, tempoText, { W - c + 8.0f, 0.0f, juce::jmax (c - 16.0f, 0.0f), H }, 13.0f, true,
                                juce::Justification::centredRight);
    }
}
