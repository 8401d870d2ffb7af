// Gain-reduction meters: one design, the members differ by their Style and colours.
#include "vocal/panels/GainReductionMeters.h"

#include "platform/ShownInWindow.h"
#include "vocal/editor/MelisornLook.h"

#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/NoiseGate.h"
#include "vocal/processor/language/LanguageTable.h"

#include <algorithm>
#include <cmath>

namespace
{
float clampedTo (float v, float low, float high) noexcept
{
    // NaN becomes the low end, so a broken reading shows as no reduction: clampedTo (NaN, 0, 15)
    // is 0, and clampedTo (-2, 0, 15) is also 0.
    return std::isnan (v) ? low : std::clamp (v, low, high);
}
} // namespace

GainReductionMeter::GainReductionMeter (std::function<float()> readReductionDb, Style meterStyle)
    : readReduction (std::move (readReductionDb)), style (std::move (meterStyle))
{
}

bool GainReductionMeter::tick()
{
    // Hidden meters skip both the read and the smoothing, so displayDb keeps its last value until
    // the meter shows again.
    if (! veltrane::platform::isShownInWindow (*this))
        return false;

    const auto reduction = blockWatch.blocksArriving() ? clampedTo (readReduction(), 0.0f, style.inputCapDb) : 0.0f;
    // One-pole smoothing moves 15% of the way to the new reading on each tick: a jump from 0 to 10
    // dB gives 1.5, then 2.775, and about 9 dB after 14 ticks.
    displayDb = displayDb * 0.85f + reduction * 0.15f;
    // Only a change in what paint would draw (the bar step or the read-out text) leads to a
    // repaint; smaller smoothing moves return false.
    if (! shown.differs (drawnState()))
        return false;
    repaint();
    return true;
}

float GainReductionMeter::shownDb() const noexcept
{
    // displayDb may exceed full scale (the compressor accepts up to 60 dB into a 20 dB bar), so
    // this clamp pins the bar at full.
    return clampedTo (displayDb, 0.0f, style.fullScaleDb);
}

juce::String GainReductionMeter::readoutText() const
{
    return readoutText (shownDb(), 1);
}

GainReductionMeter::Drawn GainReductionMeter::drawnState() const
{
    // Meters without a numeric read-out carry an empty string here, so for them only the bar step
    // decides a repaint.
    return { veltrane::platform::drawnStep (shownDb() / style.fullScaleDb), style.numericReadout ? readoutText() : juce::String() };
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (juce::Colours::white);
    // For heights under 18 px the bar height clamps to 0 and no fill is drawn.
    const auto labelH = std::min (h, 14);
    MelisornLook::drawText (g, labelText(), juce::Rectangle<int> (0, 0, w, labelH).toFloat(), 9.0f, false);

    const auto barTop = (float) (labelH + 2);
    const auto barW = (float) std::max (w - 2, 0);
    const auto barH = (float) std::max (h - labelH - 4, 0);
    g.setColour (juce::Colour (0xff0d0d0f));
    g.fillRoundedRectangle (1.0f, barTop, barW, barH, 3.0f);

    // The fill hangs down from barTop by this fraction: 7.5 dB on the gate's 15 dB scale fills
    // half the bar.
    const auto fraction = shownDb() / style.fullScaleDb;
    if (fraction * barH > 0.0f)
    {
        g.setColour (fillColourFor (fraction));
        g.fillRoundedRectangle (1.0f, barTop, barW, fraction * barH, 3.0f);
    }

    if (barW > 0.0f)
    {
        g.setColour (style.scaleLineColour);
        for (const auto d : style.scaleLinesDb)
            g.fillRect (1.0f, (float) (int) (d / style.fullScaleDb * barH + barTop), barW, 1.0f);
    }

    if (style.numericReadout)
    {
        g.setColour (juce::Colours::white);
        // Whole decibels where one decimal would not fit the narrow bar.
        const juce::Rectangle<float> box (1.0f, (float) (int) (barTop + barH / 2.0f - 8.0f), barW, 16.0f);
        auto text = readoutText();
        if (FittedText::fit (text, MelisornLook::face (text, 10.0f, true), box).text != text)
            text = readoutText (shownDb(), 0);
        MelisornLook::drawText (g, text, box, 10.0f, true);
    }
}

juce::String GainReductionMeter::readoutText (float reductionDb, int decimals)
{
    // A reduction that shows as zero at this precision is no reduction: no minus sign.
    const auto shown = decimals > 0 ? juce::String (reductionDb, decimals) : juce::String (juce::roundToInt (reductionDb));
    // At one decimal, 0.04 dB prints "0.0" with no sign and 0.06 dB prints "-0.1"; at zero
    // decimals, 0.4 dB rounds to "0".
    return shown.containsAnyOf ("123456789") ? "-" + shown : shown;
}

//==============================================================================
GainReductionMeter::Style NoiseGateGRMeter::meterStyle()
{
    // Gate: readings are held to 0..15 dB, the bar is full at 15 dB, there are marks at 5 and 10
    // dB, and there is no read-out.
    return { 15.0f, 15.0f, { 5.0f, 10.0f }, juce::Colour (0x4c6b6b73), false };
}

NoiseGateGRMeter::NoiseGateGRMeter (NoiseGate& source)
    : GainReductionMeter ([&source] { return source.getGainReductionDb(); }, meterStyle())
{
}

juce::Colour NoiseGateGRMeter::fillColourFor (float f) const
{
    // Four bands split at 0.3, 0.6 and 0.8 of full scale: 10 dB of 15 is 0.667 and takes the
    // second branch.
    if (f > 0.8f) return juce::Colour (0xffef4444);
    if (f > 0.6f) return juce::Colour (0xffff6b35);
    if (f > 0.3f) return juce::Colour (0xffffd700);
    return juce::Colour (0xff10ea67);
}

GainReductionMeter::Style DeEsserGRMeter::meterStyle()
{
    return { 12.0f, 12.0f, { 3.0f, 6.0f, 9.0f }, juce::Colour (0x4cbfbfbf), false };
}

DeEsserGRMeter::DeEsserGRMeter (DeEsser& source)
    : GainReductionMeter ([&source] { return source.getGainReductionDb(); }, meterStyle())
{
}

juce::Colour DeEsserGRMeter::fillColourFor (float f) const
{
    if (f > 0.75f) return juce::Colour (0xffef4444);
    if (f > 0.5f) return juce::Colour (0xffff6b35);
    return juce::Colour (0xff8b5cf6);
}

GainReductionMeter::Style GRMeterComponent::meterStyle()
{
    // Compressor: readings up to 60 dB are accepted, but the bar is full at 20 dB; there are marks
    // every 5 dB and the printed read-out is on.
    return { 60.0f, 20.0f, { 5.0f, 10.0f, 15.0f }, juce::Colour (0x4cbfbfbf), true };
}

GRMeterComponent::GRMeterComponent (Compressor& source)
    : GainReductionMeter ([&source] { return source.getGainReductionDb(); }, meterStyle())
{
}

juce::Colour GRMeterComponent::fillColourFor (float f) const
{
    if (f > 0.75f) return juce::Colour (0xffef4444);
    if (f >= 0.5f) return juce::Colour (0xffff6b35);
    return juce::Colour (0xffffd700);
}

juce::String GRMeterComponent::labelText() const
{
    // The label comes from the language table instead of the default "GR".
    return getLanguageText (164);
}
