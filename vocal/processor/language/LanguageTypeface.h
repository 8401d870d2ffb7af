// Which installed font families can draw the interface texts of a language.
//
// JUCE 7 on Linux draws a text with one FreeType face and no per-glyph fallback and indexes only
// .ttf/.otf/.pfb/.pcf files (not .ttc collections), so the default sans-serif face it picks
// (Verdana, Liberation Sans, DejaVu Sans, ...) shows boxes for CJK, Thai, Devanagari and Bengali.
// The vocal editor's look picks a face for each text from the families listed here
// (vocal/editor/TextFaces.h) and shapes the text in it (vocal/editor/ShapedText.h), so a family
// must carry the script's OpenType tables as well as its letters.
//
// Every family listed covers Latin letters and digits as well as the language's own script, so
// mixed texts ("Pellarin Vocal 已就绪！") render in one face.
#pragma once

#include <juce_core/juce_core.h>

/** Font families able to draw every interface text of the language (given by its English name),
    best first; the families of Debian's fonts-* packages that the set-up installs. */
juce::StringArray preferredTypefaceFamilies (const juce::String& englishName);

/** The first preferred family that is among `installedFamilies`; empty when none is, which
    leaves the framework's own default in place. */
juce::String chooseTypefaceFamily (const juce::String& englishName, const juce::StringArray& installedFamilies);

/** chooseTypefaceFamily against the font families installed on this machine (message thread). */
juce::String typefaceFamilyForLanguage (const juce::String& englishName);

/** The preferred families of the language that are installed on this machine, best first. */
juce::StringArray installedTypefaceFamilies (const juce::String& englishName);
