// The update window and what each answer does to the update checker: Update Now starts the
// download run, Skip remembers the found version, Later (and the close button) does nothing; a
// version file as large as the service may send shows its start, at once.
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LongTexts.h"
#include "tests/vocal_editor/EditorTestHelpers.h"
#include "tests/vocal_services/ServiceTestSupport.h"
#include "vocal/editor/OutsideText.h"
#include "vocal/services/ui/UpdateDialogWindow.h"

#include <algorithm>
#include <limits>

namespace gui = veltrane::test::gui;
using melisorn::UpdateDialogWindow;
using melisorn::test::answer;
using melisorn::test::LocalService;

namespace
{
const std::string changelogPath = "/dadazivo/plugin_download/PellarinVocal/changelog.txt";
const std::string installerPath = "/dadazivo/plugin_download/PellarinVocal/Melisorn_setup.exe";

melisorn::UpdateVersionInfo offered (const juce::String& notes)
{
    melisorn::UpdateVersionInfo info;
    info.version = "3.1.7";
    info.changelog = notes;
    info.isAvailable = true;
    return info;
}
} // namespace

TEST (UpdateDialog, ShowsTheOfferAndReportsEachAnswer)
{
    // The harness's X error handling is in place before the dialog opens its native window (a
    // bare virtual display lacks some window-manager atoms).
    juce::Component desk;
    desk.setSize (10, 10);
    gui::ShownWindow display (desk);

    UpdateDialogWindow window (offered ("Faster reverb"), "3.1.6");
    EXPECT_EQ (window.getName(), "Melisorn Update");
    EXPECT_EQ (window.titleLabel.getText(), "Current: v3.1.6 -> New: v3.1.7");
    EXPECT_EQ (window.changelogEditor.getText(), "Faster reverb");
    EXPECT_FALSE (window.progressBar.isVisible());
    EXPECT_EQ (window.updateNowButton.getBounds(), juce::Rectangle<int> (10, 255, 120, 35));
    EXPECT_EQ (window.skipButton.getBounds(), juce::Rectangle<int> (140, 255, 120, 35));
    EXPECT_EQ (window.laterButton.getBounds(), juce::Rectangle<int> (270, 255, 120, 35));

    UpdateDialogWindow bare (offered (""), "");
    EXPECT_EQ (bare.titleLabel.getText(), "New version available: v3.1.7");
    EXPECT_EQ (bare.changelogEditor.getText(), "No details available.");

    std::vector<UpdateDialogWindow::Result> answers;
    window.onResult = [&answers] (UpdateDialogWindow::Result r) { answers.push_back (r); };
    window.setVisible (true);
    gui::pumpUntil ([&] { return window.isShowing(); });
    gui::Mouse mouse (*window.getContentComponent());

    struct Case
    {
        juce::Button* button;
        UpdateDialogWindow::Result expected;
    };
    const Case cases[] = {
        { &window.updateNowButton, UpdateDialogWindow::Result::updateNow },
        { &window.skipButton, UpdateDialogWindow::Result::skip },
        { &window.laterButton, UpdateDialogWindow::Result::later },
    };
    for (const auto& c : cases)
    {
        answers.clear();
        mouse.advance (1000);
        mouse.click (*c.button);
        ASSERT_EQ (answers.size(), 1u) << c.button->getButtonText();
        EXPECT_EQ (answers[0], c.expected);
    }

    answers.clear();
    window.closeButtonPressed();
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0], UpdateDialogWindow::Result::later);

    window.enterDownloadState();
    EXPECT_FALSE (window.updateNowButton.isEnabled() || window.skipButton.isEnabled() || window.laterButton.isEnabled());
    window.setProgress (0.25);
    EXPECT_TRUE (window.progressBar.isVisible());
    EXPECT_DOUBLE_EQ (window.progress, 0.25);
}

