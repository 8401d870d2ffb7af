// The companions' widgets on their own: knob drag, wheel and double click, the indicator and value
// text, meter ballistics and geometry, the switches' looks and clicks, the About box, and the beat
// plug-in's shared picture slots.
#include "beat/widgets/CompanionAboutDialog.h"
#include "beat/widgets/CompanionLookAndFeel.h"
#include "beat/widgets/LargeKnob.h"
#include "beat/widgets/StereoPeakMeter.h"
#include "beat/widgets/TessarelWidgetImages.h"
#include "beat/widgets/TwoStateToggle.h"
#include "tests/companions/CompanionGuiHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace companiontest;

namespace
{
// Reference colours for the drawn looks' pixel probes: green for a lit meter bar, an on track and
// the two-position thumb at AUTO; dark for an empty meter bar and an off track; cyan is the colour
// every knob here is built with, and the two-position thumb's colour at DAW.
const juce::Colour green (0xff10ea67);
const juce::Colour dark (0xff252529);
const juce::Colour cyan (0xff00d4ff);

/** Solid pictures in colours no drawn look uses, so a probe tells picture from fallback. */
class SolidPictures : public CompanionPictureSource
{
public:
    // Hands out a flat image for each picture. Only the centre picture can be withheld, which lets
    // a test check that a widget falls back to its drawn look.
    juce::Image get (CompanionPicture picture) const override
    {
        if (picture == CompanionPicture::toggleCentre && ! withCentre)
            return {};
        // The image is a single flat colour, so wherever a widget scales or crops it, a probe
        // inside the drawn face reads that colour.
        juce::Image image (juce::Image::ARGB, 727, 543, true);
        image.clear (image.getBounds(), colourOf (picture));
        return image;
    }

    // Each picture gets its own colour, so a probe can tell which picture was drawn and not just
    // that one was.
    static juce::Colour colourOf (CompanionPicture picture)
    {
        switch (picture)
        {
            case CompanionPicture::toggleOn: return juce::Colour (0xff2040c0);
            case CompanionPicture::toggleOff: return juce::Colour (0xffc02080);
            case CompanionPicture::toggleCentre: return juce::Colour (0xff80c020);
            case CompanionPicture::knob: return juce::Colour (0xffc08020);
        }
        // Reached only for a value outside the four cases; it gives a fully transparent colour.
        return {};
    }

    // Clearing this makes get return an empty image for the centre picture.
    bool withCentre = true;
};

struct KnobSetup
{
    CompanionVariant variant;
    float minValue, maxValue, start;
};

// The callback captures reported by reference, so the vector must outlive the knob. The bounds are
// the threshold knob's size in the limiter's layout.
std::unique_ptr<LargeKnob> makeKnob (const KnobSetup& s, std::vector<float>& reported)
{
    auto knob = std::make_unique<LargeKnob> ("K", cyan, s.variant);
    knob->minValue = s.minValue;
    knob->maxValue = s.maxValue;
    knob->value = s.start;
    knob->setBounds (0, 0, 216, 158);
    knob->onValueChange = [&reported] (float v) { reported.push_back (v); };
    return knob;
}
} // namespace

