// The beat plug-in's read-out panels (see TessarelPanels.h).
#include "beat/editor/TessarelPanels.h"

#include "beat/TessarelProcessor.h"
#include "beat/widgets/CompanionText.h"

namespace
{
// The panels' palette as ARGB; the first byte is opaque, and withAlphaByte replaces it where a
// fainter shade is drawn.
const juce::Colour green (0xff10ea67);
const juce::Colour gold (0xffffd700);
const juce::Colour orange (0xffff6b35);
const juce::Colour cyan (0xff00d4ff);
const juce::Colour red (0xffef4444);
const juce::Colour grey (0xff808088);
const juce::Colour lightGrey (0xffb0b0b8);
const juce::Colour trackColour (0xff252529);

/** The panel's inner size: its size less a 2-unit margin on each side. */
juce::Point<float> innerSize (const juce::Component& c)
{
    // Clamped at zero, so a panel narrower or shorter than 4 units yields an empty inner area
    // rather than a negative one that later sizes would inherit.
    return { juce::jmax ((float) c.getWidth() - 4.0f, 0.0f), juce::jmax ((float) c.getHeight() - 4.0f, 0.0f) };
}

// Every panel's paint starts with this card: the inner area with 6-unit rounded corners, drawn
// before anything else so the read-outs sit on it.
void paintCard (juce::Graphics& g, const juce::Component& c)
{
    const auto size = innerSize (c);
    g.setColour (juce::Colour (0xff2d2d32));
    g.fillRoundedRectangle ({ 2.0f, 2.0f, size.x, size.y }, 6.0f);
}

// Takes the alpha as a byte (0..255), so 0x33 gives about 20% and 0x40 about 25%.
juce::Colour withAlphaByte (juce::Colour c, juce::uint8 alpha)
{
    return c.withAlpha (alpha);
}

/** The beat light's glow fades by 0.85 every 66 ms: two refresh ticks. */
constexpr float flashFadePerTick = 0.922f;
/** Below this the light shows its resting glow. */
constexpr float flashVisible = 0.05f;
} // namespace

//==============================================================================
TempoPanel::TempoPanel (TessarelProcessor& p) : processor (p)
{
}

bool TempoPanel::refresh()
{
    const auto& detector = processor.tempoDetector;
    // While the detector keeps its downbeat flag set, each tick resets the glow to full, so the
    // fade only begins once the flag clears.
    if (detector.downbeat.load (std::memory_order_relaxed))
        flash = 1.0f;
    else
        flash = flash * flashFadePerTick > flashVisible ? flash * flashFadePerTick : 0.0f;

    // The glow is part of the drawn state (as a byte), so the panel keeps repainting while it
    // fades and stops once it reaches 0.
    if (! shown.differs (drawnState()))
        return false;
    repaint();
    return true;
}

TempoPanel::Drawn TempoPanel::drawnState() const
{
    const auto& detector = processor.tempoDetector;
    const auto state = detector.state.load (std::memory_order_relaxed);
    const auto mode = detector.mode.load (std::memory_order_relaxed);
    // Calibration bars and misses enter only in the states that draw them, so a stale count cannot
    // trigger a repaint. The last number packs the tempo in tenths with the auto-detect target:
    // 120.0 BPM with target 60 gives 1200 * 1000 + 60 = 1200060.
    return { { (int) mode, (int) state,
               detector.gridActive.load (std::memory_order_relaxed) ? 1 : 0,
               detector.beatOffsetValid.load (std::memory_order_relaxed) ? 1 : 0,
               detector.lockIndicator.load (std::memory_order_relaxed) ? 1 : 0,
               detector.downbeat.load (std::memory_order_relaxed) ? 1 : 0,
               juce::roundToInt (flash * 255.0f),
               (int) detector.correctedPhase.load (std::memory_order_relaxed) % 4,
               state == TempoState::Calibrating ? detector.calibGoodBars.load (std::memory_order_relaxed) : 0,
               state == TempoState::Locked ? detector.missCount.load (std::memory_order_relaxed) : 0,
               juce::roundToInt (processor.currentBpm.load (std::memory_order_relaxed) * 10.0f) * 1000
                   + (mode == TempoDetector::autoDetect ? (int) detector.targetBpm.load (std::memory_order_relaxed) : 0) },
             processor.getTempoStatusText() };
}

juce::Rectangle<float> TempoPanel::getBeatDotArea (int i) const
{
    // The four dots sit 7 units apart against the right edge; with an inner width of 146, they
    // start at 114 and the last ends at 139.
    const auto x0 = innerSize (*this).x - 32.0f;
    return { x0 + 7.0f * (float) i, 10.0f, 4.0f, 4.0f };
}