TEST (UpdateDialog, EachAnswerRunsTheRightPartOfTheUpdater)
{
    struct Case
    {
        UpdateDialogWindow::Result answer;
        bool downloads;
        juce::String skipped;
    };
    const Case cases[] = {
        { UpdateDialogWindow::Result::updateNow, true, {} },
        { UpdateDialogWindow::Result::skip, false, "3.1.7" },
        { UpdateDialogWindow::Result::later, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.answer);
        LocalService service;
        service.server.route (changelogPath, answer (200, "3.1.7\n---\nNotes"));
        service.server.route (installerPath, answer (404, "gone"));

        melisorn::AutoUpdater updater (melisorn::UpdaterConfig::forMelisorn());
        updater.skipVersion ({});
        int downloadsEnded = 0;
        updater.onDownloadComplete = [&downloadsEnded] (bool, const juce::String&) { ++downloadsEnded; };

        ASSERT_TRUE (updater.startRun (melisorn::UpdateRunMode::checkOnly));
        ASSERT_TRUE (updater.waitForRunToEnd (20000));
        ASSERT_TRUE (updater.isUpdateAvailable());
        const auto requestsAfterCheck = service.server.requests().size();

        EXPECT_EQ (melisorn::applyUpdateChoice (updater, c.answer), c.downloads);
        ASSERT_TRUE (updater.waitForRunToEnd (20000));
        if (c.downloads)
        {
            ASSERT_TRUE (melisorn::test::pumpUntil ([&] { return downloadsEnded == 1; }));
            EXPECT_EQ (service.server.requestCount (installerPath), 1);
        }
        else
        {
            EXPECT_EQ (service.server.requests().size(), requestsAfterCheck);   // nothing more was asked
        }
        EXPECT_EQ (updater.getSkippedVersion(), c.skipped);
        if (! c.downloads)
            EXPECT_EQ (updater.isUpdateAvailable(), c.answer == UpdateDialogWindow::Result::later);

        // A second Update Now while nothing is on offer starts nothing.
        if (c.answer == UpdateDialogWindow::Result::skip)
            EXPECT_FALSE (melisorn::applyUpdateChoice (updater, UpdateDialogWindow::Result::updateNow));
    }
}