// A move of one unit changes the value by 0.5 % of the range, upward movement raising it. For
// example, a range of 0 to 18 and a drag 100 up give 100 × 0.005 × 18 = 9. For 0 to 200, one unit
// is 1, so 100 goes +10 to 110, then −20 to 90, then −20 to 70. For −30 to 0, 40 up gives 40 ×
// 0.15 = +6 dB.
TEST (LargeKnob, DragMovesHalfAPercentOfTheRangePerUnitAndStopsAtTheEnds)
{
    struct Case
    {
        KnobSetup knob;
        std::initializer_list<float> dragTo; // vertical positions after a press at y = 100
        float expected;
        // How many times onValueChange fires over the whole gesture. A clamped move still reports
        // once, and an empty range never reports.
        size_t reports;
    };
    const Case cases[] = {
        { { CompanionVariant::beat, 0.0f, 18.0f, 0.0f }, { 0.0f }, 9.0f, 1 },                  // 100 up: +9
        { { CompanionVariant::beat, 0.0f, 18.0f, 12.0f }, { 0.0f }, 18.0f, 1 },                // stops at the top
        { { CompanionVariant::beat, 0.0f, 200.0f, 100.0f }, { 90.0f, 110.0f, 130.0f }, 70.0f, 3 }, // +10, -20, -20 %
        { { CompanionVariant::limiter, -30.0f, 0.0f, -30.0f }, { 60.0f }, -24.0f, 1 },         // 40 up: +6 dB
        { { CompanionVariant::limiter, -30.0f, 0.0f, -10.0f }, { 400.0f }, -30.0f, 1 },        // stops at the bottom
        { { CompanionVariant::limiter, -5.0f, -5.0f, -5.0f }, { 0.0f, 300.0f }, -5.0f, 0 },    // empty range: no move
    };
    for (const auto& c : cases)
    {
        std::vector<float> reported;
        auto knobOwner = makeKnob (c.knob, reported);
        auto& knob = *knobOwner;
        std::vector<juce::Point<float>> path;
        for (auto y : c.dragTo)
            path.push_back ({ 50.0f, y });
        // The press is always at y = 100, so each case's dragTo reads as an offset from there.
        knob.mouseDown (mouseAt (knob, { 50.0f, 100.0f }));
        for (auto p : path)
            knob.mouseDrag (mouseAt (knob, p));
        knob.mouseUp (mouseAt (knob, path.back()));

        EXPECT_NEAR (knob.value, c.expected, 1.0e-4f) << "range " << c.knob.minValue << ".." << c.knob.maxValue;
        ASSERT_EQ (reported.size(), c.reports);
        if (! reported.empty())
            EXPECT_NEAR (reported.back(), c.expected, 1.0e-4f);
        // The release must clear the drag state whether or not the value moved.
        EXPECT_FALSE (knob.dragging);
    }
}

// A drag with no press before it must not move the knob, and the beat variant ignores the wheel
// entirely.
TEST (LargeKnob, DragWithoutPressAndWheelOnTheBeatKnobChangeNothing)
{
    std::vector<float> reported;
    auto knobOwner = makeKnob ({ CompanionVariant::beat, 0.0f, 18.0f, 5.0f }, reported);
    auto& knob = *knobOwner;
    knob.mouseDrag (mouseAt (knob, { 50.0f, 0.0f }));
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    knob.mouseWheelMove (mouseAt (knob, { 50.0f, 50.0f }), wheel);
    EXPECT_EQ (knob.value, 5.0f);
    EXPECT_TRUE (reported.empty());
}

// On the limiter knob a wheel delta of 0.1 moves 0.03 dB, and a tenth of that with shift held. The
// last two cases clamp at 0 and −30.
TEST (LargeKnob, LimiterWheelStepsAndShiftFineSteps)
{
    struct Case
    {
        float start, deltaY;
        bool shift;
        float expected;
    };
    const Case cases[] = {
        { -15.0f, 0.1f, false, -14.97f },
        { -15.0f, 0.1f, true, -14.997f },
        { -15.0f, -0.1f, false, -15.03f },
        { -0.01f, 0.1f, false, 0.0f },
        { -29.99f, -0.1f, false, -30.0f },
    };
    for (const auto& c : cases)
    {
        std::vector<float> reported;
        auto knobOwner = makeKnob ({ CompanionVariant::limiter, -30.0f, 0.0f, c.start }, reported);
        auto& knob = *knobOwner;
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = c.deltaY;
        knob.mouseWheelMove (mouseAt (knob, { 50.0f, 50.0f }, c.shift ? juce::ModifierKeys::shiftModifier : 0), wheel);
        EXPECT_NEAR (knob.value, c.expected, 1.0e-4f);
        // A wheel step reports once even when clamping cuts it short.
        ASSERT_EQ (reported.size(), 1u);
    }
}

