/*
 * A drop target for a reference audio file that shows its state through colours, an icon and a
 * caption. setFileName and setLevels set the flags that paint reads, the drag callbacks switch the
 * highlight, and filesDropped hands a path on through onFileDropped.
 */
#include "UploadVocalTabContent.h"

#include "MelisornLook.h"
#include "vocal/processor/language/LanguageTable.h"

void UploadVocalTabContent::setFileName (const juce::String& text)
{
    fileName = text;
    hasFile = true;
    repaint();
}

void UploadVocalTabContent::setLevels (float soft, float loud)
{
    softDb = soft;
    loudDb = loud;
    hasLevels = true;
    repaint();
}

bool UploadVocalTabContent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A drag is accepted when any of its files ends in one of the four extensions, in any letter
    // case.
    for (const auto& name : files)
        for (const auto* extension : { ".wav", ".mp3", ".flac", ".aiff" })
            if (name.endsWithIgnoreCase (extension))
                return true;
    return false;
}

void UploadVocalTabContent::fileDragEnter (const juce::StringArray&, int, int)
{
    isDragOver = true;
    repaint();
}

void UploadVocalTabContent::fileDragExit (const juce::StringArray&)
{
    isDragOver = false;
    repaint();
}

void UploadVocalTabContent::filesDropped (const juce::StringArray& files, int, int)
{
    // The highlight is cleared first, so it ends even when no path qualifies.
    isDragOver = false;
    for (const auto& path : files)
    {
        // Only an existing file counts; folders (even one named "x.wav") and empty entries do not.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            continue;
        if (onFileDropped)
            onFileDropped (path);
        // Only the first qualifying path is handed on; the rest of the drop is ignored.
        break;
    }
    repaint();
}

void UploadVocalTabContent::paint (juce::Graphics& g)
{
    // The face is inset 4 pixels on every side, and the size is clamped so a tiny component draws
    // nothing negative.
    const auto w = (float) juce::jmax (0, getWidth() - 8);
    const auto h = (float) juce::jmax (0, getHeight() - 8);

    g.setColour (juce::Colour (isDragOver || hasFile ? 0xff252529 : 0xff2d2d32));
    g.fillRoundedRectangle (4.0f, 4.0f, w, h, 8.0f);

    // A drag in progress outranks a loaded file: cyan, then green, then grey.
    g.setColour (juce::Colour (isDragOver ? 0xff00d4ff : hasFile ? 0xff10ea67 : 0xffbfbfbf));
    g.drawRoundedRectangle (5.0f, 5.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 8.0f, isDragOver ? 2.0f : 1.0f);

    // o and v are the top-left of a 32-pixel icon box, centred across and raised 25 pixels above
    // the middle. Example: w = 200 and h = 100 give o = 88 and v = 13.
    const auto o = (w - 32.0f) / 2.0f + 4.0f;
    const auto v = (h - 32.0f) / 2.0f + 4.0f - 25.0f;
    if (hasFile)
    {
        juce::Path tick;
        tick.startNewSubPath (o + 6.0f, v + 16.0f);
        tick.lineTo (o + 14.0f, v + 24.0f);
        tick.lineTo (o + 26.0f, v + 10.0f);
        g.setColour (juce::Colour (0xff10ea67));
        g.strokePath (tick, juce::PathStrokeType (3.0f));
    }
    else
    {
        g.setColour (juce::Colour (isDragOver ? 0xff00d4ff : 0xffbfbfbf));
        const juce::Point<float> tip (o + 16.0f, v + 6.0f);
        for (const auto end : { juce::Point<float> (o + 6.0f, v + 18.0f), juce::Point<float> (o + 26.0f, v + 18.0f),
                                juce::Point<float> (o + 16.0f, v + 26.0f) })
            g.drawLine ({ tip, end }, 2.5f);
    }

    g.setColour (juce::Colour (hasFile ? 0xff10ea67 : isDragOver ? 0xff00d4ff : 0xffffffff));
    // The caption takes language text 19 once a file is loaded and text 20 before.
    MelisornLook::drawText (g, getLanguageText (hasFile ? 19 : 20), { 4.0f, h / 2.0f + 4.0f, w, 15.0f }, 13.0f, true);

    // Levels appear only with a file, so calling setLevels alone keeps them hidden.
    if (hasFile && hasLevels)
    {
        // Example: soft -12.34 and loud -3.06 read "-12.3dB" and "-3.1dB", each after its own
        // language label.
        const auto readOut = getLanguageText (167) + ": " + juce::String (softDb, 1) + "dB  "
                           + getLanguageText (168) + ": " + juce::String (loudDb, 1) + "dB";
        g.setColour (juce::Colour (0xffffd700));
        MelisornLook::drawText (g, readOut, { 4.0f, h / 2.0f + 22.0f, w, 12.0f }, 10.0f, false);
    }
}