TEST (UpdateDialog, TheEditorOffersAFoundUpdateAndActsOnTheAnswer)
{
    struct Case
    {
        UpdateDialogWindow::Result answer;
        bool windowStays;
        juce::String skipped;
    };
    const Case cases[] = {
        { UpdateDialogWindow::Result::updateNow, true, {} },
        { UpdateDialogWindow::Result::later, false, {} },
        { UpdateDialogWindow::Result::skip, false, "3.1.7" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.answer);
        juce::File settings;
        {
            melisorn::AutoUpdater probe (melisorn::UpdaterConfig::forMelisorn());
            settings = probe.getSettingsFile();
        }
        settings.deleteFile();   // a check is due, nothing skipped

        LocalService service;
        service.server.route (changelogPath, answer (200, "3.1.7\n---\nNotes"));
        service.server.route (installerPath, answer (404, "gone"));

        OrbelinProcessor processor;
        veltrane::test::OpenEditor editor (processor);
        gui::ShownWindow shown (*editor);

        ASSERT_TRUE (gui::pumpUntil ([&] { return editor->getUpdateDialog() != nullptr; }, 20000));
        auto* dialog = editor->getUpdateDialog();
        EXPECT_TRUE (dialog->isVisible());
        EXPECT_EQ (dialog->titleLabel.getText(), "Current: v3.1.6 -> New: v3.1.7");

        ASSERT_TRUE (gui::pumpUntil ([&] { return dialog->getContentComponent()->isShowing() && dialog->getPeer() != nullptr; }));
        juce::Button* buttons[] = { nullptr, &dialog->updateNowButton, &dialog->skipButton, &dialog->laterButton };
        gui::Mouse mouse (*dialog);
        mouse.click (*buttons[(int) c.answer]);

        auto updater = processor.getAutoUpdater();
        ASSERT_NE (updater, nullptr);
        if (c.windowStays)
        {
            ASSERT_EQ (editor->getUpdateDialog(), dialog);
            EXPECT_FALSE (dialog->updateNowButton.isEnabled() || dialog->skipButton.isEnabled() || dialog->laterButton.isEnabled());
            EXPECT_TRUE (dialog->progressBar.isVisible());
            EXPECT_TRUE (gui::pumpUntil ([&] { return service.server.requestCount (installerPath) == 1 && ! updater->isRunning(); }, 20000));

            // The failed download ends in the result box.
            EXPECT_TRUE (gui::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            gui::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
        }
        else
        {
            EXPECT_EQ (editor->getUpdateDialog(), nullptr);
            ASSERT_TRUE (updater->waitForRunToEnd (20000));
            EXPECT_EQ (service.server.requestCount (installerPath), 0);
        }
        EXPECT_EQ (updater->getSkippedVersion(), c.skipped);
        gui::pump (50);   // the closed window is deleted on a later turn of the loop
    }
}

TEST (UpdateDialog, AnUpdateFoundBeforeAnyEditorOpensIsOfferedByTheFirstEditor)
{
    juce::File settings;
    {
        melisorn::AutoUpdater probe (melisorn::UpdaterConfig::forMelisorn());
        settings = probe.getSettingsFile();
    }
    settings.deleteFile();   // a check is due, nothing skipped

    LocalService service;
    service.server.route (changelogPath, answer (200, "3.1.7\n---\nNotes"));

    // The plug-in's own start-up check (from the host's first prepare) finds the update while
    // no editor listens.
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto updater = processor.getAutoUpdater();
    ASSERT_NE (updater, nullptr);
    ASSERT_TRUE (gui::pumpUntil ([&] { return updater->isUpdateAvailable() && ! updater->isRunning(); }, 20000));
    gui::pump (50);   // its message reaches no one

    // A host that asks whether there is an editor makes one and deletes it unseen: the offer
    // waits for the editor whose window opens.
    {
        veltrane::test::OpenEditor unseen (processor);
        gui::pump (50);
    }

    {
        veltrane::test::OpenEditor editor (processor);
        gui::ShownWindow shown (*editor);
        ASSERT_TRUE (gui::pumpUntil ([&] { return editor->getUpdateDialog() != nullptr; }, 20000));
        EXPECT_EQ (editor->getUpdateDialog()->titleLabel.getText(), "Current: v3.1.6 -> New: v3.1.7");
        EXPECT_EQ (service.server.requestCount (changelogPath), 1);   // offered, not checked again
    }
    gui::pump (50);

    // Offered once: nothing is left for the next editor to open by itself.
    EXPECT_FALSE (updater->takeUnofferedUpdate());
    EXPECT_TRUE (updater->isUpdateAvailable());
    processor.releaseResources();
}

TEST (UpdateDialog, AVersionFileAsLargeAsTheServiceMaySendShowsItsStartAtOnce)
{
    using veltrane::test::cjkExtensionB;
    using veltrane::test::distinctCharacters;

    juce::Component desk;
    desk.setSize (10, 10);
    gui::ShownWindow display (desk);
    UpdateDialogWindow first (offered ("Faster reverb"), "3.1.6"); // the faces and fonts found once

    // What opening the window and painting it costs this thread, in ms: the least of three runs,
    // each with characters no face has and none seen before, so that no cache helps.
    const auto leastCost = [] (int versionLength, int changelogLength, juce::juce_wchar from)
    {
        auto least = std::numeric_limits<double>::max();
        for (int run = 0; run < 3; ++run)
        {
            const auto start = from + (juce::juce_wchar) (run * (versionLength + changelogLength));
            auto info = offered (distinctCharacters (start + (juce::juce_wchar) versionLength, changelogLength));
            info.version = distinctCharacters (start, versionLength);
            const auto before = veltrane::test::threadCpuMs();
            UpdateDialogWindow window (info, "3.1.6");
            auto& content = *window.getContentComponent();
            juce::Image image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            content.paintEntireComponent (g, false);
            least = std::min (least, veltrane::test::threadCpuMs() - before);
        }
        return least;
    };

    // Near the 256 KB the check reads (a version of 1,000 characters and a changelog of 60,000)
    // against texts no longer than the window shows of them: the same work, where a window that
    // laid out all it was sent took minutes. The ratio leaves out what a loaded machine adds to both.
    const auto large = leastCost (1000, 60000, cjkExtensionB);
    const auto shown = leastCost (200, OutsideText::page - 3, 0x50000);
    EXPECT_LT (large, 3.0 * shown + 20.0) << large << " ms against " << shown << " ms";

    auto info = offered (distinctCharacters (cjkExtensionB + 1000, 60000));
    info.version = distinctCharacters (cjkExtensionB, 1000);
    UpdateDialogWindow window (info, "3.1.6");
    // (Compared whole, reported by length: a failure should not print 60,000 characters.)
    EXPECT_TRUE (window.titleLabel.getText() == OutsideText::bounded (UpdateDialogWindow::titleText (info, "3.1.6"), OutsideText::title))
        << window.titleLabel.getText().length();
    EXPECT_TRUE (window.changelogEditor.getText() == OutsideText::bounded (info.changelog, OutsideText::page))
        << window.changelogEditor.getText().length();
}
