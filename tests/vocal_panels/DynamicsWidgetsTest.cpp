// The gate, compressor and de-esser knobs and their gain-reduction meters: drag scaling, double
// click, value texts, values outside a knob's range, the look when disabled, meter smoothing, caps
// and the drawn bar.
#include "PanelTestSupport.h"

#include "vocal/editor/FittedText.h"
#include "vocal/panels/DynamicsKnobs.h"
#include "vocal/panels/GainReductionMeters.h"
#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace gui = veltrane::test::gui;

namespace
{
enum class Family { gate, compressor, deEsser };

std::unique_ptr<DynamicsKnob> makeKnob (Family family, const juce::String& caption, const juce::String& suffix)
{
    switch (family)
    {
        case Family::gate:       return std::make_unique<NoiseGateKnob> (caption, suffix);
        case Family::compressor: return std::make_unique<CompressorKnob> (caption, suffix);
        case Family::deEsser:    return std::make_unique<DeEsserKnob> (caption, suffix);
    }
    return {};
}

struct Recorder
{
    std::vector<float> values;
    void attach (DynamicsKnob& knob) { knob.onValueChange = [this] (float v) { values.push_back (v); }; }
};
} // namespace

// Each case presses at y 100 and drags to the listed y positions. Every unit of travel from the
// press point moves the value by one 150th of the range, up raising it, and the result is clamped
// to the range. Worked example: the de-esser's range is 200 to 15000, a span of 14800; moving 10
// units up gives 5500 + 10 × 14800 / 150 ≈ 6486.7.
TEST (DynamicsKnobs, VerticalDragSweepsTheRangeIn150UnitsFromThePressPoint)
{
    struct Case
    {
        Family family;
        float min, max, start;
        std::vector<int> dragY;     // successive y positions; the press is at y 100
        float expected;
        size_t callbacks;
    };
    // Checks on the second gate case: y 0 asks for +40 dB, which clamps to 0; y -50 clamps to the
    // same 0, so no second callback fires. The compressor case asks for 10 − 19 = −9, which clamps
    // to the minimum of 1.
    const Case cases[] = {
        { Family::gate, -60.0f, 0.0f, -30.0f, { 25 }, 0.0f, 1 },            // half the range up: +30 dB
        { Family::gate, -60.0f, 0.0f, -30.0f, { 0, -50 }, 0.0f, 1 },        // past the top: stays there, no second call
        { Family::compressor, 1.0f, 20.0f, 10.0f, { 250 }, 1.0f, 1 },       // 150 units down: the minimum
        { Family::deEsser, 200.0f, 15000.0f, 5500.0f, { 90 }, 5500.0f + 10.0f * 14800.0f / 150.0f, 1 },
        { Family::gate, 0.0f, 0.1f, 0.05f, { 99 }, 0.05f, 0 },              // a step of 0.00067: below the threshold
        { Family::gate, 0.0f, 0.1f, 0.05f, { 99, 97 }, 0.05f + 3.0f * 0.1f / 150.0f, 1 },  // measured from the press
    };

    // A fresh knob and Recorder for each case, so callback counts never carry over from one case
    // to the next.
    for (const auto& c : cases)
    {
        auto knob = makeKnob (c.family, "Knob", "dB");
        knob->setBounds (0, 0, 60, 80);
        knob->setRange (c.min, c.max, c.start);
        knob->setValue (c.start);
        Recorder recorder;
        recorder.attach (*knob);

        std::vector<juce::Point<float>> path;
        for (auto y : c.dragY)
            path.push_back ({ 30.0f, (float) y });

        // The press position is also passed as the gesture's start, and each drag below measures
        // its offset from that point rather than from the previous drag.
        knob->mouseDown (paneltest::mouseAt (*knob, { 30.0f, 100.0f }, { 30.0f, 100.0f }));
        for (const auto& p : path)
            knob->mouseDrag (paneltest::mouseAt (*knob, p, { 30.0f, 100.0f }, 1, true));

        // The tolerance of 1e-3 covers the float rounding in the de-esser case, whose expected
        // value is not a whole number.
        EXPECT_NEAR (knob->getValue(), c.expected, 1.0e-3f) << c.min << ".." << c.max;
        // The count shows that a change too small to pass the knob's threshold fires no callback,
        // and that a move that leaves the value where it was fires none either.
        ASSERT_EQ (recorder.values.size(), c.callbacks);
        if (c.callbacks > 0)
        {
            // The last reported value must equal the value the knob ends at, so listeners never
            // miss the final step of a drag.
            EXPECT_FLOAT_EQ (recorder.values.back(), knob->getValue());
        }
    }
}

