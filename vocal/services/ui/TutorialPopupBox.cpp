/*
 * Draws the tour's popup box and passes its buttons and language switch on to the tour through
 * onNext, onBack, onClose and onLanguageChanged. setContent stores the bounded texts and the step
 * position, then lays out and repaints. paint draws either a centred rounded box or a flat strip
 * attached above or below the targets, and splitDescription breaks a long description into two
 * columns. Each block's height is taken from a running remainder clamped at zero, so a small box
 * shrinks the lower blocks instead of giving them negative heights. resized only places the four
 * controls, according to side.
 */
#include "TutorialPopupBox.h"

#include "vocal/editor/FittedText.h"
#include "vocal/editor/OutsideText.h"
#include "vocal/processor/language/LanguageTable.h"

namespace melisorn
{
namespace
{
const juce::Colour gold (0xffffcc00);
const juce::Colour titleColour (0xffff9500);
const juce::Colour bodyColour (0xffd0d0d8);
const juce::String hintArrow = juce::String::fromUTF8 ("\xe2\x9e\xa4 ");

void drawColumn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height)
{
    juce::AttributedString column;
    column.setJustification (juce::Justification::topLeft);
    column.setWordWrap (juce::AttributedString::byWord);
    column.setLineSpacing (1.15f);
    column.append (text, juce::Font (height), bodyColour);
    column.draw (g, area);
}

void drawHint (juce::Graphics& g, juce::Rectangle<float> box, juce::Rectangle<float> textArea, juce::uint32 fill,
               juce::uint32 outline, float corner, float thickness, float height, const juce::String& action)
{
    // The rounded box is filled and outlined first, then the arrow and the action are written over
    // it in bold gold.
    g.setColour (juce::Colour (fill));
    g.fillRoundedRectangle (box, corner);
    g.setColour (juce::Colour (outline));
    g.drawRoundedRectangle (box, corner, thickness);
    g.setColour (gold);
    FittedText::draw (g, hintArrow + action, textArea, juce::Font (height, juce::Font::bold), juce::Justification::centredLeft);
}
} // namespace

//==============================================================================
std::pair<juce::String, juce::String> splitDescription (const juce::String& description)
{
    // A short description stays in a single column.
    const auto len = description.length();
    if (len <= TutorialPopupBox::oneColumnLimit)
        return { description, {} };

    // n is the middle. The code tries a line break near the middle, then a sentence end within 80
    // characters after and then before it, then a space within 40 after it; failing all of these,
    // it keeps one column.
    const auto n = len / 2;

    // The line break nearest the middle; the first one wins a tie.
    int nearestBreak = -1;
    // The strict < keeps the earlier break on a tie.
    for (int i = 0; i < len; ++i)
        if (description[i] == '\n' && (nearestBreak < 0 || std::abs (i - n) < std::abs (nearestBreak - n)))
            nearestBreak = i;
    // A break is used only strictly between 30% and 70% of the length: for 400 characters it must
    // lie between 120 and 280.
    if (nearestBreak > 0.3 * len && nearestBreak < 0.7 * len)
        return { description.substring (0, nearestBreak).trim(), description.substring (nearestBreak + 1).trim() };

    const auto isSentenceEnd = [&description, len] (int i)
    {
        const auto c = description[i];
        // A sentence end needs a space after it, so "3.5" and a final period are never split
        // points.
        return (c == '.' || c == '!' || c == '?') && i + 1 < len && description[i + 1] == ' ';
    };

    int split = -1;
    // The forward search runs first, so a sentence end after the middle beats a closer one before
    // it. i + 1 keeps the punctuation in the first column.
    for (int i = n; i < juce::jmin (len, n + 80) && split < 0; ++i)
        if (isSentenceEnd (i))
            split = i + 1;
    for (int i = n; i >= juce::jmax (0, n - 80) + 1 && split < 0; --i)
        if (isSentenceEnd (i))
            split = i + 1;

    // The fallback to a space searches only forward from the middle.
    if (split < 0)
        for (int i = n; i < juce::jmin (len, n + 40) && split < 0; ++i)
            if (description[i] == ' ')
                split = i;

    // A split at either end would leave one column empty, so it is rejected; the trim removes the
    // space at the split.
    if (split >= 1 && split <= len - 1)
        return { description.substring (0, split).trim(), description.substring (split).trim() };
    return { description, {} };
}

