/*
 * Builds the update offer as a fixed 400 by 300 layout and passes every answer, including the
 * title bar's close button, through report to onResult. enterDownloadState disables the three
 * answers and shows the bar. setProgress then writes the progress field that the bar was built on,
 * so the bar follows it. applyUpdateChoice turns an answer into calls on the updater.
 */
#include "UpdateDialogWindow.h"

#include "vocal/editor/OutsideText.h"

namespace melisorn
{
UpdateDialogWindow::UpdateDialogWindow (const UpdateVersionInfo& info, const juce::String& currentVersion)
    : juce::DocumentWindow ("Melisorn Update", juce::Colour (0xff555555), juce::DocumentWindow::closeButton, true),
      updateInfo (info)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    // The look must outlive its use, so the destructor detaches it before the member is destroyed.
    setLookAndFeel (&look);

    // The version and the changelog come from the service: shown only as far as the window could show them.
    titleLabel.setText (OutsideText::bounded (titleText (info, currentVersion), OutsideText::title), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);

    changelogEditor.setMultiLine (true, true);
    changelogEditor.setReadOnly (true);
    // An empty changelog shows a fixed note instead of a blank editor.
    changelogEditor.setText (info.changelog.isEmpty() ? juce::String ("No details available.")
                                                      : OutsideText::bounded (info.changelog, OutsideText::page),
                             false);

    statusLabel.setJustificationType (juce::Justification::centred);

    updateNowButton.onClick = [this] { report (Result::updateNow); };
    skipButton.onClick = [this] { report (Result::skip); };
    laterButton.onClick = [this] { report (Result::later); };

    body.setSize (contentWidth, contentHeight);
    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &changelogEditor, &statusLabel,
                                                                  &updateNowButton, &skipButton, &laterButton })
        body.addAndMakeVisible (child);
    // Added hidden; enterDownloadState or setProgress shows it.
    body.addChildComponent (progressBar);

    titleLabel.setBounds (10, 10, 380, 30);
    changelogEditor.setBounds (10, 50, 380, 140);
    progressBar.setBounds (10, 200, 380, 20);
    statusLabel.setBounds (10, 225, 380, 20);
    // Three 120 px buttons with 10 px gaps sit at x = 10, 140 and 270, ending at 390 inside the 10
    // px margin of the 400 px body.
    updateNowButton.setBounds (10, 255, 120, 35);
    skipButton.setBounds (140, 255, 120, 35);
    laterButton.setBounds (270, 255, 120, 35);

    // The body stays a member rather than being owned by the window; the true resizes the window
    // to fit it before it is centred.
    setContentNonOwned (&body, true);
    centreWithSize (getWidth(), getHeight());
}

UpdateDialogWindow::~UpdateDialogWindow()
{
    // Detaches the member body before it is destroyed, since the window does not own it.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

juce::String UpdateDialogWindow::titleText (const UpdateVersionInfo& info, const juce::String& currentVersion)
{
    if (currentVersion.isNotEmpty())
        return "Current: v" + currentVersion + " -> New: v" + info.version;
    return "New version available: v" + info.version;
}

void UpdateDialogWindow::closeButtonPressed()
{
    report (Result::later);
}

void UpdateDialogWindow::report (Result result)
{
    if (onResult)
        onResult (result);
}

void UpdateDialogWindow::enterDownloadState()
{
    updateNowButton.setEnabled (false);
    skipButton.setEnabled (false);
    laterButton.setEnabled (false);
    progressBar.setVisible (true);
}

void UpdateDialogWindow::setProgress (double fraction)
{
    progress = fraction;
    if (! progressBar.isVisible())
        progressBar.setVisible (true);
}

//==============================================================================
bool applyUpdateChoice (AutoUpdater& updater, UpdateDialogWindow::Result result)
{
    switch (result)
    {
        case UpdateDialogWindow::Result::updateNow:
            // By short-circuit order, startDownload runs only when an update was found and no run
            // is going.
            return updater.isUpdateAvailable() && ! updater.isRunning() && updater.startDownload();

        case UpdateDialogWindow::Result::skip:
        {
            const auto found = updater.getUpdateInfo().version;
            // An empty found version is not recorded as skipped.
            if (found.isNotEmpty())
                updater.skipVersion (found);
            return false;
        }

        case UpdateDialogWindow::Result::later:
        default:
            return false;
    }
}

} // namespace melisorn