TEST (DynamicsKnobs, DoubleClickRestoresTheDefaultAndAlwaysReportsIt)
{
    for (auto family : { Family::gate, Family::compressor, Family::deEsser })
    {
        auto knob = makeKnob (family, "Ratio", ":1");
        knob->setBounds (0, 0, 60, 80);
        knob->setRange (1.0f, 20.0f, 10.0f);
        Recorder recorder;
        recorder.attach (*knob);

        knob->setValue (3.0f);
        paneltest::doubleClick (*knob, { 30.0f, 40.0f });
        EXPECT_FLOAT_EQ (knob->getValue(), 10.0f);

        paneltest::doubleClick (*knob, { 30.0f, 40.0f });       // already at the default: reported again
        EXPECT_EQ (recorder.values, (std::vector<float> { 10.0f, 10.0f }));
    }
}

// The cases pin the formatting rules. Input and Makeup in dB get a leading + when not negative,
// while Threshold does not. The crossover at 5499.9 with no decimals prints 5499, so it is cut
// rather than rounded. A gate ratio of 10.35 keeps its two decimals even when decimals is 0.
TEST (DynamicsKnobs, ValueTexts)
{
    struct Case
    {
        Family family;
        const char* caption;
        const char* suffix;
        int decimals;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { Family::compressor, "Input", "dB", 1, 3.0f, "+3.0dB" },
        { Family::compressor, "Makeup", "dB", 1, 0.0f, "+0.0dB" },
        { Family::compressor, "Makeup", "dB", 1, -1.5f, "-1.5dB" },
        { Family::compressor, "Threshold", "dB", 1, 0.0f, "0.0dB" },
        { Family::compressor, "Attack", "ms", 0, 39.0f, "39ms" },
        { Family::compressor, "Ratio", ":1", 1, 3.0f, "3.0:1" },
        { Family::deEsser, "Crossover", "Hz", 0, 5499.9f, "5499Hz" },
        { Family::deEsser, "Crossover", "Hz", 1, 15000.0f, "15000Hz" },
        { Family::deEsser, "Threshold", "dB", 1, -35.0f, "-35.0dB" },
        { Family::gate, "Ratio", ":1", 0, 10.0f, "10:1" },
        { Family::gate, "Ratio", ":1", 0, 10.35f, "10.35:1" },
        { Family::gate, "Release", "ms", 0, 179.0f, "179ms" },
        { Family::gate, "Threshold", "dB", 1, -40.0f, "-40.0dB" },
        { Family::gate, "Attack", "ms", 1, 1.0f, "1.0ms" },
    };

    for (const auto& c : cases)
    {
        auto knob = makeKnob (c.family, c.caption, c.suffix);
        // The range is wide enough that no case value gets clamped, so only the formatting is
        // under test.
        knob->setRange (-100.0f, 20000.0f, 0.0f);
        knob->decimals = c.decimals;
        knob->setValue (c.value);
        EXPECT_EQ (knob->getValueText(), juce::String (c.text)) << c.caption << " " << c.value;
    }
}

