// The limiter window's read-out panels (see LimiterReadoutPanels.h).
#include "limiter/editor/LimiterReadoutPanels.h"

#include "beat/widgets/CompanionText.h"

#include <cmath>

namespace
{
const juce::Colour titleColour (0xffb0b0b8);
const juce::Colour trackColour (0xff252529);

struct Card
{
    float iw, r, t, g1;
};

/** Paints the card and its title; returns the inner width and the height left below the title. */
Card paintCard (juce::Graphics* g, const juce::Component& c, const juce::String& title)
{
    // Lays out the card from the component's size, clamping each step at zero so that a tiny
    // component yields empty areas rather than negative ones; e.g. 100 by 60 gives iw 84, then r
    // 48, t 14, r 34, g1 2 and r 32 left below the title.
    const auto W = (float) c.getWidth();
    const auto H = (float) c.getHeight();
    Card card;
    card.iw = juce::jmax (W - 16.0f, 0.0f);
    card.r = juce::jmax (H - 12.0f, 0.0f);
    card.t = juce::jmin (card.r, 14.0f);
    card.r -= card.t;
    card.g1 = juce::jmin (card.r, 2.0f);
    card.r -= card.g1;
    // With a null Graphics only the sizes are computed, which lets layout() and getTrackArea share
    // this arithmetic without painting.
    if (g != nullptr)
    {
        g->setColour (juce::Colour (0xff2d2d32));
        g->fillRoundedRectangle ({ 2.0f, 2.0f, juce::jmax (W - 4.0f, 0.0f), juce::jmax (H - 4.0f, 0.0f) }, 6.0f);
        CompanionText::draw (*g, title, { 8.0f, 6.0f, card.iw, card.t }, CompanionText::bold (10.0f), titleColour);
    }
    return card;
}
} // namespace

LevelReadoutPanel::LevelReadoutPanel (const juce::String& titleText, juce::Colour colour)
    : title (titleText), valueColour (colour)
{
}

juce::String LevelReadoutPanel::levelText (float db)
{
    // Readings at or below -59 dB, and NaN, show as "-inf dB"; anything else shows one decimal.
    if (std::isnan (db) || db <= -59.0f)
        return "-inf dB";
    return juce::String (db, 1) + " dB";
}

LevelReadoutPanel::Layout LevelReadoutPanel::layout() const
{
    auto card = paintCard (nullptr, *this, title);
    Layout l;
    l.title = { 8.0f, 6.0f, card.iw, card.t };
    const auto y = 6.0f + card.t + card.g1;
    const auto v = juce::jmin (card.r, 24.0f);
    card.r -= v;
    const auto g2 = juce::jmin (card.r, 4.0f);
    card.r -= g2;
    l.value = { 8.0f, y, card.iw, v };
    l.track = { 16.0f, y + v + g2, juce::jmax (card.iw - 16.0f, 0.0f), card.r };
    return l;
}

juce::Rectangle<float> LevelReadoutPanel::getLevelBarArea() const
{
    // Maps -60..0 dB linearly onto 0..1, e.g. -15 dB gives 0.75. jlimit lets NaN through, and the
    // negated test then returns an empty bar for it as well as for -60 dB.
    const auto f = (juce::jlimit (-60.0f, 0.0f, value) + 60.0f) / 60.0f;
    if (! (f > 0.0f))
        return {};
    const auto track = layout().track;
    // The bar sits 2 px inside the track on every side (x 18 is the track's 16 plus 2), and its
    // width is scaled by the fraction.
    return { 18.0f, track.getY() + 2.0f, juce::jmax (track.getWidth() - 4.0f, 0.0f) * f, juce::jmax (track.getHeight() - 4.0f, 0.0f) };
}

// Always stores the value, but repaints only when shown reports that the text or the bar's drawn
// step differs. The return value tells the caller whether a repaint was asked for.
bool LevelReadoutPanel::show (float newValue)
{
    value = newValue;
    const auto fraction = (juce::jlimit (-60.0f, 0.0f, value) + 60.0f) / 60.0f;
    if (! shown.differs ({ levelText (value), veltrane::platform::drawnStep (fraction) }))
        return false;
    repaint();
    return true;
}

