// The one way every editor of the suite puts a text into a box: the text keeps its font when it
// fits; otherwise the font shrinks, down to a floor, and never below the size at which its letters
// can still be read; only a text that is still too wide there is shortened with "...".
// Translations run up to twice as long as the English texts the boxes were drawn for, so a fixed
// font with an ellipsis would cut whole words in many languages. A box tall enough for two lines
// may break a text that would otherwise shrink or need the ellipsis (drawLines; LineBreaks says
// where a text may break).
//
// The face passed in must be the one the text is drawn with (for the vocal editor the face chosen
// for that text: JUCE 7 draws a text with one typeface), so that the measure here is the measure
// of what appears. Texts are shaped in that face and drawn from the shaped glyphs (ShapedText:
// conjuncts, joining forms, marks, right-to-left runs). Heights are design heights: a face whose
// letters are small for its line height (Thai, Devanagari, Bengali faces) is drawn `scale` times
// larger, and its box is judged by the design height. Tests see every fitted draw through a
// Recorder.
#pragma once

#include "ShapedText.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace FittedText
{
/** A font for a text at its design height, and how much larger than that it is drawn. */
struct Face
{
    Face (const juce::Font& designFont, float drawnScale = 1.0f, float letterHeight = 0.0f)
        : font (designFont), scale (drawnScale), letters (letterHeight)
    {
    }

    juce::Font font;     // at the design height
    float scale = 1.0f;  // the drawn height over the design height
    float letters = 0.0f; // its letters' drawn height per pixel of design height; 0: as its face measures them

    /** The font drawn for a design height. */
    juce::Font drawnAt (float designHeight) const { return font.withHeight (designHeight * scale); }
};

/** What goes on screen for a text in a box. */
struct Fit
{
    juce::Font font;           // the font drawn with: the face at the design height chosen
    juce::String text;         // the characters drawn, in reading order
    float designHeight = 0.0f; // the design height chosen: the asked one, or smaller, never below the floor
    juce::String shown;        // the part of the text shown: all of it, a line of it, or at the floor its longest fitting start and "..."
    std::shared_ptr<const ShapedText::Line> line; // the text shaped in the font: what is drawn
};

/** The most characters of one text that are shaped and drawn. No box shows nearly as many, even
    at the floor; a longer text (one from outside that reached a box uncut) is cut to its start and
    "..." before it is shaped, so that it costs no more than this. */
constexpr int maxCharacters = 1024;

/** The part of a text that is shaped and drawn: all of it up to maxCharacters, else its start and
    "..." (OutsideText::bounded). */
juce::String drawnPart (const juce::String& text);

/** The width of a text as drawn in `font` (shaped). */
float measure (const juce::String& text, const juce::Font& font);

/** The smallest height a text is shrunk to: 8 px, or 60 % of the requested height when that is
    more, never above the requested height itself. */
float floorFor (float requestedHeight) noexcept;

/** How tall a text's letters (Latin capitals, or a script's letters) must stay when it shrinks, in
    pixels at the design size. */
constexpr float legibleLetterHeight = 7.0f;

/** The design height at which a face's letters are legibleLetterHeight tall. A text shrinks to fit
    its width no further than this (or than its own height, where it starts lower). */
float legibleHeight (const Face& face);

/** The font and text that fit `box` (as wide and as high as it), starting from `face`. An empty
    box gets an empty text. The floor is raised to the legible size (see legibleHeight). */
Fit fit (const juce::String& text, const Face& face, juce::Rectangle<float> box);
Fit fit (const juce::String& text, const Face& face, juce::Rectangle<float> box, float floorHeight);

/** Up to `maxLines` lines that fit `box` one under the other: one line when it fits at the
    requested height; else the text broken where it may break (LineBreaks) into the lines that let
    it be largest (each line fitting the width, not below the floor or the legible size), when that
    keeps it whole where one line would be shortened or makes it at least a pixel larger; else the
    one fitted line. */
std::vector<Fit> fitLines (const juce::String& text, const Face& face, juce::Rectangle<float> box, float floorHeight,
                           int maxLines);

/** The space between two fitted lines' glyphs. */
constexpr float lineGap = 1.5f;

/** The distance from one line to the next in a block of fitted lines (fitLines): as far as their
    glyphs reach above and below their baselines and lineGap, never less than their design height. */
float linePitch (const std::vector<Fit>& lines);

/** Where a fitted text's own rectangle lies in its box for a justification. */
juce::Rectangle<float> placedArea (const Fit& fitted, juce::Rectangle<float> box, juce::Justification justification);

/** Draws `text` on one line into `box` in the current colour, fitted as above. */
void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const Face& face,
           juce::Justification justification = juce::Justification::centred);
/** The same with a floor of its own (not below 8 px). */
void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const Face& face,
           juce::Justification justification, float floorHeight);
void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const Face& face,
           juce::Justification justification = juce::Justification::centred);

/** Draws `text` on up to `maxLines` lines (fitLines), each line justified in its share of the box. */
void drawLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const Face& face,
                juce::Justification justification, int maxLines);
/** The same with a floor of its own (not below 8 px). */
void drawLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const Face& face,
                juce::Justification justification, int maxLines, float floorHeight);

/** One fitted line, as a Recorder saw it (coordinates of the component that drew it). */
struct Drawn
{
    juce::String requested;        // the text asked for (the whole text, for every line of it)
    juce::Font requestedFont;      // the face's font at the design height asked for
    float scale = 1.0f;            // the face's drawn scale
    float floorHeight = 0.0f;      // the smallest design height it could have shrunk to (the legible size at least)
    Fit fitted;                    // what was drawn
    juce::Rectangle<float> box;    // the box it was fitted into (its line's share of it)
    juce::Rectangle<float> area;   // the drawn line's own rectangle inside the box
    juce::Rectangle<float> ink;    // the outline of the glyphs as drawn
    juce::Rectangle<int> clip;     // the painting clip at that moment: what the component can show
    juce::AffineTransform placement; // from these coordinates to the Recorder's (see Recorder::locate)
    int lineCount = 1;             // the lines the text was broken into; this is one of them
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

    /** When set, gives each draw's placement from the context it is drawn into. */
    std::function<juce::AffineTransform (juce::Graphics&)> locate;

    /** The Recorder that fitted draws go to now, or nullptr. */
    static Recorder* getActive() noexcept;

private:
    std::vector<Drawn> drawn;
    Recorder* previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Recorder)
};
} // namespace FittedText
