// The characters to draw so that a text shows as its readers write it.
//
// JUCE 7 draws a text's characters from left to right, each in its nominal form: it does not
// shape or reorder. Arabic and Persian then come out as loose letters in the wrong direction, and
// a Devanagari or Bengali vowel sign that is written before its consonant comes out after it. The
// visual form fixes what such drawing can show: Arabic letters take the joining forms of the
// presentation-form blocks (lam and alef their ligature), their vowel marks are left out (without
// positioning they collide with the next character), right-to-left runs are reversed by the
// Unicode bidirectional rules for one line, with numbers and Latin words kept left to right and
// brackets mirrored, and Indic vowel signs move in front of their consonant cluster.
// A text without such scripts comes back unchanged.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ScriptOrder
{
/** Whether a face can draw a character; presentation forms are used only where it can. */
using HasGlyph = std::function<bool (juce::juce_wchar)>;

/** The visual form of one line of `logical` text (see above). */
juce::String visualForm (const juce::String& logical, const HasGlyph& hasGlyph = {});
} // namespace ScriptOrder