juce::Rectangle<float> TempoPanel::getStatusLineArea() const
{
    const auto size = innerSize (*this);
    // The bottom 12 units of the inner area, or all of it if the panel is shorter.
    const auto lineHeight = juce::jmin (size.y, 12.0f);
    return { 2.0f, size.y + 2.0f - lineHeight, size.x, lineHeight };
}

void TempoPanel::paint (juce::Graphics& g)
{
    paintCard (g, *this);
    const auto size = innerSize (*this);
    const auto W = size.x;
    const auto H = size.y;
    const auto& detector = processor.tempoDetector;
    const auto mode = detector.mode.load (std::memory_order_relaxed);
    const auto state = detector.state.load (std::memory_order_relaxed);
    const bool grid = detector.gridActive.load (std::memory_order_relaxed);
    const bool offsetValid = detector.beatOffsetValid.load (std::memory_order_relaxed);
    const bool locked = detector.lockIndicator.load (std::memory_order_relaxed);

    // Beat light: flashes on a downbeat and fades over the following paints.
    const juce::Rectangle<float> light (8.0f, 8.0f, 8.0f, 8.0f);
    // The light's state is chosen in this order: grey while no grid exists, dim gold while the
    // beat offset is not yet valid, a full green dot with a halo on the downbeat itself, and
    // otherwise the fading glow with a resting level of 0.15.
    if (! grid)
    {
        g.setColour (grey.withAlpha (0.3f));
        g.fillEllipse (light);
    }
    else if (! offsetValid)
    {
        g.setColour (gold.withAlpha (0.2f));
        g.fillEllipse (light);
    }
    else if (detector.downbeat.load (std::memory_order_relaxed))
    {
        g.setColour (green);
        g.fillEllipse (light);
        g.setColour (green.withAlpha (0.3f));
        g.fillEllipse (6.0f, 6.0f, 12.0f, 12.0f);
    }
    else
    {
        g.setColour (green.withAlpha (flash > flashVisible ? flash : 0.15f));
        g.fillEllipse (light);
    }
    g.setColour (trackColour);
    g.drawEllipse (light, 0.5f);

    // The badge appears only in auto-detect mode. If the lock indicator is off and the state is
    // none of the three named, the text is empty and the colour fully transparent, so nothing
    // shows.
    if (mode == TempoDetector::autoDetect)
    {
        juce::String badge;
        juce::Colour badgeColour (0x00000000);
        if (locked)
        {
            badge = "LOCKED";
            badgeColour = green;
        }
        else if (state == TempoState::Accumulating)
        {
            badge = "ACCUM";
            badgeColour = gold;
        }
        else if (state == TempoState::Calibrating)
        {
            badge = "CALIB";
            badgeColour = orange;
        }
        else if (state == TempoState::Locked)
        {
            badge = "TRACK";
            badgeColour = green;
        }
        // Wider when locked, because LOCKED is the longest badge text.
        const juce::Rectangle<float> badgeArea (6.0f, 20.0f, locked ? 42.0f : 36.0f, 10.0f);
        g.setColour (withAlphaByte (badgeColour, 0x33));
        g.fillRoundedRectangle (badgeArea, 3.0f);
        CompanionText::draw (g, badge, badgeArea, CompanionText::bold (7.0f), badgeColour);
    }

    // The beat dots are hidden only while the grid is inactive and the detector is still
    // accumulating. Beat 0 lights green, the others cyan; the phase is truncated to an int, so 2.7
    // lights dot 2.
    if (grid || state != TempoState::Accumulating)
    {
        const auto beat = (int) detector.correctedPhase.load (std::memory_order_relaxed) % 4;
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (i == beat ? (i == 0 ? green : cyan) : withAlphaByte (grey, 0x40));
            g.fillEllipse (getBeatDotArea (i));
        }
    }

    const auto x0 = W - 32.0f;
    // Below the dots, up to four dashes fill green as good calibration bars are counted; three
    // small dots starting at W - 25 turn red as misses add up while locked.
    if (state == TempoState::Calibrating)
    {
        const auto good = detector.calibGoodBars.load (std::memory_order_relaxed);
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (i < good ? green : withAlphaByte (grey, 0x26));
            g.fillRect (x0 + 7.0f * (float) i, 18.0f, 4.0f, 2.0f);
        }
    }
    if (state == TempoState::Locked)
    {
        const auto misses = detector.missCount.load (std::memory_order_relaxed);
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (i < misses ? red : withAlphaByte (grey, 0x26));
            g.fillEllipse (W - 25.0f + 7.0f * (float) i, 18.0f, 3.0f, 3.0f);
        }
    }

    CompanionText::draw (g, juce::String (processor.currentBpm.load (std::memory_order_relaxed), 1),
                         { 2.0f, 2.0f, W, juce::jmax (H - 28.0f, 0.0f) }, CompanionText::bold (28.0f), cyan);

    juce::String tempoLabel ("BPM");
    const auto target = detector.targetBpm.load (std::memory_order_relaxed);
    // The base tempo appears in the label only when auto-detecting with a positive target, cut to
    // whole BPM.
    if (mode == TempoDetector::autoDetect && target > 0.0f)
        tempoLabel = "BPM (base:" + juce::String ((int) target) + ")";
    CompanionText::draw (g, tempoLabel, { 2.0f, H - 40.0f, W, 26.0f }, CompanionText::plain (11.0f), lightGrey);

    // Green once a grid exists or the state is locked, orange while calibrating, gold otherwise.
    const auto statusColour = (grid || state == TempoState::Locked) ? green
                              : state == TempoState::Calibrating     ? orange
                                                                     : gold;
    CompanionText::draw (g, processor.getTempoStatusText(), getStatusLineArea(), CompanionText::plain (9.0f), statusColour);
}