void LevelReadoutPanel::paint (juce::Graphics& g)
{
    paintCard (&g, *this, title);
    const auto l = layout();
    CompanionText::draw (g, levelText (value), l.value, CompanionText::bold (20.0f), valueColour);

    g.setColour (trackColour);
    g.fillRoundedRectangle (l.track, 4.0f);

    const auto bar = getLevelBarArea();
    if (! bar.isEmpty())
    {
        // The gradient spans the bar, not the track, so the green-yellow-red range stretches with
        // the bar's current length.
        juce::ColourGradient gradient (juce::Colour (0xff10ea67), bar.getX(), 0.0f, juce::Colour (0xffef4444), bar.getRight(), 0.0f, false);
        gradient.addColour (0.7, juce::Colour (0xffffd700));
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (bar, 2.0f);
    }
}

//==============================================================================
juce::String GRPanel::reductionText (float db)
{
    // Shows the magnitude, so -3.5 and 3.5 both read "3.5 dB".
    return juce::String (std::abs (db), 1) + " dB";
}

juce::Colour GRPanel::barColour (float db)
{
    // Over 14.4 dB of reduction (0.6 of 24) the bar is red; over 7.2 dB it is yellow; otherwise
    // green.
    const auto f = juce::jlimit (0.0f, 24.0f, std::abs (db)) / 24.0f;
    if (f > 0.6f)
        return juce::Colour (0xffef4444);
    if (f > 0.3f)
        return juce::Colour (0xffffd700);
    return juce::Colour (0xff10ea67);
}

juce::Rectangle<float> GRPanel::getTrackArea() const
{
    // Repeats paint's value row (28 px) and gap (2 px) to place the track, so the two must change
    // together. The title is left empty because only the sizes are used.
    auto card = paintCard (nullptr, *this, {});
    const auto y = 6.0f + card.t + card.g1;
    const auto v = juce::jmin (card.r, 28.0f);
    card.r -= v;
    const auto g2 = juce::jmin (card.r, 2.0f);
    card.r -= g2;
    // The track is capped at 16 px high, less 4, and starts at x 12 with width iw - 8.
    return { 12.0f, y + v + g2 + 2.0f, juce::jmax (card.iw - 8.0f, 0.0f), juce::jmax (juce::jmin (card.r, 16.0f) - 4.0f, 0.0f) };
}

juce::Rectangle<float> GRPanel::getBarArea() const
{
    const auto f = juce::jlimit (0.0f, 24.0f, std::abs (value)) / 24.0f;
    if (! (f > 0.0f))
        return {};
    const auto track = getTrackArea();
    // The bar grows leftward from the track's right end, where "0" is drawn. For a width of 100
    // and -6 dB: track width 76, fw = 72 × 0.25 = 18, x = 68.
    const auto fw = juce::jmax (track.getWidth() - 4.0f, 0.0f) * f;
    return { 12.0f + track.getWidth() - 2.0f - fw, track.getY() + 2.0f, fw, juce::jmax (track.getHeight() - 4.0f, 0.0f) };
}

bool GRPanel::show (float newValue)
{
    value = newValue;
    // The bar's colour follows its length.
    const auto fraction = juce::jlimit (0.0f, 24.0f, std::abs (value)) / 24.0f;
    if (! shown.differs ({ reductionText (value), veltrane::platform::drawnStep (fraction) }))
        return false;
    repaint();
    return true;
}

void GRPanel::paint (juce::Graphics& g)
{
    const auto card = paintCard (&g, *this, "GAIN REDUCTION");
    const auto y = 6.0f + card.t + card.g1;
    const auto v = juce::jmin (card.r, 28.0f);
    CompanionText::draw (g, reductionText (value), { 8.0f, y, card.iw, v }, CompanionText::bold (24.0f), juce::Colour (0xffff6b35));

    const auto track = getTrackArea();
    g.setColour (trackColour);
    g.fillRoundedRectangle (track, 4.0f);

    const auto bar = getBarArea();
    if (! bar.isEmpty())
    {
        g.setColour (barColour (value));
        g.fillRoundedRectangle (bar, 2.0f);
    }

    // The scale labels mark the right end as 0 and the left end as -24, matching the bar's
    // right-to-left growth.
    CompanionText::draw (g, "0", { 12.0f + track.getWidth() - 20.0f, track.getY(), 20.0f, track.getHeight() },
                         CompanionText::plain (8.0f), juce::Colour (0xff808088), juce::Justification::centredRight);
    CompanionText::draw (g, "-24", { 12.0f, track.getY(), 20.0f, track.getHeight() }, CompanionText::plain (8.0f),
                         juce::Colour (0xff808088), juce::Justification::centredLeft);
}