//==============================================================================
TutorialPopupBox::TutorialPopupBox()
{
    // The switch's choice is passed to the owner only if a handler is set.
    languageToggle.onToggle = [this] (bool vietnamese)
    {
        if (onLanguageChanged)
            onLanguageChanged (vietnamese);
    };

    backButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a42));
    backButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    backButton.onClick = [this] { if (onBack) onBack(); };

    nextButton.setButtonText (getLanguageText (90));
    nextButton.setColour (juce::TextButton::buttonColourId, gold);
    nextButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff1a1a1e));
    nextButton.onClick = [this] { if (onNext) onNext(); };

    skipButton.setButtonText (getLanguageText (91));
    skipButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    skipButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff999999));
    skipButton.onClick = [this] { if (onClose) onClose(); };

    for (auto* child : std::initializer_list<juce::Component*> { &languageToggle, &backButton, &nextButton, &skipButton })
        addAndMakeVisible (child);
}

void TutorialPopupBox::setContent (const juce::String& newTitle, const juce::String& newDescription, const juce::String& newAction,
                                   int newStepIndex, int newStepCount, bool isLastStep)
{
    // Pages come from the service: only as much as the box could ever show is laid out.
    title = OutsideText::bounded (newTitle, OutsideText::title);
    description = OutsideText::bounded (newDescription, OutsideText::page);
    action = OutsideText::bounded (newAction, OutsideText::title);
    stepIndex = newStepIndex;
    stepCount = newStepCount;
    // Back is disabled on the first position.
    backButton.setEnabled (stepIndex > 0);
    // The Next button gets a different label on the last step.
    nextButton.setButtonText (getLanguageText (isLastStep ? 92 : 90));
    skipButton.setButtonText (getLanguageText (91));
    resized();
    repaint();
}

// Adds points to the text sizes: 0 on the last step, 1 on the first, and 2 otherwise. With 15
// steps, index 14 gives 0.
int TutorialPopupBox::sizeBonus() const
{
    if (stepIndex + 1 == stepCount)
        return 0;
    return stepIndex == 0 ? 1 : 2;
}

void TutorialPopupBox::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    const auto isCentred = side == centred;

    // The centred box casts a larger, lower shadow than the attached strip.
    const juce::DropShadow shadow (juce::Colour (0x55000000), isCentred ? 20 : 12, { 0, isCentred ? 5 : 2 });
    shadow.drawForRectangle (g, { 0, 0, W, H });

    g.setColour (juce::Colour (0xff1a1a1e));
    if (isCentred)
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 16.0f);
    else
        g.fillRect (getLocalBounds());

    const auto columns = splitDescription (description);
    if (isCentred)
    {
        g.setColour (gold);
        g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, W - 2), (float) juce::jmax (0, H - 2), 16.0f, 3.0f);
        paintCentred (g, columns);
    }
    else
    {
        // The 4-pixel gold strip goes on the edge facing the targets: the bottom when the popup is
        // above them, the top when it is below.
        const auto s = juce::jmin (H, 4);
        g.setColour (gold);
        g.fillRect (0, side == above ? H - s : 0, W, s);
        paintAttached (g, columns);
    }
}

void TutorialPopupBox::paintCentred (juce::Graphics& g, const std::pair<juce::String, juce::String>& columns)
{
    // For H 340, rh is 300: the step line takes 22, a gap 10, the title 32, a gap 8 and the
    // description 180, which leaves 48 for the 36-pixel hint.
    const auto b = (float) sizeBonus();
    const auto w = juce::jmax (0, getWidth() - 60);
    auto rh = juce::jmax (0, getHeight() - 40);
    auto y = 20;

    const auto h1 = juce::jmin (rh, 22);
    g.setColour (gold);
    FittedText::draw (g, "Step " + juce::String (stepIndex + 1) + " / " + juce::String (stepCount), juce::Rectangle<int> (30, y, w, h1),
                      juce::Font (b + 14.0f, juce::Font::bold), juce::Justification::centredLeft);
    y += h1;
    rh -= h1;

    const auto gap1 = juce::jmin (rh, 10);
    y += gap1;
    rh -= gap1;

    const auto h2 = juce::jmin (rh, 32);
    juce::AttributedString heading;
    heading.setJustification (juce::Justification::centredLeft);
    heading.setWordWrap (juce::AttributedString::byWord);
    heading.append (title, juce::Font (b + 24.0f, juce::Font::bold), titleColour);
    heading.draw (g, juce::Rectangle<int> (30, y, w, h2).toFloat());
    y += h2;
    rh -= h2;

    const auto gap2 = juce::jmin (rh, 8);
    y += gap2;
    rh -= gap2;
    const auto dh = juce::jmin (rh, 180);
    rh -= dh;

    // Body text is one point larger from step 7 on.
    const auto bodyHeight = b + (stepIndex < 7 ? 14.0f : 15.0f);
    // Each column is at most 455 wide, with a gap of 20: for W 1000, w is 940 and both columns are
    // 455.
    const auto X = juce::jmin (w, 455);
    drawColumn (g, columns.first, juce::Rectangle<int> (30, y, X, dh).toFloat(), bodyHeight);
    if (columns.second.isNotEmpty())
    {
        const auto gap = juce::jmin (w - X, 20);
        drawColumn (g, columns.second, juce::Rectangle<int> (30 + X + gap, y, juce::jmin (w - X - gap, 455), dh).toFloat(), bodyHeight);
    }

    if (action.isNotEmpty())
    {
        // The hint sits right under the description, at most 500 wide; its text is inset 14 px.
        const auto bw = juce::jmin (w, 500), bh = juce::jmin (rh, 36);
        drawHint (g, juce::Rectangle<int> (30, y + dh, bw, bh).toFloat(), juce::Rectangle<int> (44, y + dh, juce::jmax (0, bw - 28), bh).toFloat(),
                  0x1fffcc00, 0x80ffcc00, 10.0f, 1.5f, b + 13.0f, action);
    }
}