// With start 7 the double click leaves the value where it was, yet it must still report once.
TEST (LargeKnob, DoubleClickRestoresTheDefaultAndReportsItEvenWhenUnchanged)
{
    for (auto variant : { CompanionVariant::beat, CompanionVariant::limiter })
    {
        for (float start : { 3.0f, 7.0f })
        {
            std::vector<float> reported;
            auto knobOwner = makeKnob ({ variant, 0.0f, 18.0f, start }, reported);
            auto& knob = *knobOwner;
            knob.defaultValue = 7.0f;
            knob.mouseDoubleClick (mouseAt (knob, { 50.0f, 50.0f }, {}, 2));
            EXPECT_EQ (knob.value, 7.0f);
            ASSERT_EQ (reported.size(), 1u);
            EXPECT_EQ (reported[0], 7.0f);
        }
    }
}

// The angle is 135° plus 270° times the value's fraction of the range, measured with y pointing
// down. For example, 50 of 0 to 100 gives 135 + 0.5 × 270 = 270°.
TEST (LargeKnob, IndicatorSweepsFromDownLeftToDownRight)
{
    struct Case
    {
        CompanionVariant variant;
        float value;
        float expectedDegrees;
    };
    const Case cases[] = {
        { CompanionVariant::beat, 0.0f, 135.0f },
        { CompanionVariant::beat, 50.0f, 270.0f }, // straight up, y pointing down
        { CompanionVariant::beat, 100.0f, 405.0f },
        { CompanionVariant::beat, 150.0f, 540.0f }, // the beat knob draws what it is given
        { CompanionVariant::limiter, 150.0f, 405.0f }, // the limiter's stays on the sweep
        { CompanionVariant::limiter, -20.0f, 135.0f },
    };
    for (const auto& c : cases)
    {
        std::vector<float> reported;
        auto knobOwner = makeKnob ({ c.variant, 0.0f, 100.0f, c.value }, reported);
        auto& knob = *knobOwner;
        EXPECT_NEAR (juce::radiansToDegrees (knob.getIndicatorAngle()), c.expectedDegrees, 0.01f) << c.value;
    }

    std::vector<float> reported;
    // A range whose ends are equal points the indicator at the start of the sweep.
    auto flatOwner = makeKnob ({ CompanionVariant::limiter, -5.0f, -5.0f, -5.0f }, reported);
    auto& flat = *flatOwner;
    EXPECT_NEAR (juce::radiansToDegrees (flat.getIndicatorAngle()), 135.0f, 0.01f);
}

// 99.9 reads 99%, so the percent text drops the fraction rather than rounding, and it ignores the
// range of 0 to 200.
TEST (LargeKnob, ValueTextGeometryAndIndicatorPixels)
{
    std::vector<float> reported;
    auto knobOwner = makeKnob ({ CompanionVariant::beat, 0.0f, 200.0f, 99.9f }, reported);
    auto& knob = *knobOwner;
    knob.showPercent = true;
    EXPECT_EQ (knob.getValueText(), "99%");
    knob.showPercent = false;
    knob.suffix = " dB";
    knob.value = 7.0f;
    EXPECT_EQ (knob.getValueText(), "7.0 dB");

    auto limiterKnobOwner = makeKnob ({ CompanionVariant::limiter, -30.0f, 0.0f, -3.0f }, reported);
    auto& limiterKnob = *limiterKnobOwner;
    limiterKnob.showPercent = true; // the limiter's knob always shows one decimal
    limiterKnob.suffix = " dB";
    EXPECT_EQ (limiterKnob.getValueText(), "-3.0 dB");

    // The knob at the right with its texts on the left, and the other way round.
    knob.knobOnLeft = 0;
    // The 125-unit square sits flush right: 216 − 125 = 91, and it is centred vertically at (158 −
    // 125) / 2 = 16.5. The text column ends 6 units before the square.
    EXPECT_EQ (knob.getKnobArea(), juce::Rectangle<float> (91.0f, 16.5f, 125.0f, 125.0f));
    EXPECT_EQ (knob.getTextColumn(), juce::Rectangle<float> (0.0f, 0.0f, 85.0f, 158.0f));
    knob.knobOnLeft = 1;
    EXPECT_EQ (knob.getKnobArea(), juce::Rectangle<float> (0.0f, 16.5f, 125.0f, 125.0f));
    // With the knob on the left, the text column starts the same 6-unit gap past the square: 125 +
    // 6 = 131.
    EXPECT_EQ (knob.getTextColumn().getX(), 131.0f);

    // Drawn look: body colour at the centre; the red dot at the minimum, down-left of centre.
    knob.minValue = 0.0f;
    knob.maxValue = 100.0f;
    knob.value = 0.0f;
    const auto image = snapshot (knob);
    const auto centre = knob.getKnobArea().getCentre();
    EXPECT_TRUE (pixelIs (image, centre.toInt(), juce::Colour (0xff2d2d32), 4));
    // 2.3561945 rad is 135°, the start of the sweep, and the dot is probed at radius 44.5 from the
    // knob centre.
    const auto dot = centre + juce::Point<float> (std::cos (2.3561945f), std::sin (2.3561945f)) * 44.5f;
    EXPECT_TRUE (pixelIs (image, (dot + juce::Point<float> (2.4f, 0.0f)).toInt(), juce::Colour (0xffef4444), 40));
    EXPECT_TRUE (pixelIs (image, dot.toInt(), juce::Colours::black, 40));

    // With a picture the face is the picture.
    SolidPictures pictures;
    // The fourth constructor argument gives the knob a picture source, and the test uses it in
    // place of the drawn body.
    LargeKnob pictured ("K", cyan, CompanionVariant::beat, &pictures);
    pictured.setBounds (0, 0, 216, 158);
    EXPECT_TRUE (pixelIs (snapshot (pictured), pictured.getKnobArea().getCentre().toInt(), SolidPictures::colourOf (CompanionPicture::knob)));
}

