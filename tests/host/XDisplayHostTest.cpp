// The bundles under our strict host (tools/host/StrictXHandlers.h: an X error that reaches the
// process's handler ends it with status 3, as a GTK host ends), on an X server of the test's own:
// a bare display (no window manager, none of its atoms), and a server that goes away while a
// plug-in is loaded and its editor shown. vsthost runs as a process, as a user runs it.
#include "PrivateDisplay.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tools/host/HostedPlugin.h"
#include "tools/host/StrictXHandlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

// Last: X11's macros clash with other headers' names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
using veltrane::test::HostProcess;
using veltrane::test::PrivateXServer;

std::string bundle (const char* name)
{
    return veltrane::host::bundlePath (name).getFullPathName().toStdString();
}

bool contains (const std::string& text, const char* part)
{
    return text.find (part) != std::string::npos;
}

/** The names of the display's top-level windows. */
std::vector<std::string> topLevelNames (const std::string& displayName)
{
    std::vector<std::string> names;
    auto* display = veltrane::host::openOwnDisplay (displayName.c_str());
    if (display == nullptr)
        return names;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* name = nullptr;
            if (XGetWindowProperty (display, children[i], XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &items,
                                    &remaining, &name) == Success && name != nullptr)
            {
                if (format == 8)
                    names.emplace_back ((const char*) name, items);
                XFree (name);
            }
        }
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
    return names;
}

//==============================================================================
const char* const bundles[] = { "Melisorn", "Tessarel", "Quorvane" };

class BareDisplay : public ::testing::TestWithParam<const char*> {};

TEST_P (BareDisplay, TheEditorOpensAndClosesWithoutAnXError)
{
    PrivateXServer server;
    ASSERT_TRUE (server.isRunning()) << "cannot start Xvfb (apt-get install xvfb)";

    HostProcess host ({ "show", bundle (GetParam()), "--seconds", "3" }, server.displayName());
    const auto status = host.waitForEnd (240);
    ASSERT_TRUE (status.has_value()) << "vsthost did not end";
    EXPECT_TRUE (contains (host.output(), "editor window")) << host.errorText();
    EXPECT_EQ (*status, 0) << host.errorText();
}

INSTANTIATE_TEST_SUITE_P (AllBundles, BareDisplay, ::testing::ValuesIn (bundles),
                          [] (const auto& info) { return std::string (info.param); });

TEST (MelisornOnABareDisplay, TheUpdateDialogOpensWithoutAnXError)
{
    // The service offers a newer release, answering once the editor is shown (an update found
    // before goes to whichever view is made first: JUCE's host makes one to see whether there is
    // an editor at all).
    veltrane::test::LoopbackHttpServer service;
    veltrane::test::ScriptedResponse newerRelease;
    newerRelease.body = "99.0.0\n---\nA newer release.\n";
    newerRelease.heldUntil = std::make_shared<std::atomic<bool>> (false);
    service.route ("/dadazivo/plugin_download/PellarinVocal/changelog.txt", newerRelease);
    PrivateXServer server;
    ASSERT_TRUE (server.isRunning()) << "cannot start Xvfb (apt-get install xvfb)";

    HostProcess host ({ "show", bundle ("Melisorn"), "--seconds", "30" }, server.displayName(),
                      { { "VELTRANE_SERVICE_URL", service.baseUrl() } });
    ASSERT_TRUE (host.waitForOutput ("editor window", 240)) << host.errorText();
    newerRelease.heldUntil->store (true);

    // The editor offers it in a window of its own, on a display without the window manager's atoms.
    bool dialogShown = false;
    std::vector<std::string> names;
    while (! dialogShown && ! host.hasEnded())
    {
        names = topLevelNames (server.displayName());
        dialogShown = std::find (names.begin(), names.end(), "Melisorn Update") != names.end();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    const auto status = host.waitForEnd (240);
    ASSERT_TRUE (status.has_value()) << "vsthost did not end";
    std::string shown;
    for (auto& name : names)
        shown += (shown.empty() ? "" : ", ") + name;
    EXPECT_TRUE (dialogShown) << "no update dialog among the windows " << shown << "; requests for the version file: "
                              << service.requestCount ("/dadazivo/plugin_download/PellarinVocal/changelog.txt");
    EXPECT_EQ (*status, 0) << host.errorText();
}

//==============================================================================
// The X server is killed while vsthost shows a plug-in: counted from vsthost's start (the
// plug-in loads, its own message thread has the display) or from the moment the editor's window
// is shown (the host's thread drives the plug-in's events). vsthost must notice on its own
// thread and end with status 1, as after any failure: no signal, no sanitizer report, no X
// error, and no thread of the plug-in ending the process from under it.
struct Loss
{
    const char* bundle;
    bool afterEditorShown;
    int delayMs;
};

void PrintTo (const Loss& loss, std::ostream* out)
{
    *out << loss.bundle << ", " << loss.delayMs << " ms after " << (loss.afterEditorShown ? "the editor is shown" : "the start");
}

class DisplayLoss : public ::testing::TestWithParam<Loss> {};

TEST_P (DisplayLoss, TheHostEndsWithStatusOneAndNoCrash)
{
    const auto loss = GetParam();
    PrivateXServer server;
    ASSERT_TRUE (server.isRunning()) << "cannot start Xvfb (apt-get install xvfb)";

    HostProcess host ({ "show", bundle (loss.bundle), "--seconds", "120" }, server.displayName());
    if (loss.afterEditorShown)
    {
        ASSERT_TRUE (host.waitForOutput ("editor window", 240)) << host.errorText();
    }

    // The moment of the loss is what this test varies; nothing waits on it.
    std::this_thread::sleep_for (std::chrono::milliseconds (loss.delayMs));
    server.kill();

    const auto status = host.waitForEnd (120);
    ASSERT_TRUE (status.has_value()) << "vsthost still ran two minutes after the X server was killed";
    const auto errors = host.errorText();
    EXPECT_EQ (*status, 1) << errors;
    EXPECT_FALSE (contains (errors, "Sanitizer")) << errors;
    EXPECT_FALSE (contains (errors, "X error")) << errors;
}

std::vector<Loss> losses()
{
    std::vector<Loss> all;
    for (auto* name : bundles)
        for (const auto& [afterEditorShown, delayMs] : { std::pair { false, 200 }, { false, 1500 }, { true, 200 }, { true, 2000 } })
            all.push_back ({ name, afterEditorShown, delayMs });
    return all;
}

INSTANTIATE_TEST_SUITE_P (AtSeveralMoments, DisplayLoss, ::testing::ValuesIn (losses()),
                          [] (const auto& info)
                          {
                              return std::string (info.param.bundle) + (info.param.afterEditorShown ? "_EditorShownPlus" : "_StartPlus")
                                   + std::to_string (info.param.delayMs) + "ms";
                          });

} // namespace
