// Which characters a font's face can draw. JUCE 7 on Linux draws a character that its FreeType
// face does not map with the face's missing-glyph shape (a box, or nothing), without falling back
// to another face, so every text has to be drawn with a face that holds all of its characters.
// A text is judged as it is shaped (ShapedText): what its face shows with the missing glyph.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace GlyphCoverage
{
/** True for characters that draw nothing by design and are not looked up (spaces, line ends). */
bool isBlank (juce::juce_wchar c) noexcept;

/** True when the face of `font` has a glyph for `c` (blanks count as drawn). */
bool hasGlyph (const juce::Font& font, juce::juce_wchar c);

/** The characters of `text` (each once, in order) that the face of `font` shows with its missing
    glyph once the text is shaped. */
juce::String missingCharacters (const juce::Font& font, const juce::String& text);

/** The same for a face that cannot be read for shaping, character by character as JUCE draws it. */
juce::String missingCharactersUnshaped (const juce::Font& font, const juce::String& text);

/** True when the face of `font` draws every character of `text`. */
bool drawsEveryCharacter (const juce::Font& font, const juce::String& text);

/** The height of the face's capital "H" as a fraction of the font height; 0 when it has none. */
float capitalHeight (const juce::Font& font);

/** The height of the face's letters as a fraction of the font height: a Thai, Devanagari or
    Bengali consonant (with its headline) in a face for one of those scripts, whose letters are
    small for their line, else its capital "H"; 0 when it has neither. */
float letterHeight (const juce::Font& font);
} // namespace GlyphCoverage