// setValue clamps to the range without firing a callback: NaN goes to the maximum and −infinity to
// the minimum.
TEST (DynamicsKnobs, AValueOutsideTheRangeShowsTheNearestEndAndDragsWithinTheRange)
{
    struct Case
    {
        Family family;
        const char* caption;
        const char* suffix;
        float min, max;
        int decimals;
        float set;
        const char* text;
        float shown;
    };
    const Case cases[] = {
        { Family::gate, "Ratio", ":1", 1.0f, 20.0f, 0, 50.0f, "20:1", 20.0f },
        { Family::compressor, "Input", "dB", -12.0f, 12.0f, 1, 18.0f, "+12.0dB", 12.0f },
        { Family::compressor, "Input", "dB", -12.0f, 12.0f, 1, -30.0f, "-12.0dB", -12.0f },
        { Family::deEsser, "Crossover", "Hz", 200.0f, 15000.0f, 0, 50.0f, "200Hz", 200.0f },
        { Family::gate, "Ratio", ":1", 1.0f, 20.0f, 0, std::numeric_limits<float>::quiet_NaN(), "20:1", 20.0f },
        { Family::gate, "Ratio", ":1", 1.0f, 20.0f, 0, -std::numeric_limits<float>::infinity(), "1:1", 1.0f },
    };

    for (const auto& c : cases)
    {
        auto knob = makeKnob (c.family, c.caption, c.suffix);
        knob->setBounds (0, 0, 60, 80);
        knob->setRange (c.min, c.max, c.min);
        knob->decimals = c.decimals;
        Recorder recorder;
        recorder.attach (*knob);

        knob->setValue (c.set);
        EXPECT_FLOAT_EQ (knob->getValue(), c.shown) << c.caption << " " << c.set;
        EXPECT_EQ (knob->getValueText(), juce::String (c.text)) << c.caption << " " << c.set;
        EXPECT_TRUE (recorder.values.empty());
        // The test expects a pointer angle of 2.3561945 rad (3π/4) at the minimum, and 4.712389
        // rad (3π/2) more than that at the maximum.
        const auto endAngle = 2.3561945f + (c.shown == c.max ? 4.712389f : 0.0f);
        EXPECT_NEAR (knob->getPointerAngle(), endAngle, 1.0e-5f);

        // A drag starts from the end shown and stays within the knob's range both ways.
        const auto span = c.max - c.min;
        // The drag moves one unit towards the middle: down from the maximum, up from the minimum.
        // For the gate ratio at 20 with a span of 19, the value becomes 20 − 19/150 ≈ 19.873,
        // which proves the drag began at the clamped end.
        paneltest::drag (*knob, { 30.0f, 40.0f }, { 30.0f, c.shown == c.max ? 41.0f : 39.0f });   // one unit inwards
        ASSERT_EQ (recorder.values.size(), 1u) << c.caption << " " << c.set;
        // The tolerance scales with the span, so a range of 200 to 15000 gets the same relative
        // slack as 1 to 20.
        EXPECT_NEAR (recorder.values[0], c.shown + (c.shown == c.max ? -span : span) / 150.0f, span * 1.0e-5f);

        paneltest::drag (*knob, { 30.0f, 40.0f }, { 30.0f, 400.0f });    // far down: the minimum
        EXPECT_FLOAT_EQ (knob->getValue(), c.min);
        paneltest::drag (*knob, { 30.0f, 40.0f }, { 30.0f, -400.0f });   // far up: the maximum
        EXPECT_FLOAT_EQ (knob->getValue(), c.max);
        // The last callback reports the clamped maximum, not an out-of-range value.
        EXPECT_FLOAT_EQ (recorder.values.back(), c.max);
    }
}