//==============================================================================
DuckerPanel::DuckerPanel (TessarelProcessor& p) : processor (p), blockWatch (p.blockActivity)
{
}

// The block watch is asked before the drawn state is built, because keyDb and reductionDb both
// read blocksArriving.
bool DuckerPanel::refresh()
{
    blocksArriving = blockWatch.blocksArriving();
    if (! shown.differs (drawnState()))
        return false;
    repaint();
    return true;
}

float DuckerPanel::keyDb (int band) const
{
    // Without arriving blocks the key reads -60 dB, the bottom of the scale, so the bar empties.
    return blocksArriving ? processor.vocalBandKeys[(size_t) band].load (std::memory_order_relaxed) : -60.0f;
}

float DuckerPanel::reductionDb (int band) const
{
    // The reduction reads 0 unless the processor is prepared and blocks arrive, so a stalled host
    // shows no ducking.
    return processor.prepared.load (std::memory_order_relaxed) && blocksArriving
               ? processor.bandDucker.bandReductionDb[(size_t) band].load (std::memory_order_relaxed)
               : 0.0f;
}

DuckerPanel::Drawn DuckerPanel::drawnState() const
{
    using veltrane::platform::drawnStep;
    // Three numbers per band: the key's height, the reduction's height, and the reduction in
    // tenths of a dB (4.26 dB gives 43). This matches the one-decimal read-out, so a repaint
    // follows a change in its text.
    Drawn drawn {};
    for (int band = 0; band < BandDucker::numBands; ++band)
    {
        const auto reduction = reductionDb (band);
        // The key maps -60..0 dB onto 0..1; for example, -30 dB gives 0.5.
        drawn[(size_t) (3 * band)] = drawnStep ((keyDb (band) + 60.0f) / 60.0f);
        // A 9 dB reduction fills the whole track, and more is capped there.
        drawn[(size_t) (3 * band + 1)] = drawnStep (juce::jmin (reduction / 9.0f, 1.0f));
        drawn[(size_t) (3 * band + 2)] = reduction > 0.0f ? juce::roundToInt (reduction * 10.0f) : 0;
    }
    return drawn;
}

juce::Rectangle<float> DuckerPanel::getBandTrackArea (int band) const
{
    const auto size = innerSize (*this);
    // The inner width less a 6-unit margin is split into five equal columns, with a 2-unit gap
    // between bars. For example, an inner width of 156 gives columns of 30, bars 28 wide, and band
    // 2 starting at x = 66. The bottom 16 units are left for the labels.
    const auto cw = juce::jmax (size.x - 6.0f, 0.0f) / 5.0f;
    const auto bw = juce::jmax (cw - 2.0f, 0.0f);
    const auto ih = juce::jmax (size.y - 6.0f, 0.0f);
    const auto bh = juce::jmax (ih - 16.0f, 0.0f);
    return { 6.0f + (float) band * cw, 5.0f, bw, bh };
}

