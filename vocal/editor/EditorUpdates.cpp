// The editor's side of the update checker: it connects its callbacks, offers an update found
// earlier or checks when its window first opens, opens the update window when a check finds a
// newer release, acts on the user's answer and shows the download's result.
// Every callback holds a weak reference to the editor, so one delivered late does nothing.
#include "OrbelinEditor.h"

#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageTable.h"

void OrbelinEditor::connectUpdater()
{
    auto updater = processor.getAutoUpdater();
    if (updater == nullptr)
        return;

    juce::Component::SafePointer<OrbelinEditor> safeThis (this);

    updater->onUpdateAvailable = [safeThis] (const melisorn::UpdateVersionInfo& info)
    {
        juce::MessageManager::callAsync ([safeThis, info]
        {
            if (auto* editor = safeThis.getComponent())
                editor->showUpdateDialog (info);
        });
    };
    updater->onDownloadComplete = [safeThis] (bool success, const juce::String& message)
    {
        juce::MessageManager::callAsync ([safeThis, success, message]
        {
            if (auto* editor = safeThis.getComponent())
                editor->showDownloadResult (success, message);
        });
    };
    updater->onDownloadProgress = [safeThis] (float fraction, const juce::String&)
    {
        if (auto* editor = safeThis.getComponent())
            if (editor->updateDialog != nullptr)
                editor->updateDialog->setProgress ((double) fraction);
    };
    updater->onStatusMessage = [] (const juce::String&) {};
    updater->onNoUpdateAvailable = nullptr;
}

void OrbelinEditor::offerOrCheckForUpdate()
{
    auto updater = processor.getAutoUpdater();
    if (updater == nullptr)
        return;

    juce::Component::SafePointer<OrbelinEditor> safeThis (this);

    // The start-up check may have found an update before any editor was open to offer it; the
    // interval then holds back a new check, so the editor offers the one found.
    if (updater->takeUnofferedUpdate())
    {
        juce::MessageManager::callAsync ([safeThis, info = updater->getUpdateInfo()]
        {
            if (auto* editor = safeThis.getComponent())
                editor->showUpdateDialog (info);
        });
    }
    else if (updater->shouldCheckForUpdates())
    {
        updater->startRun (melisorn::UpdateRunMode::checkOnly);
    }
}

void OrbelinEditor::showUpdateDialog (const melisorn::UpdateVersionInfo& info)
{
    auto updater = processor.getAutoUpdater();
    if (updater == nullptr)
        return;

    closeUpdateDialog();
    updateDialog = std::make_unique<melisorn::UpdateDialogWindow> (info, updater->getConfig().currentVersion);

    juce::Component::SafePointer<OrbelinEditor> safeThis (this);
    updateDialog->onResult = [safeThis] (melisorn::UpdateDialogWindow::Result result)
    {
        if (auto* editor = safeThis.getComponent())
            editor->handleUpdateChoice (result);
    };

    updateDialog->setVisible (true);
    updateDialog->toFront (true);
}

void OrbelinEditor::handleUpdateChoice (melisorn::UpdateDialogWindow::Result result)
{
    auto updater = processor.getAutoUpdater();

    if (result == melisorn::UpdateDialogWindow::Result::updateNow)
    {
        // The window stays to show the download's progress; its answers are spent.
        if (updateDialog != nullptr)
            updateDialog->enterDownloadState();
        if (updater != nullptr)
            melisorn::applyUpdateChoice (*updater, result);
        return;
    }

    if (updater != nullptr)
        melisorn::applyUpdateChoice (*updater, result);
    closeUpdateDialog();
}

void OrbelinEditor::closeUpdateDialog()
{
    if (updateDialog == nullptr)
        return;

    // The answer may come from one of the window's own buttons, still inside its click: the
    // window is hidden now and deleted on a later turn of the message loop (or with the queue).
    updateDialog->setVisible (false);
    std::shared_ptr<juce::Component> doomed (updateDialog.release());
    juce::MessageManager::callAsync ([doomed] {});
}

void OrbelinEditor::showDownloadResult (bool success, const juce::String& message)
{
    initLanguageTable();
    const auto text = success ? getLanguageText (225) + "\n" + getLanguageText (226) + "\n\n" + message
                              : getLanguageText (227) + "\n" + message;

    juce::AlertWindow::showMessageBoxAsync (success ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
                                            getLanguageText (success ? 29 : 31),
                                            text,
                                            getLanguageText (159));
}
