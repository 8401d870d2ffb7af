// REV and OUTPUT meters of the reverb panel.
#include "vocal/panels/LevelMeters.h"

#include "platform/ShownInWindow.h"
#include "vocal/editor/MelisornLook.h"

#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageTable.h"

#include <algorithm>
#include <cmath>

LevelMeter::LevelMeter (OrbelinProcessor& p, int message)
    : processor (p), labelMessage (message)
{
    blockWatch.watch (processor.blockActivity);
}

namespace
{
float fractionOfScale (float db)
{
    // Clamps to the -60 .. 0 dB scale, then maps it linearly: -60 dB gives 0, -30 dB gives 0.5, 0
    // dB gives 1, and silence at -100 dB also gives 0.
    return (juce::jlimit (LevelMeter::floorDb, 0.0f, db) - LevelMeter::floorDb) / -LevelMeter::floorDb;
}
} // namespace

bool LevelMeter::tick()
{
    // A hidden meter neither reads nor repaints, and reports that nothing moved.
    if (! veltrane::platform::isShownInWindow (*this))
        return false;

    // While the host sends no blocks the level is that of silence, whatever the last block left.
    auto s = blockWatch.blocksArriving() ? readSourceDb() : silenceDb;
    // Each step mixes in the previous level, so one NaN or infinity would stay in the level for
    // good; it counts as the floor instead.
    if (! std::isfinite (s))
        s = floorDb;
    // One-pole smoothing in dB, 15% of the way per tick: from -60 toward -20 gives -20 × 0.15 +
    // -60 × 0.85 = -54. The level is not clamped and can sink toward -100, but fractionOfScale
    // clamps it.
    level = s * 0.15f + level * 0.85f;
    // Compares the bar's step, as paint would draw it, with the step last drawn; an unchanged step
    // costs no repaint.
    if (! shownBar.differs (veltrane::platform::drawnStep (fractionOfScale (level))))
        return false;
    repaint();
    return true;
}

juce::Colour LevelMeter::colourFor (float t) noexcept
{
    // Fractions of the scale: above 0.9 (louder than -6 dB) is red, 0.7 to 0.9 (-18 to -6 dB)
    // gold, anything lower green.
    if (t > 0.9f) return juce::Colour (0xffef4444);
    if (t >= 0.7f) return juce::Colour (0xffffd700);
    return juce::Colour (0xff10ea67);
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The caption strip is 14 units tall, or the whole height on a meter shorter than that.
    const auto lh = labelHeight (h);

    if (showsLabel)
    {
        g.setColour (juce::Colours::white);
        MelisornLook::drawText (g, getLanguageText (labelMessage), { 0.0f, 0.0f, w, lh }, 9.0f, false);
    }

    // The bar well starts 2 units below the strip and stops 2 above the bottom, so bh is h - lh -
    // 4, floored at 0.
    const auto y = lh + 2.0f;
    const auto bw = std::max (w - 2.0f, 0.0f);
    const auto bh = std::max (h - lh - 4.0f, 0.0f);
    g.setColour (juce::Colour (0xff0d0d0f));
    g.fillRoundedRectangle (1.0f, y, bw, bh, 3.0f);

    const auto t = fractionOfScale (level);
    if (t * bh > 0.0f)
    {
        g.setColour (colourFor (t));
        g.fillRoundedRectangle (1.0f, y + bh - t * bh, bw, t * bh, 3.0f);
    }

    if (bw > 0.0f)
    {
        g.setColour (juce::Colour (0x4cbfbfbf));
        // Each line sits at its dB's place on the same -60 .. 0 scale, cut to a whole pixel: -48
        // dB lies at 0.8 of bh below the top.
        for (const auto db : { -48.0f, -36.0f, -24.0f, -12.0f })
            g.fillRect (1.0f, (float) (int) ((1.0f - (db + 60.0f) / 60.0f) * bh + y), bw, 1.0f);
    }
}

//==============================================================================
ReverbOutputMeter::ReverbOutputMeter (OrbelinProcessor& p) : LevelMeter (p, 165) {}

float ReverbOutputMeter::readSourceDb() const
{
    // With the reverb off, the REV meter sinks to the floor, whatever level was published last.
    return processor.reverbEnabled.load() ? processor.reverbLevelDb.load() : floorDb;
}

AudioOutputMeter::AudioOutputMeter (OrbelinProcessor& p) : LevelMeter (p, 166) {}

float AudioOutputMeter::readSourceDb() const
{
    return processor.outputLevelDb.load();
}
