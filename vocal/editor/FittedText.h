// The one way every editor of the suite puts a one-line text into a box: the text keeps its font
// when it fits; otherwise the font shrinks, down to a floor; only a text that is still too wide at
// the floor is shortened with "...". Translations run up to twice as long as the English texts the
// boxes were drawn for, so a fixed font with an ellipsis would cut whole words in many languages.
//
// The font passed in must be the one the text is drawn with (for the vocal editor the family of
// the current language: JUCE 7 draws a text with one typeface and no glyph fallback), so that the
// measure here is the measure of what appears. Tests see every fitted draw through a Recorder.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace FittedText
{
/** What goes on screen for a text in a box. */
struct Fit
{
    juce::Font font;   // the font drawn with: the requested one, or smaller, never below the floor
    juce::String text; // the whole text, or at the floor its longest fitting start and "..."
};

/** The smallest height a text is shrunk to: 8 px, or 60 % of the requested height when that is
    more, never above the requested height itself. */
float floorFor (float requestedHeight) noexcept;

/** The font and text that fit `box` (as wide and as high as it), starting from `font`. An empty
    box gets an empty text. */
Fit fit (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box);
Fit fit (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box, float floorHeight);

/** Where a fitted text's own rectangle lies in its box for a justification. */
juce::Rectangle<float> placedArea (const Fit& fitted, juce::Rectangle<float> box, juce::Justification justification);

/** Draws `text` on one line into `box` in the current colour, fitted as above. */
void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
           juce::Justification justification = juce::Justification::centred);
/** The same with a floor of its own (not below 8 px). */
void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
           juce::Justification justification, float floorHeight);
void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font,
           juce::Justification justification = juce::Justification::centred);

/** One fitted draw, as a Recorder saw it (coordinates of the component that drew it). */
struct Drawn
{
    juce::String requested;       // the text asked for
    juce::Font requestedFont;     // the font asked for
    float floorHeight = 0.0f;     // the smallest height it could have shrunk to
    Fit fitted;                   // what was drawn
    juce::Rectangle<float> box;   // the box it was fitted into
    juce::Rectangle<float> area;  // the drawn text's own rectangle inside the box
    juce::Rectangle<int> clip;    // the painting clip at that moment: what the component can show
};

/** While a Recorder exists, every fitted draw on the message thread is added to it (the newest
    Recorder wins; there is normally one, in a test). */
class Recorder
{
public:
    Recorder();
    ~Recorder();

    const std::vector<Drawn>& getDrawn() const noexcept { return drawn; }
    void clear() { drawn.clear(); }
    void add (const Drawn& d) { drawn.push_back (d); }

    /** The Recorder that fitted draws go to now, or nullptr. */
    static Recorder* getActive() noexcept;

private:
    std::vector<Drawn> drawn;
    Recorder* previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Recorder)
};
} // namespace FittedText
