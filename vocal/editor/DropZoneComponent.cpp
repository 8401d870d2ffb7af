#include "vocal/editor/DropZoneComponent.h"

#include "MelisornLook.h"
#include "OutsideText.h"
#include "vocal/editor/DialogOwner.h"
#include "platform/PlatformFolders.h"

namespace
{
const juce::Colour faceIdle { 0xff2d2d32 }, faceActive { 0xff252529 };
const juce::Colour cyan { 0xff00d4ff }, green { 0xff10ea67 }, grey { 0xffbfbfbf }, gold { 0xffffd700 };
const juce::Colour progressTrack { 0xff3c3c44 };

/** An item that exists and is not a folder; an empty path is neither. */
bool isUsableFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);
    return file.exists() && ! file.isDirectory();
}
} // namespace

DropZoneComponent::DropZoneComponent (const juce::String& titleText, const juce::String& subtitleText)
    : title (titleText), subtitle (subtitleText)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    launchChooser = [this] (std::function<void (const juce::File&)> done) { launchSystemChooser (std::move (done)); };
}

DropZoneComponent::~DropZoneComponent()
{
    *alive = false;
}

void DropZoneComponent::setFileInfo (const juce::String& name, bool fileShown)
{
    if (name == fileName && fileShown == hasFile)
        return;

    fileName = name;
    hasFile = fileShown;
    repaint();
}

void DropZoneComponent::setLoudness (float soft, float loud)
{
    if (hasLoudness && soft == softDb && loud == loudDb)
        return;

    softDb = soft;
    loudDb = loud;
    hasLoudness = true;
    repaint();
}

void DropZoneComponent::setProgress (float shareDone)
{
    const auto shown = shareDone >= 0.0f ? juce::jmin (shareDone, 1.0f) : -1.0f; // NaN hides it too
    if (shown == progress)
        return;

    progress = shown;
    repaint();
}

juce::Rectangle<float> DropZoneComponent::getProgressBarArea() const
{
    // Inside the face, clear of its rounded corners and the border.
    const float w = (float) juce::jmax (getWidth() - 4, 0);
    const float h = (float) juce::jmax (getHeight() - 4, 0);
    return { 12.0f, 2.0f + h - 10.0f, juce::jmax (w - 20.0f, 0.0f), 4.0f };
}

juce::String DropZoneComponent::formatLoudness (float soft, float loud)
{
    return "Soft: " + juce::String (soft, 1) + "dB  Loud: " + juce::String (loud, 1) + "dB";
}

bool DropZoneComponent::isAcceptedAudioPath (const juce::String& path)
{
    for (auto* ending : { ".wav", ".mp3", ".flac", ".aiff" })
        if (path.endsWithIgnoreCase (ending))
            return true;

    return false;
}

bool DropZoneComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (auto& path : files)
        if (isAcceptedAudioPath (path))
            return true;

    return false;
}

void DropZoneComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void DropZoneComponent::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void DropZoneComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;

    for (auto& path : files)
    {
        if (isUsableFile (path))
        {
            handOver (juce::File (path));
            break;
        }
    }

    repaint();
}

void DropZoneComponent::mouseUp (const juce::MouseEvent& event)
{
    if (! getLocalBounds().contains (event.getPosition()) || ! launchChooser)
        return;

    std::weak_ptr<bool> weakAlive = alive;
    launchChooser ([this, weakAlive] (const juce::File& chosen)
    {
        auto stillAlive = weakAlive.lock();
        if (stillAlive != nullptr && *stillAlive && isUsableFile (chosen.getFullPathName()))
            handOver (chosen);
    });
}

void DropZoneComponent::handOver (const juce::File& file)
{
    if (onFileSelected)
        onFileSelected (file.getFullPathName());
}

void DropZoneComponent::launchSystemChooser (std::function<void (const juce::File&)> done)
{
    // One window at a time: a click while it shows brings it back to the front.
    if (fileWindow != nullptr)
    {
        DialogOwner::bringToFront (*fileWindow);
        return;
    }

    const juce::File music (juce::String (veltrane::platform::musicFolder().string()));
    const auto start = music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Not the framework's desktop chooser: on Linux it starts a helper program without any tie to
    // the editor's window (it falls behind the host) and changes the host's working folder.
    fileWindow = std::make_unique<AudioFileWindow> ("Select Audio File", start, "*.wav;*.mp3;*.flac;*.aiff",
                                                    [this, done = std::move (done)] (const juce::File& chosen)
                                                    {
                                                        // The window is hidden by now; it may not be
                                                        // deleted from inside its own call.
                                                        juce::MessageManager::callAsync (
                                                            [window = std::shared_ptr<AudioFileWindow> (fileWindow.release())] {});
                                                        done (chosen);
                                                    });
    fileWindow->showOver (*this);
}

