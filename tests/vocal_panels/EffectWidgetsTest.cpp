// The equaliser display, the reverb panel's knobs and meters and the delay panel's widgets, each
// on its own: frequency list, hit radii, drag clamps, value texts, hit zones and switch clicks.
#include "PanelTestSupport.h"

#include "vocal/panels/DelayWidgets.h"
#include "vocal/panels/LevelMeters.h"
#include "vocal/panels/ParametricEQDisplay.h"
#include "vocal/panels/ReverbKnobs.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gui = veltrane::test::gui;

namespace
{
// Six bands spread so that no two handles overlap, all at 0 dB.
void spreadBands (MatchEq& eq)
{
    // Band k sits at centres[k] after this call, so later tests can name positions by band: band 2
    // at 800 Hz, band 3 at 2500 Hz, band 5 at 12000 Hz. With every gain at 0 dB, each handle lies
    // on the 0 dB line, which is y = 180 in a 360-high display.
    const float centres[] = { 80.0f, 250.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f };
    // Exactly six bands are written, and the tests below treat indices 0 to 5 as the equaliser's
    // bands.
    for (int k = 0; k < 6; ++k)
    {
        eq.setBandFrequency (k, centres[k]);
        eq.setBandGain (k, 0.0f);
    }
}
} // namespace

TEST (ParametricEQDisplay, FrequencyListAndAxes)
{
    MatchEq eq;
    ParametricEQDisplay display (eq);
    display.setSize (600, 360);

    const auto& f = display.getFrequencies();
    // The list holds 142 frequencies. The first is exactly 20 Hz and the last is about 19441 Hz,
    // so the list stops short of the 20 kHz right edge of the axis.
    ASSERT_EQ (f.size(), 142u);
    EXPECT_FLOAT_EQ (f.front(), 20.0f);
    EXPECT_NEAR (f.back(), 19441.0f, 2.0f);

    // The x axis maps 20 Hz to 0 and 20 kHz to the full width of 600, and it clamps lower
    // frequencies to the left edge.
    EXPECT_FLOAT_EQ (display.xForFrequency (20.0f), 0.0f);
    EXPECT_NEAR (display.xForFrequency (20000.0f), 600.0f, 1.0e-3f);
    EXPECT_NEAR (display.xForFrequency (5.0f), 0.0f, 1.0e-3f);                // clamped to 20 Hz
    // The gain axis puts 0 dB at mid-height and +18 dB at the top, which is 10 units per dB. So y
    // = 90 reads back as (180 - 90) / 10 = 9 dB.
    EXPECT_FLOAT_EQ (display.yForGain (0.0f), 180.0f);
    EXPECT_FLOAT_EQ (display.yForGain (18.0f), 0.0f);
    // Half the width, x = 300, maps back to the geometric mean of 20 Hz and 20 kHz: sqrt(400000) ≈
    // 632.46 Hz.
    EXPECT_NEAR (display.frequencyForX (300.0f), std::sqrt (20.0f * 20000.0f), 0.1f);
    EXPECT_FLOAT_EQ (display.gainForY (90.0f), 9.0f);
}