void DuckerPanel::paint (juce::Graphics& g)
{
    paintCard (g, *this);
    const auto size = innerSize (*this);
    const auto ih = juce::jmax (size.y - 6.0f, 0.0f);
    static const char* const labels[] = { "L", "LM", "M", "HM", "H" };

    for (int band = 0; band < BandDucker::numBands; ++band)
    {
        const auto key = keyDb (band);
        const auto reduction = reductionDb (band);
        const auto track = getBandTrackArea (band);
        const auto x = track.getX();
        const auto bw = track.getWidth();
        const auto bh = track.getHeight();

        g.setColour (trackColour);
        g.fillRoundedRectangle (track, 2.0f);

        // The key grows upward from the track's bottom, while the reduction hangs down from its
        // top, so the two can overlap in the same track.
        const auto k = juce::jlimit (0.0f, 1.0f, (key + 60.0f) / 60.0f);
        if (k > 0.0f)
        {
            g.setColour (withAlphaByte (green, 0xb2));
            g.fillRoundedRectangle ({ x, 5.0f + bh - bh * k, bw, bh * k }, 2.0f);
        }

        const auto r = juce::jlimit (0.0f, 1.0f, reduction / 9.0f);
        if (r > 0.0f)
        {
            // Red above two thirds of the scale (about 6 dB), gold above one third (about 3 dB),
            // orange below that.
            const auto colour = r > 0.66f ? red : r > 0.33f ? gold : orange;
            g.setColour (withAlphaByte (colour, 0xd9));
            g.fillRoundedRectangle ({ x, 5.0f, bw, bh * r }, 2.0f);
            CompanionText::draw (g, juce::String (reduction, 1), { x, 5.0f, bw, 12.0f }, CompanionText::bold (8.0f),
                                 juce::Colours::white);
        }

        const auto lh = juce::jmin (ih, 8.0f);
        CompanionText::draw (g, labels[band], { x, 5.0f + ih - lh, bw, lh }, CompanionText::bold (9.0f), grey);

        // The minus-sign read-out above the band's label appears only above 0.1 dB, so residues
        // that would round to 0.0 or 0.1 do not show.
        if (reduction > 0.1f)
        {
            const auto mh = juce::jmin (ih - lh, 7.0f);
            CompanionText::draw (g, "-" + juce::String (reduction, 1), { x, 5.0f + ih - lh - mh, bw, mh },
                                 CompanionText::plain (7.0f), orange);
        }
    }
}

//==============================================================================
StereoPanel::StereoPanel (TessarelProcessor& p) : processor (p)
{
}

float StereoPanel::widthInUse() const
{
    // An unprepared processor shows 100%.
    return processor.prepared.load (std::memory_order_relaxed) ? processor.stereoImager.currentWidth.load (std::memory_order_relaxed)
                                                               : 100.0f;
}

bool StereoPanel::refresh()
{
    // Tenths of a percent: finer than the bar's pixels and the whole-percent text.
    if (! shownWidth.differs (juce::roundToInt (widthInUse() * 10.0f)))
        return false;
    repaint();
    return true;
}

juce::Rectangle<float> StereoPanel::getTrackArea() const
{
    // A track up to 14 units tall along the inner area's bottom, 10 units in from the left and 16
    // narrower than the inner width.
    const auto size = innerSize (*this);
    const auto th = juce::jmin (size.y, 14.0f);
    return { 10.0f, size.y + 2.0f - th, juce::jmax (size.x - 16.0f, 0.0f), th };
}

juce::Rectangle<float> StereoPanel::getBarArea (float widthPercent) const
{
    const auto track = getTrackArea();
    // The bar spans 10% of the track at 0% width, 55% at 100%, and all of it at 200%. It stays
    // centred, so on a 100-unit track at 100% it is 55 wide and starts at 32.5.
    const auto fw = (widthPercent * 0.9f / 200.0f + 0.1f) * track.getWidth();
    // The bar is 4 units shorter than the track and centred in it vertically.
    const auto fh = track.getHeight() - 4.0f;
    return { (track.getWidth() - fw) * 0.5f + 10.0f, (track.getHeight() - fh) * 0.5f + track.getY(), fw, fh };
}

void StereoPanel::paint (juce::Graphics& g)
{
    paintCard (g, *this);
    const auto size = innerSize (*this);
    const auto width = widthInUse();

    // The percentage is cut, not rounded, so 99.9 shows as 99%.
    CompanionText::draw (g, juce::String ((int) width) + "%", { 2.0f, 2.0f, size.x, juce::jmax (size.y - 28.0f, 0.0f) },
                         CompanionText::bold (28.0f), juce::Colour (0xff8b5cf6));
    CompanionText::draw (g, "WIDTH", { 2.0f, size.y - 40.0f, size.x, 26.0f }, CompanionText::plain (11.0f), lightGrey);

    g.setColour (trackColour);
    g.fillRoundedRectangle (getTrackArea(), 3.0f);
    g.setColour (juce::Colour (0x998b5cf6));
    g.fillRoundedRectangle (getBarArea (width), 2.0f);
}