void DropZoneComponent::paint (juce::Graphics& g)
{
    const float w = (float) juce::jmax (getWidth() - 4, 0);
    const float h = (float) juce::jmax (getHeight() - 4, 0);
    const float ix = (w - 24.0f) / 2.0f + 2.0f;
    const float iy = (h - 24.0f) / 2.0f + 2.0f - 20.0f;

    g.setColour (dragOver || hasFile ? faceActive : faceIdle);
    g.fillRoundedRectangle (2.0f, 2.0f, w, h, 8.0f);

    g.setColour (dragOver ? cyan : (hasFile ? green : grey));
    g.drawRoundedRectangle (3.0f, 3.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 8.0f, dragOver ? 2.0f : 1.0f);

    const juce::PathStrokeType iconStroke (hasFile ? 2.5f : 2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    juce::Path icon;

    if (hasFile)
    {
        icon.startNewSubPath (ix + 4.0f, iy + 12.0f);
        icon.lineTo (ix + 10.0f, iy + 18.0f);
        icon.lineTo (ix + 20.0f, iy + 7.0f);
        g.setColour (green);
    }
    else
    {
        const float cx = ix + 12.0f, cy = iy + 12.0f;
        icon.startNewSubPath (cx, cy - 8.0f);
        icon.lineTo (cx - 7.0f, cy);
        icon.startNewSubPath (cx, cy - 8.0f);
        icon.lineTo (cx + 7.0f, cy);
        icon.startNewSubPath (cx, cy - 8.0f);
        icon.lineTo (cx, cy + 6.0f);
        g.setColour (dragOver ? cyan : grey);
    }

    g.strokePath (icon, iconStroke);

    // The title, the subtitle (or the file's name) and the levels, one under the other, each as
    // high as its face draws it (a script face reaches higher and lower than the Latin one), so
    // that no line meets the next; the block moves up toward the icon when it would reach the
    // progress bar. The name may come from a saved state or a profile: it is cut to what a line
    // could show.
    const auto secondLine = hasFile ? OutsideText::bounded (fileName, OutsideText::name) : subtitle;
    const auto loudness = hasFile && hasLoudness ? formatLoudness (softDb, loudDb) : juce::String();
    const auto lineHeight = [] (const juce::String& text, float height, bool bold)
    { return text.isEmpty() ? 0.0f : height * juce::jmax (1.0f, MelisornLook::face (text, height, bold).scale); };
    const auto titleHeight = lineHeight (title, 15.0f, true), secondHeight = lineHeight (secondLine, 12.0f, false);
    const auto loudnessHeight = lineHeight (loudness, 11.0f, false);
    constexpr float gap = 2.0f;
    const auto block = titleHeight + gap + secondHeight + (loudness.isEmpty() ? 0.0f : gap + loudnessHeight);
    const auto lowest = getProgressBarArea().getY() - gap;
    const auto top = juce::jmax (iy + 24.0f + gap, juce::jmin (h / 2.0f + 1.5f, lowest - block));

    g.setColour (hasFile ? green : (dragOver ? cyan : juce::Colours::white));
    MelisornLook::drawText (g, title, { 2.0f, top, w, titleHeight }, 15.0f, true);

    g.setColour (grey);
    const auto secondTop = top + titleHeight + gap;
    MelisornLook::drawText (g, secondLine, { 2.0f, secondTop, w, secondHeight }, 12.0f, false);

    if (loudness.isNotEmpty())
    {
        g.setColour (gold);
        MelisornLook::drawText (g, loudness, { 2.0f, secondTop + secondHeight + gap, w, loudnessHeight }, 11.0f, false);
    }

    if (progress >= 0.0f)
    {
        const auto bar = getProgressBarArea();
        g.setColour (progressTrack);
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (cyan);
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * progress), 2.0f);
    }
}