TEST (ParametricEQDisplay, HandlesAreHitWithinFifteenUnitsLowestBandFirst)
{
    MatchEq eq;
    spreadBands (eq);
    ParametricEQDisplay display (eq);
    display.setSize (600, 360);

    // This is band index 2, the third handle, at 800 Hz and 0 dB.
    const auto handle3 = display.getHandlePosition (2);
    struct Case { juce::Point<float> offset; int expected; };
    // The hit area is a circle of radius 15 measured as straight distance and open at the rim, and
    // -1 means no handle. 14.9 hits and 15.0 misses. (10, 10) is 14.14 away and hits, while (10.7,
    // 10.7) is 15.13 away and misses even though each axis is within 15.
    const Case cases[] = { { { 0, 0 }, 2 }, { { 14.9f, 0 }, 2 }, { { 0, -14.9f }, 2 }, { { 15.0f, 0 }, -1 },
                           { { 10.7f, 10.7f }, -1 }, { { 10.0f, 10.0f }, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ (display.hitTest (handle3 + c.offset), c.expected) << c.offset.toString();

    // Two handles on top of each other: the lower band number wins.
    eq.setBandFrequency (1, 800.0f);
    // Band 1, moved to 800 Hz at 0 dB, now sits exactly on band 2's handle. The hit reports index
    // 1, so when handles overlap the lower index is returned.
    EXPECT_EQ (display.hitTest (display.getHandlePosition (2)), 1);
}

TEST (ParametricEQDisplay, DragsAreClampedToEachBandsRangeAndTheGainToEighteenDecibels)
{
    struct Case
    {
        int band;
        juce::Point<float> to;
        float frequency, gain;
    };
    // Each case drags one band's handle from where it sits, and the frequency limits differ by
    // band. Band 0 stops at 200 Hz on the right, band 5 at 6000 Hz on the left, band 2 at 200 Hz
    // on the left and band 3 at 6000 Hz on the right. Gain stops at ±18 dB wherever the pointer
    // goes. The last case stays inside every limit: x = 300 gives 632.456 Hz and y = 90 gives 9
    // dB, as in the axis test.
    const Case cases[] = {
        { 0, { 599.0f, 180.0f }, 200.0f, 0.0f },          // band 1 to the far right: 200 Hz
        { 5, { 0.0f, 180.0f }, 6000.0f, 0.0f },           // band 6 to the far left: 6000 Hz
        { 2, { 0.0f, -200.0f }, 200.0f, 18.0f },          // above the top edge: +18 dB
        { 3, { 599.0f, 900.0f }, 6000.0f, -18.0f },
        { 1, { 300.0f, 90.0f }, 632.456f, 9.0f },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh equaliser, so one case's drag cannot leave bands moved for the
        // next.
        MatchEq eq;
        spreadBands (eq);
        std::vector<std::pair<int, float>> written;
        // The second constructor argument receives (band, gain) on each write. Every pair is
        // recorded so the last one can be compared with the band's stored gain.
        ParametricEQDisplay display (eq, [&] (int band, float gain) { written.push_back ({ band, gain }); });
        display.setSize (600, 360);
        int changedBand = -1;
        display.onBandChanged = [&] (int band) { changedBand = band; };

        // This sends a press at the handle, one move to the target and a release there.
        paneltest::drag (display, display.getHandlePosition (c.band), c.to);

        const auto band = eq.getBand (c.band);
        EXPECT_NEAR (band.frequency, c.frequency, 0.01f) << c.band;
        EXPECT_NEAR (band.gain, c.gain, 1.0e-4f) << c.band;
        EXPECT_EQ (changedBand, c.band);
        // The value is -1 once released: after mouseUp the display holds no band.
        EXPECT_EQ (display.getDraggedBand(), -1);          // released

        // The host parameter gets exactly what the band holds.
        ASSERT_FALSE (written.empty());
        EXPECT_EQ (written.back().first, c.band);
        EXPECT_FLOAT_EQ (written.back().second, band.gain);

        // Only the dragged band may change gain; the others keep the 0 dB that spreadBands gave
        // them.
        for (int other = 0; other < 6; ++other)
        {
            if (other != c.band)
            {
                EXPECT_FLOAT_EQ (eq.getBand (other).gain, 0.0f);
            }
        }
    }
}

TEST (ParametricEQDisplay, DoubleClickResetsAHandleAndMissesChangeNothing)
{
    MatchEq eq;
    spreadBands (eq);
    // Band 3 is moved off its spread position, to +7 dB at 4000 Hz, so the reset has something to
    // undo.
    eq.setBandGain (3, 7.0f);
    eq.setBandFrequency (3, 4000.0f);
    ParametricEQDisplay display (eq);
    display.setSize (600, 360);

    // The top-left corner is far from every handle; band 3 at +7 dB is the highest, at y = 110. So
    // this double-click changes nothing.
    paneltest::doubleClick (display, { 5.0f, 5.0f });
    EXPECT_FLOAT_EQ (eq.getBand (3).gain, 7.0f);

    // A double-click on the handle itself resets band 3 to 0 dB and to 2500 Hz.
    paneltest::doubleClick (display, display.getHandlePosition (3));
    EXPECT_FLOAT_EQ (eq.getBand (3).gain, 0.0f);
    EXPECT_FLOAT_EQ (eq.getBand (3).frequency, 2500.0f);

    // A press away from every handle drags nothing.
    paneltest::drag (display, { 590.0f, 5.0f }, { 300.0f, 100.0f });
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ (eq.getBand (k).gain, 0.0f);
}

TEST (ParametricEQDisplay, CurveFollowsTheBandsAndAFlatEqualiserDrawsNoFill)
{
    MatchEq eq;
    // The equaliser is prepared at 48 kHz before any magnitude response is drawn or computed.
    eq.prepare (48000.0);
    spreadBands (eq);
    ParametricEQDisplay display (eq);
    display.setSize (600, 360);

    // Flat: the curve lies on the 0 dB line and nothing is filled above or below it.
    auto flat = paneltest::snapshot (display);
    // This is the column for 1100 Hz, between the handles of bands 2 and 3. It is sampled on the 0
    // dB row (y = 180) and at y = 130 and y = 230, which read as +5 dB and -5 dB.
    const auto x1k = (int) display.xForFrequency (1100.0f);
    const auto onCurve = flat.getPixelAt (x1k, 180);
    // On the curve the pixel is strongly blue with little red; in both off-curve rows it stays
    // near black.
    EXPECT_GT (onCurve.getBlue(), 200);
    EXPECT_LT (onCurve.getRed(), 60);
    for (const auto y : { 130, 230 })       // between grid lines, above and below the curve
        EXPECT_LT (flat.getPixelAt (x1k, y).getBrightness(), 0.15f) << y;

    // Band 3 at +12 dB: the curve rises at 800 Hz, the area under it is tinted cyan.
    eq.setBandGain (2, 12.0f);
    std::vector<float> response;
    // This fills response with one dB value per display frequency. Its maximum over the 142 points
    // must lie within 0.5 dB of the +12 dB band gain.
    eq.getMagnitudeResponse (display.getFrequencies(), response);
    const auto peak = *std::max_element (response.begin(), response.end());
    EXPECT_NEAR (peak, 12.0f, 0.5f);

    auto boosted = paneltest::snapshot (display);
    // At 700 Hz, just below band 2's 800 Hz centre, the +4 dB point lies under the boosted curve.
    // It must gain more than 10 in blue compared with the same pixel of the flat snapshot.
    const auto x = (int) display.xForFrequency (700.0f);
    const auto tinted = boosted.getPixelAt (x, (int) display.yForGain (4.0f));
    const auto untinted = flat.getPixelAt (x, (int) display.yForGain (4.0f));
    EXPECT_GT (tinted.getBlue(), untinted.getBlue() + 10);
}

//==============================================================================
TEST (ReverbKnobs, ValueTexts)
{
    struct Case
    {
        bool round;
        const char* suffix;
        float min, max;
        int decimals;
        float value;
        const char* text;
    };
    // Each case sets one knob's range and decimals, then checks the text. The round knob shows its
    // minimum as -inf, puts a space before dB but none before % or ms, and cuts rather than
    // rounds: 99.9 with no decimals shows 99%. The gain knob writes dB with no space and keeps the
    // sign of negative values.
    const Case cases[] = {
        { true, "dB", -60.0f, 6.0f, 1, -60.0f, "-inf dB" },
        { true, "dB", -60.0f, 6.0f, 1, -59.9f, "-59.9 dB" },
        { true, "dB", -60.0f, 6.0f, 1, 6.0f, "6.0 dB" },
        { true, "%", 0.0f, 100.0f, 0, 99.9f, "99%" },
        { true, "ms", 0.0f, 100.0f, 1, 12.5f, "12.5ms" },
        { false, "dB", -18.0f, 18.0f, 1, 0.0f, "0.0dB" },
        { false, "dB", -18.0f, 18.0f, 1, -3.5f, "-3.5dB" },
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<ReverbPanelKnob> knob;
        // Both knob types share the ReverbPanelKnob base, so one pointer holds either and the
        // settings below are written through the base.
        if (c.round)
            knob = std::make_unique<ReverbRoundKnob> ("VOLUME", c.suffix);
        else
            knob = std::make_unique<GainAirKnob> ("GAIN", c.suffix);
        knob->minimum = c.min;
        knob->maximum = c.max;
        knob->decimals = c.decimals;
        knob->setDisplayValue (c.value);
        EXPECT_EQ (knob->getValueText(), juce::String (c.text)) << c.value;
    }
}

TEST (ReverbKnobs, DragSweepsTheRangeIn200UnitsAndDisabledKnobsIgnoreTheMouse)
{
    GainAirKnob gain ("GAIN", "dB");
    // The knob is 80 by 110, and the first press at y = 150 lies outside it. The drag is therefore
    // read from the distance moved, not from where the pointer is: 100 units up moves 18 of the 36
    // dB range, so 200 units sweep it all.
    gain.setBounds (0, 0, 80, 110);
    gain.minimum = -18.0f;
    gain.maximum = 18.0f;
    gain.defaultValue = 0.0f;
    gain.setDisplayValue (0.0f);
    std::vector<float> reported;
    gain.onValueChange = [&] (float v) { reported.push_back (v); };

    paneltest::drag (gain, { 40.0f, 150.0f }, { { 40.0f, 50.0f }, { 40.0f, 0.0f } });   // 100 up = 18, more keeps 18
    // There is only one report. The first move reaches +18, and the second is held at the maximum
    // and is not reported again.
    EXPECT_EQ (reported, (std::vector<float> { 18.0f }));

    // A new drag starts from the held 18: 10 units down is 10 × 36 / 200 = 1.8, giving 16.2.
    paneltest::drag (gain, { 40.0f, 50.0f }, { 40.0f, 60.0f });                          // 10 down = -1.8
    EXPECT_NEAR (reported.back(), 16.2f, 1.0e-4f);

    // Once disabled, neither a double-click nor a drag reports anything, so the count stays at the
    // two reports above.
    gain.setKnobEnabled (false);
    paneltest::doubleClick (gain, { 40.0f, 50.0f });
    paneltest::drag (gain, { 40.0f, 50.0f }, { 40.0f, 0.0f });
    EXPECT_EQ (reported.size(), 2u);

    ReverbRoundKnob volume ("VOLUME", "dB");
    volume.setBounds (0, 0, 90, 114);
    volume.minimum = -60.0f;
    volume.maximum = 6.0f;
    volume.defaultValue = 0.0f;
    volume.setDisplayValue (-20.0f);
    // The double-click resets the volume knob from -20 dB to its default of 0 dB.
    paneltest::doubleClick (volume, { 45.0f, 50.0f });
    EXPECT_FLOAT_EQ (volume.getValue(), 0.0f);
    // The pointer spans -140 to +140 degrees across the range. 0 dB is 60 of the 66 dB above -60,
    // so 60 / 66 × 280 - 140 ≈ 114.5 degrees.
    EXPECT_FLOAT_EQ (volume.getPointerDegrees(), 60.0f / 66.0f * 280.0f - 140.0f);
}

TEST (LevelMeters, ShowWhatTheyAreLabelledWith)
{
    OrbelinProcessor processor;
    ReverbOutputMeter reverbMeter (processor);
    AudioOutputMeter outputMeter (processor);

    processor.outputLevelDb.store (-6.0f);
    processor.reverbLevelDb.store (-12.0f);
    processor.reverbEnabled.store (false);
    // readSourceDb passes the processor's published value through, so the output meter reads
    // outputLevelDb unchanged.
    EXPECT_FLOAT_EQ (outputMeter.readSourceDb(), -6.0f);
    EXPECT_FLOAT_EQ (reverbMeter.readSourceDb(), -60.0f);     // reverb off: nothing of it to show
    // With the reverb switched back on, the reverb meter shows reverbLevelDb.
    processor.reverbEnabled.store (true);
    EXPECT_FLOAT_EQ (reverbMeter.readSourceDb(), -12.0f);

    outputMeter.setSize (16, 214);
    // The meter stays on the desktop from here to the end of the test, while it ticks and is
    // drawn.
    paneltest::ShownOnDesktop shown (outputMeter);
    // Blocks arrive between the ticks (the meter reads silence once they stop).
    auto tickWithABlock = [&]
    {
        processor.blockActivity.blockArrived (512, 48000.0);
        outputMeter.tick();
    };
    outputMeter.tick();            // the first tick sees no block yet
    tickWithABlock();
    // Smoothing starts from a level of -60. The first tick, with no block, moves 15 % toward -100:
    // 0.15 × -100 + 0.85 × -60 = -66. The second, with a block, moves 15 % toward -6: 0.15 × -6 +
    // 0.85 × -66 = -57.
    EXPECT_NEAR (outputMeter.getLevelDb(), -6.0f * 0.15f + (-100.0f * 0.15f - 60.0f * 0.85f) * 0.85f, 1.0e-4f);
    // After 200 more ticks the gap to -6 has shrunk by a factor of 0.85^200, far below the 1e-3
    // tolerance.
    for (int tick = 0; tick < 200; ++tick)
        tickWithABlock();
    EXPECT_NEAR (outputMeter.getLevelDb(), -6.0f, 1.0e-3f);

    // -6 dB is 90 % of the scale: exactly the top of the yellow zone; the bar starts 10 % down.
    const auto image = paneltest::snapshot (outputMeter);
    // In a 214-high meter the bar's top edge is 10 % down, at about y = 21.4. So y = 200 lies
    // inside the bar and y = 20 lies just above it, in the background.
    EXPECT_EQ (image.getPixelAt (8, 200).getARGB(), 0xffffd700u);
    EXPECT_EQ (image.getPixelAt (8, 20).getARGB(), 0xff0d0d0fu);
}

TEST (LevelMeters, TheProcessorPublishesTheReverbsShareAndTheOutput)
{
    OrbelinProcessor processor;
    // Two inputs, two outputs, 48 kHz and 512 samples per block, matching the buffer built below.
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.25f * std::sin ((float) (b * 512 + i) * 0.05f));
            processor.processBlock (buffer, midi);
        }
    };

    processor.setParameterNotifyingHost ("reverbEnabled", 0.0f);
    run (40);
    // With the reverb switched off, the processor publishes -100 dB for it, not the reverb meter's
    // -60.
    EXPECT_FLOAT_EQ (processor.reverbLevelDb.load(), -100.0f);
    // outputLevelDb matches the peak of the last block as processBlock left it in place, converted
    // with 20 × log10.
    EXPECT_NEAR (processor.outputLevelDb.load(), 20.0f * std::log10 (buffer.getMagnitude (0, 512)), 0.01f);

    processor.setParameterNotifyingHost ("reverbEnabled", 1.0f);
    run (80);
    // Once enabled and run for 80 blocks, the reverb level lies between -60 and +6 dB.
    EXPECT_GT (processor.reverbLevelDb.load(), -60.0f);
    EXPECT_LT (processor.reverbLevelDb.load(), 6.0f);
    processor.releaseResources();
}