// Both knobs are set up the same way, and only setEnabled differs between them, so any pixel that
// differs comes from the disabled state.
TEST (DynamicsKnobs, ADisabledKnobLooksLikeAnEnabledOne)
{
    for (auto family : { Family::gate, Family::compressor, Family::deEsser })
    {
        auto enabled = makeKnob (family, "Threshold", "dB");
        auto disabled = makeKnob (family, "Threshold", "dB");
        for (auto* knob : { enabled.get(), disabled.get() })
        {
            knob->setBounds (0, 0, 60, 80);
            knob->setRange (-60.0f, 0.0f, -40.0f);
            knob->setValue (-15.0f);
        }
        disabled->setEnabled (false);

        const auto a = paneltest::snapshot (*enabled);
        const auto b = paneltest::snapshot (*disabled);

        // Probes on the knob (centre, body, pointer, shadow edge and a tick), never on text.
        const auto centre = enabled->getKnobCentre();
        const auto r = enabled->getKnobRadius();
        const auto angle = enabled->getPointerAngle();
        // In order, the probes are: the centre; a point 0.85 r below it in the body; a point on
        // the pointer's direction at r − 8; a point just outside the right edge at r + 1; and a
        // point at r + 9.5 along the 3π/4 starting angle.
        const juce::Point<float> probes[] = {
            centre,
            centre + juce::Point<float> (0.0f, r * 0.85f),
            centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * (r - 8.0f),
            centre + juce::Point<float> (r + 1.0f, r * 0.3f),
            centre + juce::Point<float> (std::cos (2.3561945f), std::sin (2.3561945f)) * (r + 9.5f),
        };
        int opaque = 0;
        for (const auto& p : probes)
        {
            const auto x = juce::roundToInt (p.x), y = juce::roundToInt (p.y);
            const auto expected = gui::pixelAt (a, x, y);
            EXPECT_EQ (gui::pixelAt (b, x, y).getARGB(), expected.getARGB())
                << "family " << (int) family << " at " << x << "," << y << ": " << gui::describe (expected);
            // Counts the probes that landed on drawn pixels in the enabled image.
            opaque += expected.getAlpha() > 0 ? 1 : 0;
        }
        // Without at least three opaque probes, matching pixels could come from blank transparent
        // space in both images.
        EXPECT_GE (opaque, 3);   // the probes hit the drawing, not empty space
    }
}

TEST (DynamicsKnobs, SmallerKnobsKeepTheGateKnobsCentre)
{
    NoiseGateKnob gate ("Threshold", "dB");
    CompressorKnob compressor ("Threshold", "dB");
    for (auto* knob : { static_cast<DynamicsKnob*> (&gate), static_cast<DynamicsKnob*> (&compressor) })
        knob->setBounds (0, 0, 60, 100);

    // Area height 100 - 10 - 14 = 76; diameter min(60, 76) - 6 = 54.
    EXPECT_EQ (gate.getKnobCentre(), juce::Point<float> (30.0f, 48.0f));
    // The compressor knob is smaller but keeps the gate knob's centre.
    EXPECT_EQ (compressor.getKnobCentre(), gate.getKnobCentre());
    EXPECT_FLOAT_EQ (gate.getKnobRadius(), 27.0f);
    // The compressor's radius is 0.8 of the gate's 27, which is 21.6.
    EXPECT_FLOAT_EQ (compressor.getKnobRadius(), 27.0f * 0.8f);
}

//==============================================================================
namespace
{
// A meter whose reading is the test-set field source and whose fill colour comes from a supplied
// function. Tests set source, tick, and then predict the display value and the drawn pixels
// exactly.
struct ScriptedMeter : GainReductionMeter
{
    // The lambda captures this so it reads source when called, not a copy made during
    // construction.
    ScriptedMeter (Style style, juce::Colour (*colours) (float)) : GainReductionMeter ([this] { return source; }, style), colourOf (colours) {}
    juce::Colour fillColourFor (float f) const override { return colourOf (f); }
    float source = 0.0f;
    juce::Colour (*colourOf) (float);
};
} // namespace

