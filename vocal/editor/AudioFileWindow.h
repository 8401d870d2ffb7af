// The drop zone's "Select Audio File" window: the framework's file browser with Open and Cancel in
// a window of its own. It carries the desktop's title bar and is a dialog of the editor's window,
// so the window manager keeps it above that window (also when the editor sits inside a host).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioFileWindow : public juce::DocumentWindow,
                        private juce::FileBrowserListener
{
public:
    /** Called once: with the chosen file, or with an empty File when the window was closed or
        cancelled. The window hides itself first; its owner may delete it afterwards, but not from
        inside the call. */
    using Done = std::function<void (const juce::File&)>;

    AudioFileWindow (const juce::String& title, const juce::File& startFolder, const juce::String& patterns, Done done);
    ~AudioFileWindow() override;

    /** Puts the window on the desktop centred over `owner`'s window, as its dialog, and shows it
        with the keyboard focus. */
    void showOver (juce::Component& owner);

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void closeButtonPressed() override;

private:
    class Content;

    void openPressed();
    void finish (const juce::File& file);

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override { selectionChanged(); }

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::TextButton openButton { "Open" }, cancelButton { "Cancel" };
    Done done;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileWindow)
};