// A level above the held peak sets the peak and a hold of 30. Each later call counts the hold
// down, so the 30th call after the peak is the first to fall. The level itself follows the input
// at once.
TEST (StereoPeakMeter, BeatPeakHoldsThirtyTicksThenFallsOneDecibelPerTickWithoutFloor)
{
    StereoPeakMeter meter ("IN");
    meter.setLevels (-10.0f, -80.0f);
    EXPECT_EQ (meter.peakL, -10.0f);
    EXPECT_EQ (meter.holdL, 30);
    for (int tick = 1; tick <= 29; ++tick)
    {
        meter.setLevels (-70.0f, -80.0f);
        ASSERT_EQ (meter.peakL, -10.0f) << "tick " << tick;
    }
    meter.setLevels (-70.0f, -80.0f);
    EXPECT_EQ (meter.peakL, -11.0f);
    for (int tick = 0; tick < 60; ++tick)
        meter.setLevels (-100.0f, -100.0f);
    // After 60 more falls of 1 dB the peak is at −11 − 60 = −71, below anything a floor would
    // allow.
    EXPECT_EQ (meter.peakL, -71.0f); // no floor
    EXPECT_EQ (meter.levelL, -100.0f);

    // A level equal to the held peak does not restart the hold.
    StereoPeakMeter equal ("OUT");
    equal.setLevels (-6.0f, -6.0f);
    for (int tick = 0; tick < 29; ++tick)
        equal.setLevels (-6.0f, -6.0f);
    equal.setLevels (-6.0f, -6.0f);
    EXPECT_EQ (equal.peakR, -7.0f);
}

// The limiter variant holds one call longer: all 30 quieter calls keep the peak, and it falls on
// the 31st. It then falls 0.5 dB per call and stops at −60, which takes 99 more calls from −10.5.
TEST (StereoPeakMeter, LimiterPeakHoldsThirtyTicksThenFallsHalfADecibelToMinusSixty)
{
    StereoPeakMeter meter ("IN", CompanionVariant::limiter);
    meter.setLevels (-10.0f, -10.0f);
    for (int tick = 1; tick <= 30; ++tick)
    {
        meter.setLevels (-200.0f, -200.0f);
        ASSERT_EQ (meter.peakL, -10.0f) << "tick " << tick;
    }
    meter.setLevels (-200.0f, -200.0f);
    EXPECT_EQ (meter.peakL, -10.5f);
    for (int tick = 0; tick < 200; ++tick)
        meter.setLevels (-200.0f, -200.0f);
    EXPECT_EQ (meter.peakL, -60.0f);
    EXPECT_EQ (meter.peakR, -60.0f);
}