// Each tick moves the displayed value 15% of the way towards the reading, after the reading is
// capped at the style's limit. Worked example: the gate caps 40 at 15, so the first tick shows
// 0.15 × 15 = 2.25 dB.
TEST (GainReductionMeters, SmoothTowardTheCappedReductionAndFreezeWhileHidden)
{
    struct Case
    {
        GainReductionMeter::Style style;
        float cap;
    };
    // The three styles differ in their caps, 15, 12 and 60 dB, so one reading of 40 is capped in
    // two cases and passes through in the third.
    const Case cases[] = { { NoiseGateGRMeter::meterStyle(), 15.0f },
                           { DeEsserGRMeter::meterStyle(), 12.0f },
                           { GRMeterComponent::meterStyle(), 60.0f } };

    for (const auto& c : cases)
    {
        ScriptedMeter meter (c.style, [] (float) { return juce::Colour (0xffffffff); });
        meter.setSize (16, 200);
        meter.source = 40.0f;

        meter.tick();               // not on screen: nothing moves
        EXPECT_FLOAT_EQ (meter.getDisplayDb(), 0.0f);

        paneltest::ShownOnDesktop shown (meter);
        meter.tick();
        EXPECT_NEAR (meter.getDisplayDb(), 0.15f * std::min (40.0f, c.cap), 1.0e-4f);

        for (int tick = 0; tick < 200; ++tick)
            meter.tick();
        // After 200 ticks the remaining gap is 0.85^200 of the start, far below the tolerance.
        EXPECT_NEAR (meter.getDisplayDb(), std::min (40.0f, c.cap), 1.0e-3f);

        meter.source = -5.0f;       // negative readings count as no reduction
        meter.tick();
        // The target drops to 0, so one tick leaves 85% of the settled value.
        EXPECT_NEAR (meter.getDisplayDb(), 0.85f * std::min (40.0f, c.cap), 1.0e-3f);

        // Once hidden the meter stops moving, just as it did before it was first shown.
        meter.setVisible (false);
        const auto frozen = meter.getDisplayDb();
        meter.tick();
        EXPECT_FLOAT_EQ (meter.getDisplayDb(), frozen);
    }
}

TEST (GainReductionMeters, BarHangsFromTheTopInTheColourOfItsFraction)
{
    // The processors are declared before cases, so the meters built from them are destroyed first.
    NoiseGate gate;
    DeEsser deEsser;
    Compressor compressor;

    struct Case
    {
        std::unique_ptr<GainReductionMeter> meter;
        juce::uint32 fullColour;     // a full bar: the top colour of each meter
    };
    std::vector<Case> cases;
    cases.push_back ({ std::make_unique<NoiseGateGRMeter> (gate), 0xffef4444 });
    cases.push_back ({ std::make_unique<DeEsserGRMeter> (deEsser), 0xffef4444 });
    cases.push_back ({ std::make_unique<GRMeterComponent> (compressor), 0xffef4444 });

    for (auto& c : cases)
    {
        auto& meter = *c.meter;
        meter.setSize (16, 216);        // bar from y 16, 198 high

        // No reduction: the empty bar's background just under the top.
        const auto empty = paneltest::snapshot (meter);
        // With no reduction, a pixel just below the bar's top still shows the bar's background.
        EXPECT_EQ (empty.getPixelAt (8, 30).getARGB(), 0xff0d0d0fu);

        // Every meter uses the same colour at a full bar.
        EXPECT_EQ (meter.fillColourFor (1.0f).getARGB(), c.fullColour);
    }

    // The colour steps of each meter, at the fractions where they change.
    EXPECT_EQ (cases[0].meter->fillColourFor (0.3f).getARGB(), 0xff10ea67u);
    // The gate's colour changes somewhere above 0.3 and by 0.31, and again by 0.61.
    EXPECT_EQ (cases[0].meter->fillColourFor (0.31f).getARGB(), 0xffffd700u);
    EXPECT_EQ (cases[0].meter->fillColourFor (0.61f).getARGB(), 0xffff6b35u);
    // The de-esser still uses its lower colour at 0.5 and changes by 0.51, while the compressor
    // has already changed at exactly 0.5.
    EXPECT_EQ (cases[1].meter->fillColourFor (0.5f).getARGB(), 0xff8b5cf6u);
    EXPECT_EQ (cases[1].meter->fillColourFor (0.51f).getARGB(), 0xffff6b35u);
    EXPECT_EQ (cases[2].meter->fillColourFor (0.49f).getARGB(), 0xffffd700u);
    EXPECT_EQ (cases[2].meter->fillColourFor (0.5f).getARGB(), 0xffff6b35u);
    EXPECT_EQ (cases[2].meter->fillColourFor (0.76f).getARGB(), 0xffef4444u);
}

