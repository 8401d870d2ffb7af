// Opens a hosted plug-in's editor in a window of its own on the current (virtual) X display, lets
// the message loop run, and reads the window's pixels back from the display server. The editor
// of a VST3 plug-in draws into its own embedded X window, out of reach of the host's renderer, so
// the pixels come from the server, as a screenshot would: nothing else may lie over the window
// while it is read (the window is raised first, and the read waits until two reads agree).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace veltrane::host
{
struct SnapshotOptions
{
    int width = 0, height = 0;   // 0 keeps the editor's own size
    int ticks = 10;              // message-loop time in 66 ms editor ticks before the capture
    juce::Point<int> topLeft;    // where the window opens on the display (it must be on screen)
};

/** The editor's image; invalid with `error` set when the plug-in has no editor, there is no
    display, or the capture fails. Message thread only. */
juce::Image snapshotEditor (juce::AudioPluginInstance& plugin, const SnapshotOptions& options, juce::String& error);

/** A hosted plug-in's editor kept open in its own window, for tests that change the plug-in
    while its window shows and read the window more than once. Message thread only. */
class EditorWindow
{
public:
    /** Opens the editor at options.topLeft (resized when options ask; a size that does not fit
        on the display is refused). isOpen() tells whether it worked; `error` says why not. `temporary` windows carry no title bar and are not managed
        by a window manager; a window a person looks at should not be temporary. */
    EditorWindow (juce::AudioPluginInstance& plugin, const SnapshotOptions& options, juce::String& error,
                  bool temporary = true);
    ~EditorWindow();

    bool isOpen() const noexcept { return editor != nullptr && editor->getPeer() != nullptr; }
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    /** The X window the host made for the editor (the plug-in's own window lies inside it). */
    unsigned long getWindowId() const;

    /** Reads the window back once its paint has settled (two reads agree); invalid on failure. */
    juce::Image capture (juce::String& error);

    /** Reads the window back as it is now, without waiting for its paint to settle: for windows
        whose meters keep moving while audio runs. Invalid on failure. */
    juce::Image readNow (juce::String& error);

    /** Makes the window a dialog of `owner` for the window manager (WM_TRANSIENT_FOR), as hosts
        do with their plug-in windows. */
    static void setTransientFor (unsigned long window, unsigned long owner);

    /** Runs the message loop under a strict host's X handlers (StrictXHandlers.h); returns early
        once the display has gone away. */
    static void runLoop (int milliseconds);

private:
    void close();
    /** Why the window could not be read back whole; empty when it can. */
    juce::String readProblem() const;
    /** Why `window` (in display coordinates) does not fit on the display; empty when it does. */
    static juce::String fitProblem (juce::Rectangle<int> window);

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (EditorWindow)
};

} // namespace veltrane::host
