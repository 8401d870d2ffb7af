// Where a text may be broken into lines: at a space (which goes with the break), at a soft hyphen
// (shown as "-" where the text is broken there, and not at all elsewhere), and between two Chinese
// or Japanese characters, unless the second is one a line may not start with (a closing bracket,
// a stop, a small kana) or the first one a line may not end with (an opening bracket). Thai and
// the other scripts without spaces between words break only at their spaces.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace LineBreaks
{
/** A piece of text no line is broken inside. */
struct Unit
{
    juce::String text;     // as it stands (a soft hyphen at its end stays in it)
    juce::String glue;     // what stands between it and the next unit on one line: " " or nothing
    juce::String breakMark; // what ends a line broken after it: "-" after a soft hyphen, else nothing
};

/** The text's units, in reading order; one unit for a text without break opportunities. */
std::vector<Unit> unitsOf (const juce::String& text);

/** A line of units [from, to): what it shows of the text (soft hyphens kept, invisible) and what is
    drawn (a soft hyphen it is broken at drawn as "-"). */
struct Line
{
    juce::String shown, drawn;
};

Line lineOf (const std::vector<Unit>& units, size_t from, size_t to);
} // namespace LineBreaks