//==============================================================================
TEST (DelayDoubleKnob, HitZonesAreMeasuredFromEightUnitsAboveTheCentre)
{
    DelayDoubleKnob knob;
    knob.setSize (95, 125);
    // Hit zones are centred 8 units above the middle of the 95 by 125 knob, at (47.5, 54.5).
    const juce::Point<float> centre (47.5f, 62.5f - 8.0f);

    struct Case { juce::Point<float> offset; DelayDoubleKnob::Half half; };
    // The disc answers for sensitivity out to at least 27.5 units. From 28 the ring answers for
    // volume, out to 45 but not 45.5. (40, 40) is 56.6 away and hits nothing.
    const Case cases[] = { { { 0, 0 }, DelayDoubleKnob::sensitivity },
                           { { 27.5f, 0 }, DelayDoubleKnob::sensitivity },
                           { { 0, 28.0f }, DelayDoubleKnob::volume },
                           { { -45.0f, 0 }, DelayDoubleKnob::volume },
                           { { 0, -45.5f }, DelayDoubleKnob::none },
                           { { 40.0f, 40.0f }, DelayDoubleKnob::none } };
    for (const auto& c : cases)
        EXPECT_EQ (knob.hitTest (centre + c.offset), c.half) << c.offset.toString();
}

TEST (DelayDoubleKnob, EachHalfDragsAtItsOwnRateAndResetsToItsDefault)
{
    DelayDoubleKnob knob;
    knob.setSize (95, 125);
    knob.setVolumeRange (-60.0f, 0.0f, -60.0f);
    knob.setSensitivityRange (0.0f, 1.0f, 0.39f);
    std::vector<float> volumes, sensitivities;
    knob.onVolumeChange = [&] (float v) { volumes.push_back (v); };
    knob.onSensitivityChange = [&] (float v) { sensitivities.push_back (v); };

    const juce::Point<float> centre (47.0f, 54.0f);
    // A press 35 units below the centre lands on the ring, so this drag moves volume; the press at
    // the centre below moves sensitivity.
    paneltest::drag (knob, centre + juce::Point<float> (0, 35.0f), centre + juce::Point<float> (0, -65.0f));   // VOL, 100 up
    ASSERT_EQ (volumes.size(), 1u);
    EXPECT_FLOAT_EQ (volumes[0], -30.0f);

    paneltest::drag (knob, centre, centre + juce::Point<float> (0, -15.0f));                                 // SENS, 15 up
    ASSERT_EQ (sensitivities.size(), 1u);
    EXPECT_NEAR (sensitivities[0], 0.49f, 1.0e-5f);

    // A double-click on the disc resets sensitivity to its 0.39 default and reports it.
    paneltest::doubleClick (knob, centre);
    EXPECT_FLOAT_EQ (sensitivities.back(), 0.39f);

    // With the volume half disabled, a double-click or a drag on the ring neither reports nor
    // moves it, so the volume stays at -30.
    knob.setVolumeEnabled (false);
    paneltest::doubleClick (knob, centre + juce::Point<float> (0, 35.0f));
    paneltest::drag (knob, centre + juce::Point<float> (0, 35.0f), centre + juce::Point<float> (0, -65.0f));
    EXPECT_EQ (volumes.size(), 1u);
    EXPECT_FLOAT_EQ (knob.getVolume(), -30.0f);
}

