// Checks of what an editor drew through FittedText while a FittedText::Recorder listened: every
// text lies inside its box and its glyphs inside what its component can show, keeps its font
// unless it had to shrink, never shrinks below the legible size (its letters 7 px tall), is
// shortened only once it is at the smallest font, and is drawn with a face that has a glyph for
// each of its characters. Widths are measured with the font the text was drawn with (the face
// chosen for it in the vocal editor), shaped; heights are design heights.
#pragma once

#include "vocal/editor/FittedText.h"
#include "vocal/editor/GlyphCoverage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace veltrane::test
{
inline std::string describeDrawn (const FittedText::Drawn& d)
{
    juce::String s;
    s << "\"" << d.requested << "\" shown as \"" << d.fitted.shown << "\" in " << d.fitted.font.getTypefaceName() << " "
      << d.fitted.font.getTypefaceStyle() << " " << d.fitted.designHeight << " px (asked " << d.requestedFont.getHeight()
      << ", drawn x" << d.scale << ") into box " << d.box.toString() << ", text area " << d.area.toString() << ", ink "
      << d.ink.toString() << ", clip " << d.clip.toString();
    return s.toStdString();
}

/** True when a drawn line is not the whole text, or not a whole part of it: it was shortened. A
    line broken at a soft hyphen shows the part up to it. */
inline bool isShortened (const FittedText::Drawn& d)
{
    return d.lineCount == 1 ? d.fitted.shown != d.requested : ! d.requested.contains (d.fitted.shown);
}

/** The code points of characters the drawing face has no glyph for ("U+0651 U+0650"). */
inline juce::String codePoints (const juce::String& characters)
{
    juce::StringArray points;
    for (auto p = characters.getCharPointer(); ! p.isEmpty();)
        points.add ("U+" + juce::String::toHexString ((int) p.getAndAdvance()).paddedLeft ('0', 4).toUpperCase());
    return points.joinIntoString (" ");
}

/** The faults of one fitted draw; empty when it is right. */
inline std::vector<std::string> textFitFaults (const FittedText::Drawn& d)
{
    std::vector<std::string> faults;
    const auto fail = [&] (const char* what) { faults.push_back (std::string (what) + ": " + describeDrawn (d)); };
    constexpr float tolerance = 0.01f;

    if (d.requested.isEmpty())
        return faults;

    if (d.box.isEmpty())
    {
        // Only a box the layout leaves no room for may show nothing (a status bar narrower than
        // its tempo read-out, say); such a text must then not be drawn at all.
        if (d.fitted.text.isNotEmpty())
            fail ("drawn into an empty box");
        return faults;
    }

    const auto floor = d.floorHeight;
    const auto height = d.fitted.designHeight;
    const auto width = FittedText::measure (d.fitted.text, d.fitted.font);

    if (width > d.box.getWidth() + tolerance)
        fail ("wider than its box");
    if (height > d.requestedFont.getHeight() + tolerance)
        fail ("font larger than asked");
    if (floor < juce::jmin (8.0f, d.requestedFont.getHeight()) - tolerance)
        fail ("floor below 8 px");
    if (height < floor - tolerance)
        fail ("font below the floor");
    if (height > d.box.getHeight() + tolerance && height > floor + tolerance)
        fail ("higher than its box though it could shrink");
    if (isShortened (d) && std::abs (height - floor) > tolerance)
        fail ("shortened before the font reached the floor");
    if (d.fitted.text.isEmpty())
        fail ("nothing shown of a text with room");
    if (std::abs (d.fitted.font.getHeight() - height * d.scale) > tolerance)
        fail ("drawn at another size than its face's scale gives");

    // Letters smaller than legible only where the text was asked for (or given a box) no larger:
    // it did not shrink to get there.
    const auto letters = GlyphCoverage::letterHeight (d.fitted.font) * d.fitted.font.getHeight();
    const auto ownSize = d.lineCount == 1 ? juce::jmin (d.requestedFont.getHeight(), d.box.getHeight()) : d.requestedFont.getHeight();
    if (d.fitted.text.isNotEmpty() && letters < FittedText::legibleLetterHeight - tolerance && height < ownSize - tolerance)
        fail ("shrunk below the legible size");

    // The part of the text the component can show: a box running past the component's edge
    // (or past a parent's) cuts the text there, whatever the box says; the glyphs themselves
    // (a script face's marks reach far above and below its letters) must not be cut either.
    const auto shown = d.clip.toFloat().expanded (1.0f);
    if (d.fitted.text.isNotEmpty() && ! shown.contains (d.area.withSizeKeepingCentre (d.area.getWidth(), 1.0f)))
        fail ("runs past the edge of what its component shows");
    else if (d.fitted.text.isNotEmpty() && ! shown.contains (d.ink))
        fail ("glyphs cut by the edge of what its component shows");

    const auto missing = GlyphCoverage::missingCharacters (d.fitted.font, d.fitted.text);
    if (missing.isNotEmpty())
        fail (("missing glyphs " + codePoints (missing) + " (drawn as boxes)").toRawUTF8());

    return faults;
}

/** All faults of a recording, each with its text. */
inline std::vector<std::string> textFitFaults (const std::vector<FittedText::Drawn>& drawn)
{
    std::vector<std::string> all;
    for (auto& d : drawn)
        for (auto& fault : textFitFaults (d))
            all.push_back (fault);
    return all;
}

/** The texts that were shortened ("..."), each with where and how. */
inline std::vector<std::string> shortenedTexts (const std::vector<FittedText::Drawn>& drawn)
{
    std::vector<std::string> shortened;
    for (auto& d : drawn)
        if (d.requested.isNotEmpty() && isShortened (d))
            shortened.push_back ("shortened: " + describeDrawn (d));
    return shortened;
}

/** True when a text was drawn (as asked for, whatever it was fitted to). */
inline bool wasDrawn (const std::vector<FittedText::Drawn>& drawn, const juce::String& requested)
{
    for (auto& d : drawn)
        if (d.requested == requested)
            return true;
    return false;
}
/** What a component draws through FittedText when painted once, off screen. */
inline std::vector<FittedText::Drawn> paintRecorded (juce::Component& component)
{
    FittedText::Recorder recorder;
    component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    return recorder.getDrawn();
}

/** Faults as lines for a failure message. */
inline std::string listed (const std::vector<std::string>& faults)
{
    std::string text;
    for (auto& fault : faults)
        text += "\n  " + fault;
    return text;
}
} // namespace veltrane::test