void TutorialPopupBox::paintAttached (juce::Graphics& g, const std::pair<juce::String, juce::String>& columns)
{
    const auto b = (float) sizeBonus();
    const auto H = getHeight();
    const auto s = juce::jmin (H, 4);
    // When the popup is below, the content starts under the gold strip at the top.
    const auto y0 = side == below ? s : 0;
    auto hc = H - s;
    const auto Wp = juce::jmax (0, getWidth() - 30);

    const auto top = juce::jmin (hc, 8);
    hc -= top;
    hc -= juce::jmin (hc, 8);
    const auto y = y0 + top;

    const auto rowH = juce::jmin (hc, 28);
    hc -= rowH;
    // The left 250 px are kept for the buttons. The title is right-aligned to the right edge, with
    // the step counter to its left. For W 1000: Wp 970, the title is 400 wide at x 585, and the
    // counter is 80 wide at x 497.
    const auto m = juce::jmin (Wp, 250);
    auto rest = Wp - m;

    const auto tw = juce::jmin (rest, 400);
    g.setColour (titleColour);
    FittedText::draw (g, title, juce::Rectangle<int> (15 + Wp - tw, y, tw, rowH), juce::Font (b + 16.0f, juce::Font::bold),
                      juce::Justification::centredRight);
    rest -= tw;
    rest -= juce::jmin (rest, 8);

    const auto sw = juce::jmin (rest, 80);
    g.setColour (gold);
    FittedText::draw (g, "Step " + juce::String (stepIndex + 1) + "/" + juce::String (stepCount),
                      juce::Rectangle<int> (15 + m + rest - sw, y, sw, rowH), juce::Font (b + 12.0f, juce::Font::bold),
                      juce::Justification::centredRight);

    const auto gap = juce::jmin (hc, 4);
    hc -= gap;
    const auto dy = y + rowH + gap;

    const auto bodyHeight = b + (stepIndex < 7 ? 13.0f : 14.0f);
    // Each column is at most 480 wide. The hint goes in the right column only when there is no
    // second column, and it is centred vertically at 32 px.
    const auto N = juce::jmin (Wp, 480);
    drawColumn (g, columns.first, juce::Rectangle<int> (15, dy, N, hc).toFloat(), bodyHeight);

    const auto g2 = juce::jmin (Wp - N, 15);
    const auto xr = 15 + N + g2;
    const auto wr = juce::jmin (Wp - N - g2, 480);
    if (columns.second.isNotEmpty())
        drawColumn (g, columns.second, juce::Rectangle<int> (xr, dy, wr, hc).toFloat(), bodyHeight);
    else if (action.isNotEmpty())
        drawHint (g, juce::Rectangle<int> (xr, dy + (hc - 32) / 2, wr, 32).toFloat(),
                  juce::Rectangle<int> (xr + 10, dy + (hc - 32) / 2, juce::jmax (0, wr - 20), 32).toFloat(),
                  0x1affcc00, 0x66ffcc00, 8.0f, 1.0f, b + 12.0f, action);
}

void TutorialPopupBox::resized()
{
    const auto W = getWidth(), H = getHeight();
    if (side == centred)
    {
        // A centred box keeps its buttons at fixed offsets from the bottom-right, and its switch
        // near the top-right.
        skipButton.setBounds (W - 299, H - 60, 65, 40);
        backButton.setBounds (W - 222, H - 60, 50, 40);
        nextButton.setBounds (W - 160, H - 60, 130, 40);
        languageToggle.setBounds (W - 80, 20, 55, 32);
    }
    else
    {
        // An attached strip puts all four controls in a row at the left, below the gold strip when
        // it is on top.
        const auto y = side == below ? 12 : 8;
        skipButton.setBounds (15, y, 50, 26);
        backButton.setBounds (71, y, 38, 26);
        nextButton.setBounds (115, y, 85, 26);
        languageToggle.setBounds (208, y, 48, 26);
    }
}

} // namespace melisorn
