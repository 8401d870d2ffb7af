// The face that draws one text of the vocal editor, and how large.
//
// Captions and numbers made of Latin letters, digits and signs keep the Latin family in every
// language, so "Threshold" and "-33.0dB" look the same in a Thai window as in an English one.
// A text in another script takes the first family of its language (then of any language) that
// holds every one of its characters, bold when asked and that face has them all, else plain; the
// last resort draws every script. Script faces whose letters are small for their line height
// (Thai, Devanagari, Bengali) are drawn larger, by the ratio of the Latin family's capital height
// to the height of their own letters (a consonant, with its headline where the script has one), so
// that their letters stand as tall as the Latin capitals at the same design height.
#pragma once

#include "FittedText.h"

namespace TextFaces
{
/** The face for `text` at a design `height` in the interface language `language` (English name). */
FittedText::Face forText (const juce::String& text, float height, bool bold, const juce::String& language);

/** The Latin family (empty when none of its candidates is installed: the framework's default). */
juce::String latinFamily();

/** How much larger than its design height a family is drawn (1 for the Latin family and for
    families whose capitals are at least as tall as its own). */
float scaleOf (const juce::String& family);
} // namespace TextFaces
