// Which font file JUCE 7 on Linux draws a family and style from. Its typeface list reads the
// family and style names FreeType gives each scalable face of every .ttf, .otf, .pfb and .pcf file
// in the fonts folders, orders the faces (regular styles first, then by style, face index and
// path) and takes the first face of the family in the style asked for, else in "Regular", else in
// any style. Shaping has to read the same file to draw the same letters, so the same choice is
// made here over the files fontconfig lists for the family.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace FontFiles
{
struct Location
{
    juce::String path;
    int faceIndex = 0;
};

/** The file and face JUCE's typeface list picks for `family` in `style`; none when no face of
    the family is installed. */
std::optional<Location> locate (const juce::String& family, const juce::String& style);
} // namespace FontFiles