// At a width of 22, the two 9-wide bars leave a 2-unit gap at x = 10 to 12 for the divider. Each
// bar runs from y = 2 down to y = 144.
TEST (StereoPeakMeter, BarsAndPeakMarksAtTheContentSize)
{
    StereoPeakMeter meter ("IN");
    meter.setBounds (0, 0, 22, 158);
    EXPECT_EQ (meter.getLeftBarArea(), juce::Rectangle<float> (1.0f, 2.0f, 9.0f, 142.0f));
    EXPECT_EQ (meter.getRightBarArea(), juce::Rectangle<float> (12.0f, 2.0f, 9.0f, 142.0f));

    // Left full scale, right silent: green at the left bar's bottom, background in the right's.
    meter.setLevels (0.0f, -60.0f);
    auto image = snapshot (meter);
    EXPECT_TRUE (pixelIs (image, { 5, 140 }, green, 20));
    EXPECT_TRUE (pixelIs (image, { 16, 140 }, dark, 4));
    EXPECT_TRUE (pixelIs (image, { 11, 80 }, juce::Colour (0xff1a1a1e), 4)); // divider
    // The peak mark of the left bar sits at the top.
    EXPECT_TRUE (pixelIs (image, { 5, 2 }, juce::Colours::white, 30));

    // A peak at -59.4 dB or below draws no mark.
    StereoPeakMeter quiet ("IN");
    quiet.setBounds (0, 0, 22, 158);
    quiet.setLevels (-59.5f, -70.0f);
    quiet.setLevels (-70.0f, -70.0f); // the peak is held, the level has gone
    ASSERT_EQ (quiet.peakL, -59.5f);
    image = snapshot (quiet);
    EXPECT_TRUE (pixelIs (image, { 5, 142 }, dark, 4));
}

TEST (CompanionToggles, OnOffSwitchDrawsPicturesOrItsOwnPill)
{
    // The track is centred in the given width: (170 − 57.6) / 2 = 56.2.
    const auto track = CompanionLookAndFeel::toggleTrackArea (170.0f);
    EXPECT_NEAR (track.getX(), 56.2f, 1.0e-4f);
    EXPECT_EQ (track.getWidth(), 57.6f);

    SolidPictures pictures;
    struct Case
    {
        const CompanionPictureSource* source;
        bool on;
        juce::Point<int> probe;
        juce::Colour expected;
    };
    // Probes near each end of the track tell the track colour from the white thumb. With pictures,
    // the track's centre at x = 85 shows the picture for the state.
    const Case cases[] = {
        { nullptr, true, { 62, 18 }, green },                    // green track, thumb on the right
        { nullptr, true, { 98, 18 }, juce::Colours::white },
        { nullptr, false, { 107, 18 }, dark },                   // dark track, thumb on the left
        { nullptr, false, { 72, 18 }, juce::Colours::white },
        { &pictures, true, { 85, 18 }, SolidPictures::colourOf (CompanionPicture::toggleOn) },
        { &pictures, false, { 85, 18 }, SolidPictures::colourOf (CompanionPicture::toggleOff) },
    };
    for (const auto& c : cases)
    {
        CompanionLookAndFeel look (c.source);
        ModernToggle toggle ("DUCKER");
        toggle.setLookAndFeel (&look);
        toggle.setBounds (0, 0, 170, 48);
        toggle.setState (c.on);
        EXPECT_TRUE (pixelIs (snapshot (toggle), c.probe, c.expected, 16));
        toggle.setLookAndFeel (nullptr);
    }
}