TEST (GainReductionMeters, AFullReductionFillsTheBarDownToTheBottom)
{
    // The gate style caps at 15 dB, so a source of 40 settles at a full bar. The colour function
    // returns one colour above a fraction of 0.8 and another below, so a pixel's colour shows
    // which fraction was used.
    ScriptedMeter meter (NoiseGateGRMeter::meterStyle(), [] (float f) { return f > 0.8f ? juce::Colour (0xffef4444) : juce::Colour (0xff10ea67); });
    meter.setSize (16, 216);
    paneltest::ShownOnDesktop shown (meter);
    meter.source = 40.0f;
    for (int tick = 0; tick < 200; ++tick)
        meter.tick();

    const auto image = paneltest::snapshot (meter);
    // The bar spans y 16 to 214, so y 30 and y 205 fall near its two ends.
    EXPECT_EQ (image.getPixelAt (8, 30).getARGB(), 0xffef4444u);     // top of the bar
    EXPECT_EQ (image.getPixelAt (8, 205).getARGB(), 0xffef4444u);    // near its bottom

    // Half the full scale: the lower half stays empty.
    meter.source = 7.5f;
    for (int tick = 0; tick < 200; ++tick)
        meter.tick();
    const auto half = paneltest::snapshot (meter);
    // The bar hangs from the top, so the half bar covers y 16 to about 115. That puts y 60 inside
    // the fill and y 190 in the empty background.
    EXPECT_EQ (half.getPixelAt (8, 60).getARGB(), 0xff10ea67u);
    EXPECT_EQ (half.getPixelAt (8, 190).getARGB(), 0xff0d0d0fu);
}

// The compressor's printed reduction: at rest, and on its way there, no "-0" or "-0.0"; a real
// reduction keeps its minus sign, whether the bar is wide enough for one decimal or not (the
// narrow bar's letters would shrink below legible size with one).
TEST (GainReductionMeters, ReadoutAtRestHasNoMinusSign)
{
    struct Case
    {
        int width;
        float reductionDb;
        const char* expected;
    };
    // The 60-pixel bar prints one decimal and the 16-pixel bar prints none. 0.04 dB rounds to zero
    // and must print without a minus sign, while 3.26 dB prints as −3.3 or −3.
    const Case cases[] = { { 60, 0.0f, "0.0" }, { 60, 0.04f, "0.0" }, { 60, 3.26f, "-3.3" },
                           { 16, 0.0f, "0" }, { 16, 0.04f, "0" }, { 16, 3.26f, "-3" } };

    for (const auto& c : cases)
    {
        // The compressor style's cap of 60 dB leaves every reading in these cases uncapped.
        ScriptedMeter meter (GRMeterComponent::meterStyle(), [] (float) { return juce::Colour (0xffffffff); });
        meter.setSize (c.width, 200);
        meter.source = c.reductionDb;
        paneltest::ShownOnDesktop shown (meter);
        // 200 ticks bring the display to within a negligible gap of the reading, so the printed
        // value is the rounded reading.
        for (int tick = 0; tick < 200; ++tick)
            meter.tick();

        // The recorder is created before the snapshot so that it collects the texts drawn while
        // the meter paints.
        FittedText::Recorder recorder;
        paneltest::snapshot (meter);

        juce::StringArray texts;
        for (const auto& drawn : recorder.getDrawn())
            texts.add (drawn.requested);
        EXPECT_TRUE (texts.contains (c.expected)) << c.width << " px, " << c.reductionDb << " dB: " << texts.joinIntoString (" | ");
    }
}
