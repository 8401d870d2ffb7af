// The font file behind a JUCE font, opened for shaping. JUCE 7's Linux typeface knows its glyphs
// by character and shapes nothing; conjuncts, joining forms and positioned marks are glyphs of
// the font that no character names. This face reads the same file HarfBuzz shapes with, and, as
// a juce::Typeface whose glyph numbers are the font's own glyph indices, lets a juce::Font made
// from it draw the shaped glyphs through the renderers' glyph caches.
//
// Distances are JUCE's: a font height of 1 is the face's ascender minus its descender.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <unordered_map>

struct hb_font_t;

class ShapingFace : public juce::Typeface
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ShapingFace>;

    /** The face of the file JUCE draws `font` from (its family and style as JUCE resolves them),
        or nullptr when that file cannot be read for shaping. Faces are kept for the process. */
    static Ptr of (const juce::Font& font);

    ~ShapingFace() override;

    /** The HarfBuzz font, at a scale of one unit per font unit. */
    hb_font_t* getHarfBuzzFont() const noexcept { return font; }

    /** Font units per font height of 1. */
    float getUnitsPerHeight() const noexcept { return unitsPerHeight; }

    /** The face's glyph for a character, 0 when it maps none. */
    juce::uint32 nominalGlyph (juce::juce_wchar c) const;

    /** The file it was read from. */
    const juce::String& getPath() const noexcept { return path; }

    // juce::Typeface, in glyph indices
    float getAscent() const override { return ascent; }
    float getDescent() const override { return 1.0f - ascent; }
    float getHeightToPointsFactor() const override { return ascent; }
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyph, juce::Path& path) override;

private:
    /** The face of the file JUCE draws `family` in `style` from, or nullptr. */
    static Ptr open (const juce::String& family, const juce::String& style);

    ShapingFace (const juce::String& family, const juce::String& style, const juce::String& filePath, hb_font_t* hbFont,
                 float ascentShare, float unitsPerFontHeight);

    const juce::String path;
    hb_font_t* const font;
    const float ascent, unitsPerHeight;

    std::mutex outlineMutex;
    std::unordered_map<juce::uint32, juce::Path> outlines;

    JUCE_DECLARE_NON_COPYABLE (ShapingFace)
};