// The track is 80 wide and centred in 170, hence x = 45. Only the release is acted on: no press
// precedes these calls.
TEST (CompanionToggles, TwoPositionSwitchReleasesInsideToggleAndOutsideKeep)
{
    TwoStateToggle toggle;
    toggle.setBounds (0, 0, 170, 48);
    EXPECT_EQ (toggle.getTrackArea(), juce::Rectangle<float> (45.0f, 2.0f, 80.0f, 32.0f));
    std::vector<int> reported;
    toggle.onChange = [&reported] (int p) { reported.push_back (p); };

    // x = 200 lies outside the 170-wide bounds, so the position stays and nothing is reported.
    toggle.mouseUp (mouseAt (toggle, { 200.0f, 20.0f }));
    EXPECT_EQ (toggle.position, 0);
    toggle.mouseUp (mouseAt (toggle, { 80.0f, 20.0f }));
    EXPECT_EQ (toggle.position, 1);
    toggle.mouseUp (mouseAt (toggle, { 80.0f, 20.0f }));
    EXPECT_EQ (toggle.position, 0);
    EXPECT_EQ (reported, (std::vector<int> { 1, 0 }));

    // Drawn look: the thumb on the left in green at AUTO, on the right in cyan at DAW.
    EXPECT_TRUE (pixelIs (snapshot (toggle), { 60, 18 }, green, 16));
    toggle.position = 1;
    EXPECT_TRUE (pixelIs (snapshot (toggle), { 110, 18 }, cyan, 16));

    // Pictures: the on picture at AUTO, the centre picture at DAW, the drawn look without it.
    SolidPictures pictures;
    TwoStateToggle pictured (&pictures);
    pictured.setBounds (0, 0, 170, 48);
    EXPECT_TRUE (pixelIs (snapshot (pictured), { 85, 18 }, SolidPictures::colourOf (CompanionPicture::toggleOn)));
    pictured.position = 1;
    EXPECT_TRUE (pixelIs (snapshot (pictured), { 85, 18 }, SolidPictures::colourOf (CompanionPicture::toggleCentre)));
    // With no centre picture, position 1 falls back to the drawn cyan thumb on the right.
    pictures.withCentre = false;
    EXPECT_TRUE (pixelIs (snapshot (pictured), { 110, 18 }, cyan, 16));
}

// A release anywhere in the box, here near its bottom edge, calls onClose once.
TEST (CompanionAboutDialog, AnyReleaseAsksToCloseAndTheBoxPaintsItsCard)
{
    CompanionAboutDialog dialog (CompanionAboutDialog::limiterTexts());
    dialog.setBounds (0, 0, 300, 340);
    int closes = 0;
    dialog.onClose = [&closes] { ++closes; };
    dialog.mouseUp (mouseAt (dialog, { 150.0f, 330.0f }));
    EXPECT_EQ (closes, 1);

    const auto image = snapshot (dialog);
    EXPECT_TRUE (pixelIs (image, { 150, 5 }, juce::Colour (0xff1a1a1e), 4));
    EXPECT_TRUE (pixelIs (image, { 150, 1 }, juce::Colour (0xff0d6c80), 60)); // half-transparent cyan border
}

// The store is a process-wide singleton, so it must start with no claims. Two claims cost one
// decode, and the pictures are cleared only when the last claim is released.
TEST (TessarelWidgetImages, SlotsStayWhileAnyClaimLivesAndEmptyWithTheLast)
{
    auto& images = TessarelWidgetImages::instance();
    int decodes = 0;
    auto decoder = [&decodes]
    {
        ++decodes;
        SolidPictures pictures;
        return TessarelWidgetImages::Pictures { pictures.get (CompanionPicture::toggleOn), pictures.get (CompanionPicture::toggleOff),
                                                pictures.get (CompanionPicture::toggleCentre), pictures.get (CompanionPicture::knob) };
    };
    ASSERT_EQ (images.getNumClaims(), 0);
    {
        auto first = std::make_unique<TessarelWidgetImages::Claim> (decoder);
        {
            // This claim finds the pictures already decoded, so its decoder is not run.
            TessarelWidgetImages::Claim second (decoder);
            EXPECT_EQ (images.getNumClaims(), 2);
        }
        for (auto picture : { CompanionPicture::toggleOn, CompanionPicture::toggleOff, CompanionPicture::toggleCentre, CompanionPicture::knob })
            EXPECT_TRUE (images.get (picture).isValid());
        // The inner claim is already gone, so this releases the last one.
        first.reset();
        for (auto picture : { CompanionPicture::toggleOn, CompanionPicture::toggleOff, CompanionPicture::toggleCentre, CompanionPicture::knob })
            EXPECT_FALSE (images.get (picture).isValid());
    }
    EXPECT_EQ (decodes, 1);
}
