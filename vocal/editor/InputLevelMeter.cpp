/*
 * Drives a vertical input meter from a dB value that the audio thread publishes. tick samples that
 * value, or silence while no blocks arrive, and advance applies the rise and fall to level and
 * peak. A repaint is asked for only when the stepped bar height, peak height or bar colour
 * changes. paint and drawnState share one fixed -60 to 0 dB scale through fractionOfScale.
 */
#include "vocal/editor/InputLevelMeter.h"

#include "platform/ShownInWindow.h"

#include <cmath>

namespace
{
constexpr float silenceDb = -100.0f;   // what the processor publishes for a silent block

// Maps -60..0 dB linearly onto 0..1 and clamps it, so -12 dB gives 48/60 = 0.8, and -100 dB or a
// peak that has fallen below -60 gives 0.
float fractionOfScale (float db)
{
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}
} // namespace

InputLevelMeter::InputLevelMeter (const std::atomic<float>& peakSource)
    : inputPeakDb (peakSource)
{
}

void InputLevelMeter::advance (float inputDb)
{
    // A level from the audio thread that is not a number reads as silence.
    const float p = std::isfinite (inputDb) ? inputDb : -60.0f;
    // Rises at once but falls smoothly: at level -20 with input -40 the level becomes 0.9*-20 +
    // 0.1*-40 = -22.
    level = p > level ? p : 0.9f * level + 0.1f * p;
    // Holds a new maximum; otherwise it drops 0.5 dB per call with no floor, and the display
    // clamps it at the bottom of the scale.
    peak = p > peak ? p : peak - 0.5f;
}

bool InputLevelMeter::tick()
{
    // While hidden, no steps run, so level and peak stay where they were until the meter shows
    // again.
    if (! veltrane::platform::isShownInWindow (*this))
        return false;

    advance (blockWatch.blocksArriving() ? inputPeakDb.load (std::memory_order_relaxed) : silenceDb);
    // Compares the stepped heights and colour, not the raw floats, so small dB changes that would
    // draw the same pixels cause no repaint.
    if (! shown.differs (drawnState()))
        return false;
    repaint();
    return true;
}

InputLevelMeter::Drawn InputLevelMeter::drawnState() const
{
    using veltrane::platform::drawnStep;
    return { drawnStep (fractionOfScale (level)), drawnStep (fractionOfScale (peak)), barColourFor (level).getARGB() };
}

juce::Colour InputLevelMeter::barColourFor (float levelDb)
{
    if (levelDb > -3.0f)  return juce::Colour (0xffef4444);
    if (levelDb > -6.0f)  return juce::Colour (0xffff6b35);
    if (levelDb > -12.0f) return juce::Colour (0xffffd700);
    return juce::Colour (0xff10ea67);
}

void InputLevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto fraction = fractionOfScale;

    g.setColour (juce::Colour (0xff0d0d0f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    const float f = fraction (level);
    g.setColour (barColourFor (level));
    g.fillRoundedRectangle (0.0f, h - f * h, w, juce::jmax (f * h, 0.0f), 3.0f);

    // Below 3 px there is no room for the 1 px inset on each side of the peak line.
    if (w > 2.0f)
    {
        g.setColour (juce::Colours::white);
        g.fillRect (1.0f, std::floor (h - fraction (peak) * h), w - 2.0f, 1.0f);
    }

    if (w > 0.0f)
    {
        g.setColour (juce::Colour (0x4cbfbfbf));
        for (float db : { -48.0f, -36.0f, -24.0f, -12.0f })
            g.fillRect (0.0f, std::floor (h - ((db + 60.0f) / 60.0f) * h), w, 1.0f);
    }
}
