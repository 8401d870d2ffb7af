// The box that takes the user's own vocal file: dragged onto it, or picked in the open-file dialog
// after a click. Afterwards it shows the analysed vocal's name with its quiet and loud levels.
#pragma once

#include "vocal/editor/AudioFileWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DropZoneComponent : public juce::Component,
                          public juce::FileDragAndDropTarget
{
public:
    DropZoneComponent (const juce::String& title, const juce::String& subtitle);
    ~DropZoneComponent() override;

    /** Called with the full path of the dropped or chosen file (an existing file, never a folder). */
    std::function<void (const juce::String&)> onFileSelected;

    /** Opens the open-file dialog and hands its answer (an empty File when cancelled) to the given
        callback on the message thread. Replaceable so tests can answer the dialog themselves.
        The box's own dialog is the "Select Audio File" window, a dialog of the editor's window;
        while it shows, another click raises it instead of opening a second one. */
    using ChooserLauncher = std::function<void (std::function<void (const juce::File&)>)>;
    ChooserLauncher launchChooser;

    void setTitle (const juce::String& text)    { title = text; repaint(); }
    void setSubtitle (const juce::String& text) { subtitle = text; repaint(); }
    const juce::String& getTitle() const noexcept    { return title; }
    const juce::String& getSubtitle() const noexcept { return subtitle; }

    void setFileInfo (const juce::String& name, bool hasFile);
    void setLoudness (float softDb, float loudDb);

    /** While a chosen vocal is being copied for its analysis, the share done (0..1), drawn as a
        bar along the box's foot; a negative share (or NaN) hides the bar. */
    void setProgress (float shareDone);
    float getProgress() const noexcept { return progress; }
    /** Where the bar is drawn (the filled part grows from its left end). */
    juce::Rectangle<float> getProgressBarArea() const;

    /** The level line, as painted: "Soft: -31.3dB  Loud: -12.0dB". */
    static juce::String formatLoudness (float softDb, float loudDb);

    /** True when `path` ends in one of the audio endings the box takes, in any case. */
    static bool isAcceptedAudioPath (const juce::String& path);

    /** The open-file window while it is open (the box's own dialog only). */
    AudioFileWindow* getFileWindow() const noexcept { return fileWindow.get(); }

    bool isShowingFile() const noexcept { return hasFile; }
    bool isDragOver() const noexcept { return dragOver; }
    bool isShowingLoudness() const noexcept { return hasFile && hasLoudness; }
    const juce::String& getFileName() const noexcept { return fileName; }
    float getSoftDb() const noexcept { return softDb; }
    float getLoudDb() const noexcept { return loudDb; }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    void handOver (const juce::File& file);
    void launchSystemChooser (std::function<void (const juce::File&)> done);

    juce::String title, subtitle;
    juce::String fileName;
    float softDb = -60.0f, loudDb = -60.0f;
    float progress = -1.0f;
    bool dragOver = false, hasFile = false, hasLoudness = false;
    std::unique_ptr<AudioFileWindow> fileWindow;
    // Cleared on destruction: an answer from a dialog that outlives the box goes nowhere.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropZoneComponent)
};
