// Curve display of the six-band equaliser.
#include "vocal/panels/ParametricEQDisplay.h"

#include "vocal/editor/MelisornLook.h"

#include <cmath>

namespace
{
// The axis covers three decades: log10 (20000) - log10 (20) is log10 (1000), which is 3.
const float logLow = std::log10 (20.0f);
const float logSpan = std::log10 (20000.0f) - std::log10 (20.0f);
// 36 dB of height, from -18 at the bottom to +18 at the top.
constexpr float gainSpan = 36.0f;
} // namespace

const std::array<ParametricEQDisplay::BandLimits, MatchEq::numBands>& ParametricEQDisplay::bandLimits() noexcept
{
    // Per band: handle colour, the frequency range a drag may move it in, and the frequency a
    // double-click resets it to. Neighbouring ranges overlap.
    static const std::array<BandLimits, MatchEq::numBands> table { {
        { 0xffff6b35, 20.0f, 200.0f, 80.0f },
        { 0xffffd700, 80.0f, 800.0f, 250.0f },
        { 0xff10ea67, 200.0f, 2000.0f, 800.0f },
        { 0xff00d4ff, 800.0f, 6000.0f, 2500.0f },
        { 0xff8b5cf6, 2000.0f, 12000.0f, 6000.0f },
        { 0xffff69b4, 6000.0f, 20000.0f, 12000.0f },
    } };
    return table;
}

ParametricEQDisplay::ParametricEQDisplay (MatchEq& equaliser, GainParameterWriter writer)
    : eq (equaliser), writeGainParameter (std::move (writer))
{
    setOpaque (true);

    // Points 5% apart from 20 Hz, about 142 in all; the last one may stop short of 20 kHz.
    for (float f = 20.0f; f <= 20000.0f; f *= 1.05f)
        frequencies.push_back (f);
}

ParametricEQDisplay::Drawn ParametricEQDisplay::drawnState() const
{
    // Five values per band in a fixed order, then the sample rate in the last slot, index numBands
    // × 5.
    Drawn drawn {};
    size_t i = 0;
    for (const auto& band : eq.getBands())
        for (const auto value : { (float) band.type, band.frequency, band.gain, band.q, band.enabled ? 1.0f : 0.0f })
            drawn[i++] = value;
    drawn[i] = (float) eq.getSampleRate();
    return drawn;
}

void ParametricEQDisplay::refresh()
{
    // Repaints only when some value differs from the set last drawn, so polling on each tick costs
    // nothing while the equaliser is still.
    if (shown.differs (drawnState()))
        repaint();
}

float ParametricEQDisplay::xForFrequency (float hz) const noexcept
{
    // Frequency is clamped to 20 Hz .. 20 kHz and mapped on a log scale: 1 kHz gives log10 (50) /
    // 3, about 0.566 of the width.
    return (std::log10 (juce::jlimit (20.0f, 20000.0f, hz)) - logLow) * (float) getWidth() / logSpan;
}

float ParametricEQDisplay::yForGain (float db) const noexcept
{
    const auto h = (float) getHeight();
    // +18 dB maps to the top, -18 dB to the bottom and 0 dB to mid-height.
    return h - (db + 18.0f) / gainSpan * h;
}

float ParametricEQDisplay::frequencyForX (float x) const noexcept
{
    // A width of at least 1 keeps a zero-width display from dividing by zero.
    const auto w = std::max (1, getWidth());
    // The inverse of xForFrequency, without clamping: x beyond the width gives frequencies above
    // 20 kHz, which mouseDrag limits to the band's range.
    return std::pow (10.0f, logSpan * (x / (float) w) + logLow);
}

float ParametricEQDisplay::gainForY (float y) const noexcept
{
    const auto h = (float) std::max (1, getHeight());
    // The inverse of yForGain; mouseDrag's setGain clamps the result to the equaliser's gain
    // range.
    return (h - y) / h * gainSpan - 18.0f;
}

juce::Point<float> ParametricEQDisplay::handlePositionOf (const MatchEqBand& band) const noexcept
{
    return { xForFrequency (band.frequency), yForGain (band.gain) };
}

juce::Point<float> ParametricEQDisplay::getHandlePosition (int band) const
{
    return handlePositionOf (eq.getBand (band));
}

int ParametricEQDisplay::hitTest (juce::Point<float> position) const
{
    const auto bands = eq.getBands();
    for (int k = 0; k < MatchEq::numBands; ++k)
        if (handlePositionOf (bands[(size_t) k]).getDistanceFrom (position) < handleHitRadius)
            return k;
    return -1;
}

int ParametricEQDisplay::getDraggedBand() const noexcept
{
    // Only mouseDown sets a flag, one band at a time, so this returns that band.
    for (int k = 0; k < MatchEq::numBands; ++k)
        if (dragging[(size_t) k])
            return k;
    return -1;
}

//==============================================================================
void ParametricEQDisplay::setGain (int band, float gainDb)
{
    // The host parameter steps by 0.1 dB: the band takes the same snapped value, so the handle,
    // the sound and the automation lane all say the same.
    const auto limited = juce::jlimit (MatchEq::minGainDb, MatchEq::maxGainDb, gainDb);
    // Rounds to the 0.1 dB step: 3.14 becomes 3.1 and -0.06 becomes -0.1.
    const auto snapped = std::round (limited * 10.0f) / 10.0f;
    eq.setBandGain (band, snapped);
    // Without a writer, only the equaliser changes.
    if (writeGainParameter)
        writeGainParameter (band, snapped);
}

