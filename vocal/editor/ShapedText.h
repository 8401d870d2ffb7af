// One line of text shaped in the face that draws it: the Unicode bidirectional rules order its
// runs (FriBidi), HarfBuzz shapes each run of one direction and script in the font file JUCE draws
// the face from (ShapingFace), so conjuncts, joining forms and marks come out as the script
// wants, and the glyphs are drawn as shaped. A face that cannot be read for shaping draws its
// characters one by one, as JUCE does.
//
// Lines are shaped at a font height of 1 (widths grow in proportion to the height) and kept, so a
// text painted again costs a look-up.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace ShapedText
{
struct Glyph
{
    juce::uint32 index = 0; // the face's glyph (a character where the face cannot shape)
    float x = 0.0f;         // from the line's left end, at a font height of 1
    float y = 0.0f;         // from the baseline, down
    int cluster = 0;        // the first character of the text that it shows
};

/** A shaped line: its glyphs from left to right as they are seen. */
struct Line
{
    std::vector<Glyph> glyphs;
    float width = 0.0f;            // the advance of the whole line at a font height of 1
    float ascent = 0.0f;           // the face's ascent as a share of the font height
    std::vector<int> clusterEnds;  // where a start of the text may end without cutting a cluster, ascending
    juce::String missing;          // the characters the face has no glyph for (drawn as its missing glyph)
    juce::Typeface::Ptr face;      // draws glyph indices; nullptr: the font draws the characters itself

    /** The glyphs' outline at a font height of 1, from the left end on the baseline. Worked out
        when first asked for: a text shaped only to be measured, or to see whether a face has all
        its characters, never reads its glyphs' outlines. */
    juce::Rectangle<float> ink() const;

    struct Ink;
    juce::Typeface::Ptr outlines;  // the typeface that gives these glyph numbers' outlines
    std::shared_ptr<Ink> inkOnce;  // the ink once worked out
};

/** The text as `font` draws it on one line. */
std::shared_ptr<const Line> shape (const juce::String& text, const juce::Font& font);

/** The width of the text drawn in `font`. */
float widthOf (const juce::String& text, const juce::Font& font);

/** Draws a shaped line in the current colour, its left end at `start` on the baseline. */
void draw (juce::Graphics& g, const Line& line, const juce::Font& font, juce::Point<float> start);

/** The outline of the glyphs drawn so. */
juce::Rectangle<float> inkOf (const Line& line, const juce::Font& font, juce::Point<float> start);
} // namespace ShapedText