// The wheel turns the half under the pointer, the one a press there drags: 0.15 of its range per
// wheel unit, a tenth with Shift, held within the range, told to that half's owner only; a disabled
// half and a point off the knob change nothing.
TEST (DelayDoubleKnob, TheWheelTurnsTheHalfUnderThePointer)
{
    constexpr auto notch = gui::wheelNotch;
    const juce::Point<float> ring (0, 35.0f), disc (0, 0), alsoDisc (20.0f, -10.0f), off (40.0f, 40.0f);
    struct Case
    {
        const char* name;
        juce::Point<float> offset;
        float deltaY;
        int turns;
        bool shift, volumeEnabled, sensitivityEnabled;
        float expectedVolume, expectedSensitivity;
    };
    // Expected values follow the rule above. The volume range is 60 dB, so one notch moves 60 ×
    // 0.15 × notch, or 60 × 0.015 × notch with Shift. Sensitivity's range is 1, so one notch moves
    // 0.15 × notch. Forty notches pass either end and stop at -60 or at 1.
    const Case cases[] = {
        { "VOL up", ring, notch, 1, false, true, true, -30.0f + 60.0f * 0.15f * notch, 0.39f },
        { "VOL up with Shift", ring, notch, 1, true, true, true, -30.0f + 60.0f * 0.015f * notch, 0.39f },
        { "VOL down three", ring, -notch, 3, false, true, true, -30.0f - 3 * 60.0f * 0.15f * notch, 0.39f },
        { "VOL held at -60", ring, -notch, 40, false, true, true, -60.0f, 0.39f },
        { "SENS up", disc, notch, 1, false, true, true, -30.0f, 0.39f + 0.15f * notch },
        { "SENS down with Shift", alsoDisc, -notch, 1, true, true, true, -30.0f, 0.39f - 0.015f * notch },
        { "SENS held at 1", disc, notch, 40, false, true, true, -30.0f, 1.0f },
        { "VOL disabled", ring, notch, 1, false, false, true, -30.0f, 0.39f },
        { "SENS disabled", disc, notch, 1, false, true, false, -30.0f, 0.39f },
        { "off the knob", off, notch, 1, false, true, true, -30.0f, 0.39f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayDoubleKnob knob;
        knob.setSize (95, 125);
        knob.setVolumeRange (-60.0f, 0.0f, -60.0f);
        // The default here, 0.19, differs from the 0.39 start value, which shows that a wheel step
        // works from the current value.
        knob.setSensitivityRange (0.0f, 1.0f, 0.19f);
        knob.setVolume (-30.0f);
        knob.setSensitivity (0.39f);
        knob.setVolumeEnabled (c.volumeEnabled);
        knob.setSensitivityEnabled (c.sensitivityEnabled);
        std::vector<float> volumes, sensitivities;
        knob.onVolumeChange = [&] (float v) { volumes.push_back (v); };
        knob.onSensitivityChange = [&] (float v) { sensitivities.push_back (v); };

        // This is the same centre as the hit-zone test: the ring offset is 35 below it, and the
        // disc offsets are at or near it.
        const auto at = juce::Point<float> (47.5f, 54.5f) + c.offset;
        for (int i = 0; i < c.turns; ++i)
            gui::turnWheel (knob, at, c.deltaY, c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());

        EXPECT_NEAR (knob.getVolume(), c.expectedVolume, 1.0e-4f);
        EXPECT_NEAR (knob.getSensitivity(), c.expectedSensitivity, 1.0e-5f);
        // Each change reaches the owner as a drag's does; a half that did not move says nothing.
        EXPECT_EQ (volumes.empty(), c.expectedVolume == -30.0f);
        EXPECT_EQ (sensitivities.empty(), c.expectedSensitivity == 0.39f);
        if (! volumes.empty())
        {
            EXPECT_EQ (volumes.back(), knob.getVolume());
        }
        if (! sensitivities.empty())
        {
            EXPECT_EQ (sensitivities.back(), knob.getSensitivity());
        }
    }
}

TEST (DelaySwitches, AutoIgnoresDragsAndSyncIgnoresReleasesOutside)
{
    DelayAutoToggle autoToggle;
    autoToggle.setSize (100, 36);
    std::vector<bool> autoStates;
    autoToggle.onChange = [&] (bool s) { autoStates.push_back (s); };

    // A click turns the auto toggle on. The drag that follows, though it stays inside, changes
    // nothing, and once disabled a click is ignored, so only true is reported.
    paneltest::click (autoToggle, { 20.0f, 18.0f });
    paneltest::drag (autoToggle, { 20.0f, 18.0f }, { 30.0f, 18.0f });
    autoToggle.setToggleEnabled (false);
    paneltest::click (autoToggle, { 20.0f, 18.0f });
    EXPECT_EQ (autoStates, (std::vector<bool> { true }));

    BPMSyncToggle sync;
    sync.setSize (190, 30);
    std::vector<bool> syncStates;
    sync.onChange = [&] (bool s) { syncStates.push_back (s); };
    // A click turns the sync toggle on. The drag released at y = 60, below its 30-unit height, is
    // dropped. The drag released inside at (150, 20) toggles it back to false, even after a move.
    paneltest::click (sync, { 20.0f, 15.0f });
    paneltest::drag (sync, { 20.0f, 15.0f }, { 20.0f, 60.0f });        // released below it
    paneltest::drag (sync, { 20.0f, 15.0f }, { 150.0f, 20.0f });       // released inside it, after a move
    EXPECT_EQ (syncStates, (std::vector<bool> { true, false }));

    // The fallback track shows the state in its colour.
    sync.setState (true);
    // setState alone, without a click, sets the colour sampled at (8, 15).
    EXPECT_EQ (paneltest::snapshot (sync).getPixelAt (8, 15).getARGB(), 0xff10ea67u);
}

TEST (DelayNoteComboBox, ShowsNotesSilentlyAndReportsUserChoices)
{
    DelayNoteComboBox notes;
    std::vector<int> sent;
    notes.onNoteChange = [&] (int n) { sent.push_back (n); };
    // Running the message loop for 50 ms lets any asynchronously posted change from construction
    // be delivered before the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (sent.empty());                     // building it sends nothing, now or later
    // A fresh box selects note index 3.
    EXPECT_EQ (notes.getNoteIndex(), 3);

    // setNoteIndex updates the shown text without calling onNoteChange.
    notes.setNoteIndex (6);
    EXPECT_EQ (notes.getComboBox().getText(), "1/2");
    EXPECT_TRUE (sent.empty());

    // This is a user-style selection with synchronous notification. Item id 2 is reported as note
    // index 1, one below the id.
    notes.getComboBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (sent, (std::vector<int> { 1 }));
}