void ParametricEQDisplay::mouseDown (const juce::MouseEvent& e)
{
    const auto band = hitTest (e.position);
    // A press on no handle sets no flag, so the drag that follows moves nothing.
    if (band >= 0)
        dragging[(size_t) band] = true;
}

void ParametricEQDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto band = getDraggedBand();
    if (band < 0)
        return;

    const auto& limits = bandLimits()[(size_t) band];
    // The frequency is held to this band's own range; setGain limits the gain.
    eq.setBandFrequency (band, juce::jlimit (limits.lowestHz, limits.highestHz, frequencyForX (e.position.x)));
    setGain (band, gainForY (e.position.y));

    if (onBandChanged)
        onBandChanged (band);
    repaint();
}

void ParametricEQDisplay::mouseUp (const juce::MouseEvent&)
{
    // Every flag is cleared, whichever band was pressed.
    dragging = {};
}

void ParametricEQDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto band = hitTest (e.position);
    if (band < 0)
        return;

    // A reset sets 0 dB and the band's default frequency; the type and Q stay as they are.
    setGain (band, 0.0f);
    eq.setBandFrequency (band, bandLimits()[(size_t) band].defaultHz);

    if (onBandChanged)
        onBandChanged (band);
    repaint();
}

//==============================================================================
void ParametricEQDisplay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a1a1e), 0.0f, 0.0f,
                                             juce::Colour (0xff0d0d0f), 0.0f, h, false));
    g.fillRect (0.0f, 0.0f, w, h);

    static const float gridHz[] = { 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };
    static const char* const gridText[] = { "100", "200", "500", "1k", "2k", "5k", "10k", "20k" };

    g.setColour (juce::Colour (0xff2d2d32));
    for (const auto f : gridHz)
        g.fillRect ((float) (int) xForFrequency (f), 0.0f, 1.0f, h);
    for (const auto db : { -18.0f, -12.0f, -6.0f, 0.0f, 6.0f, 12.0f, 18.0f })
        g.fillRect (0.0f, (float) (int) yForGain (db), w, 1.0f);

    // Mid-height, the same place yForGain gives for 0 dB.
    const auto zeroY = h - h * 0.5f;
    g.setColour (juce::Colour (0xff4a4a52));
    g.fillRect (0.0f, (float) (int) zeroY, w, 1.0f);

    g.setColour (juce::Colour (0xffb0b0b8));
    // Each label is centred under its line, but slid inside the display at its ends: the 20k line
    // lies at the right edge, where half a label would be cut off.
    for (size_t i = 0; i < std::size (gridHz); ++i)
    {
        // A label is centred on its line, 15 to the left, and then clamped to [0, w - 30]: on a
        // 600-wide display the 20k line at 600 puts its label at 570.
        const auto x = juce::jlimit (0.0f, juce::jmax (w - 30.0f, 0.0f), (float) ((int) xForFrequency (gridHz[i]) - 15));
        MelisornLook::drawText (g, gridText[i], { x, (float) ((int) h - 15), juce::jmin (30.0f, w), 12.0f }, 10.0f, false);
    }

    // The curve is drawn from responseDb, read from the equaliser at each point of frequencies.
    eq.getMagnitudeResponse (frequencies, responseDb);

    juce::Path fill, line;
    if (! frequencies.empty())
    {
        // The fill starts and ends on the 0 dB line, so it shades the area between the curve and 0
        // dB.
        fill.startNewSubPath (xForFrequency (frequencies.front()), zeroY);
        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            const juce::Point<float> p (xForFrequency (frequencies[i]), yForGain (responseDb[i]));
            fill.lineTo (p);
            if (i == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
        }
        // The fill closes at the right edge even when the last frequency point falls short of 20
        // kHz.
        fill.lineTo (w, zeroY);
        fill.closeSubPath();
    }

    if (! fill.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x4000d4ff), w / 2.0f, 0.0f,
                                                 juce::Colour (0x0000d4ff), w / 2.0f, h, false));
        g.fillPath (fill);
    }
    g.setColour (juce::Colour (0xff00d4ff));
    g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const auto bands = eq.getBands();
    for (int k = 0; k < MatchEq::numBands; ++k)
    {
        const auto centre = handlePositionOf (bands[(size_t) k]);
        const auto cx = centre.x, cy = centre.y;
        const juce::Colour colour (bandLimits()[(size_t) k].colour);

        // Each handle is drawn as a translucent 24-unit halo, a 16-unit body, a small highlight,
        // then the band's number counted from 1.
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (cx - 12.0f, cy - 12.0f, 24.0f, 24.0f);
        g.setColour (colour);
        g.fillEllipse (cx - 8.0f, cy - 8.0f, 16.0f, 16.0f);
        g.setColour (juce::Colour (0x80ffffff));
        g.fillEllipse (cx - 4.0f, cy - 6.0f, 6.0f, 4.0f);
        g.setColour (juce::Colours::white);
        MelisornLook::drawText (g, juce::String (k + 1), juce::Rectangle<int> ((int) cx - 5, (int) cy - 5, 10, 10).toFloat(), 10.0f, false);
    }
}
