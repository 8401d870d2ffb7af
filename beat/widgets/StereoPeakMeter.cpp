// The companions' two-channel level meter (see StereoPeakMeter.h).
#include "beat/widgets/StereoPeakMeter.h"

#include "beat/widgets/CompanionText.h"

namespace
{
// Maps dB to a share of the bar: -60 and below give 0, -30 gives 0.5, 0 and above give 1.
float fractionOfScale (float db)
{
    return (juce::jlimit (-60.0f, 0.0f, db) + 60.0f) / 60.0f;
}
} // namespace

StereoPeakMeter::StereoPeakMeter (const juce::String& labelText, CompanionVariant variantToUse)
    : label (labelText), variant (variantToUse)
{
}

// The bar always takes the new level. A louder level becomes the peak and restarts the hold at
// holdTicks.
void StereoPeakMeter::updateChannel (float level, float& current, float& peak, int& hold) const
{
    current = level;
    if (level > peak)
    {
        peak = level;
        hold = holdTicks;
        return;
    }

    // With hold at 30, the limiter's peak stays put for 30 ticks of counting down and starts
    // falling on the 31st.
    if (variant == CompanionVariant::limiter)
    {
        if (hold < 1)
            peak = juce::jmax (-60.0f, peak - 0.5f);
        else
            --hold;
        return;
    }

    // Once the beat plug-in's hold has run out the peak falls every tick until a louder level
    // arrives; the counter rests at 0 rather than counting down for ever.
    hold = juce::jmax (hold - 1, 0);
    // After a new peak with hold 30, the 30th quieter tick brings hold to 0 and drops the peak on
    // that same tick.
    if (hold <= 0)
        peak -= 1.0f;
}

bool StereoPeakMeter::setLevels (float left, float right)
{
    updateChannel (left, levelL, peakL, holdL);
    updateChannel (right, levelR, peakR, holdR);

    // A peak mark is drawn only above 1 % of the scale.
    using veltrane::platform::drawnStep;
    // Any peak at or under 1 % of the scale counts as no mark, matching drawBar's threshold, so
    // its movement there never causes a repaint.
    const auto mark = [] (float peak) { return fractionOfScale (peak) > 0.01f ? drawnStep (fractionOfScale (peak)) : 0; };
    // Both channels' ballistics advance before this check, so peaks keep falling and holds keep
    // counting even on ticks that do not repaint.
    if (! shown.differs ({ drawnStep (fractionOfScale (levelL)), drawnStep (fractionOfScale (levelR)), mark (peakL), mark (peakR) }))
        return false;
    repaint();
    return true;
}

float StereoPeakMeter::labelHeight() const
{
    return juce::jmin ((float) getHeight(), 12.0f);
}

juce::Rectangle<float> StereoPeakMeter::getLeftBarArea() const
{
    // The bar leaves 2 above it and 2 above the label. A meter 100 high gives bars 84 high.
    const auto barH = juce::jmax ((float) getHeight() - labelHeight() - 4.0f, 0.0f);
    const auto innerW = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    // A meter 40 wide has 38 inside. The left bar gets (38 − 2) / 2 = 18; the right bar starts at
    // 21 and is also 18 wide.
    const auto lw = juce::jmin (innerW, (innerW - 2.0f) * 0.5f);
    return { 1.0f, 2.0f, lw, barH };
}

juce::Rectangle<float> StereoPeakMeter::getRightBarArea() const
{
    const auto left = getLeftBarArea();
    const auto innerW = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const auto rest = innerW - left.getWidth();
    const auto gap = juce::jmin (rest, 2.0f);
    return { left.getWidth() + 1.0f + gap, 2.0f, rest - gap, left.getHeight() };
}

void StereoPeakMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto lh = labelHeight();
    CompanionText::draw (g, label, { 0.0f, h - lh, w, lh }, CompanionText::plain (9.0f), juce::Colour (0xff808088));

    const auto leftBar = getLeftBarArea();
    const auto barH = leftBar.getHeight();
    const auto innerW = juce::jmax (w - 2.0f, 0.0f);
    g.setColour (juce::Colour (0xff252529));
    g.fillRoundedRectangle ({ 1.0f, 2.0f, innerW, barH }, 3.0f);

    drawBar (g, leftBar, levelL, peakL);
    drawBar (g, getRightBarArea(), levelR, peakR);

    if (barH > 0.0f)
    {
        g.setColour (juce::Colour (0xff1a1a1e));
        // For a left bar 18 wide, the divider line lands at x 20, in the gap between the two bars.
        const auto x = (float) (int) (leftBar.getWidth() + 2.0f);
        g.fillRect (x, 2.0f, 1.0f, barH);
    }
}

void StereoPeakMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> r, float level, float peak) const
{
    const auto f = fractionOfScale (level);
    if (f > 0.0f)
    {
        const auto full = juce::jmax (r.getHeight() - 2.0f, 0.0f);
        const auto bh = juce::jmax (full * f, 0.0f);
        // The bar grows upwards from 1 above the area's bottom. At -30 dB it fills half of the
        // area's height less 2.
        const auto top = r.getY() + 1.0f + full - bh;
        // The gradient spans only the filled part, from its bottom to its top, so a bar of any
        // height shows all three colours.
        juce::ColourGradient gradient (juce::Colour (0xff10ea67), 0.0f, top + bh, juce::Colour (0xffef4444), 0.0f, top, false);
        gradient.addColour (0.6, juce::Colour (0xffffd700));
        g.setGradientFill (gradient);
        g.fillRoundedRectangle ({ r.getX() + 1.0f, top, juce::jmax (r.getWidth() - 2.0f, 0.0f), bh }, 1.0f);
    }

    const auto p = fractionOfScale (peak);
    if (p > 0.01f)
    {
        g.setColour (juce::Colours::white);
        // The mark is 2 high, at the peak's share of the area's height from its bottom. An area at
        // y 2, 84 high, with a peak at -30 dB gives y 43.
        g.fillRect (r.getX() + 1.0f, r.getY() + r.getHeight() - r.getHeight() * p - 1.0f, r.getWidth() - 2.0f, 2.0f);
    }
}
