// The window that offers a newer Melisorn release: the version line, the release notes, a
// progress bar for the download and the three answers Update Now, Skip and Later. It only reports
// the answer; the editor decides what happens (applyUpdateChoice does the updater's part).
#pragma once

#include "vocal/editor/MelisornLook.h"
#include "vocal/services/AutoUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace melisorn
{
class UpdateDialogWindow : public juce::DocumentWindow
{
public:
    enum class Result : int
    {
        updateNow = 1,
        skip = 2,
        later = 3
    };

    static constexpr int contentWidth = 400;
    static constexpr int contentHeight = 300;

    /** Built hidden; the owner shows it. */
    UpdateDialogWindow (const UpdateVersionInfo& info, const juce::String& currentVersion);
    ~UpdateDialogWindow() override;

    /** The close button answers Later. */
    void closeButtonPressed() override;

    /** After Update Now: the answers are disabled for good and the progress bar shows. */
    void enterDownloadState();

    /** Shows the bar (once) and moves it to `fraction`. */
    void setProgress (double fraction);

    /** "Current: v3.1.6 -> New: v3.1.7", or "New version available: v3.1.7" without a current version. */
    static juce::String titleText (const UpdateVersionInfo& info, const juce::String& currentVersion);

    /** The editor's look, so that labels and buttons fit their texts as everywhere else. */
    MelisornLook look;

    std::function<void (Result)> onResult;
    UpdateVersionInfo updateInfo;
    double progress = 0.0;

    juce::Label titleLabel { "title" };
    juce::TextEditor changelogEditor;
    juce::ProgressBar progressBar { progress };
    juce::Label statusLabel { "status" };
    juce::TextButton updateNowButton { "Update Now" };
    juce::TextButton skipButton { "Skip" };
    juce::TextButton laterButton { "Later" };

private:
    void report (Result result);

    juce::Component body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateDialogWindow)
};

/** The updater's part of an answer: Update Now starts the download run (only when an update was
    found and no run is going), Skip remembers the found version, Later does nothing. Returns true
    when a download run was started. */
bool applyUpdateChoice (AutoUpdater& updater, UpdateDialogWindow::Result result);

} // namespace melisorn
