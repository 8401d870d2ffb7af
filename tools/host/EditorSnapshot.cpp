#include "EditorSnapshot.h"

#include "StrictXHandlers.h"
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace veltrane::host
{
void EditorWindow::runLoop (int milliseconds)
{
    installStrictXHandlers();
    // In slices, so that a display that goes away ends the wait soon.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    for (auto now = juce::Time::getMillisecondCounter(); now < end && ! displayWentAway(); now = juce::Time::getMillisecondCounter())
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) juce::jmin<juce::uint32> (50, end - now));
}

void EditorWindow::setTransientFor (unsigned long window, unsigned long owner)
{
    auto* display = openOwnDisplay();
    if (display == nullptr)
        return;
    XSetTransientForHint (display, (Window) window, (Window) owner);
    XSync (display, False);
    XCloseDisplay (display);
}

EditorWindow::EditorWindow (juce::AudioPluginInstance& pluginToShow, const SnapshotOptions& options, juce::String& error,
                            bool temporary)
    : plugin (pluginToShow)
{
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
    {
        error = "no X display (run under xvfb-run -a)";
        return;
    }

    if (! plugin.hasEditor())
    {
        error = "the plug-in has no editor";
        return;
    }

    installStrictXHandlers();
    // The server may go away between the caller's look at it and JUCE's own connection: the
    // plug-in's window embeds itself through that connection and cannot do without it.
    if (! hostDisplayOpen())
    {
        error = "the X display went away";
        return;
    }
    editor.reset (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in created no editor";
        return;
    }

    editor->setTopLeftPosition (options.topLeft);
    editor->setOpaque (true);
    editor->addToDesktop (temporary ? juce::ComponentPeer::windowIsTemporary
                                    : juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);
    runLoop (200);

    if (options.width > 0 || options.height > 0)
    {
        // One side alone keeps the editor's shape (editors with a fixed aspect ratio would
        // otherwise take the unchanged side as the one to keep).
        const auto shape = (double) editor->getWidth() / juce::jmax (1, editor->getHeight());
        const auto width = options.width > 0 ? options.width : juce::jmax (1, juce::roundToInt (options.height * shape));
        const auto height = options.height > 0 ? options.height : juce::jmax (1, juce::roundToInt (options.width / shape));

        // A window that does not fit on the display cannot be read back (nor seen), and an editor
        // asked for a size far beyond any screen may not survive its paint: such a size is refused.
        if (const auto problem = fitProblem ({ options.topLeft.x, options.topLeft.y, width, height }); problem.isNotEmpty())
        {
            error = problem;
            close();
            return;
        }
        editor->setSize (width, height);
        runLoop (200);
    }

    if (editor->getPeer() == nullptr)
        error = "the editor's window did not open";
}

EditorWindow::~EditorWindow()
{
    close();
}

void EditorWindow::close()
{
    if (editor == nullptr)
        return;
    editor->removeFromDesktop();
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
    runLoop (50);
}

juce::String EditorWindow::fitProblem (juce::Rectangle<int> window)
{
    const auto display = displayArea();
    if (display.contains (window))
        return {};
    return "a " + juce::String (window.getWidth()) + "x" + juce::String (window.getHeight()) + " window at ("
         + juce::String (window.getX()) + ", " + juce::String (window.getY()) + ") does not fit on the display ("
         + juce::String (display.getWidth()) + "x" + juce::String (display.getHeight()) + ")";
}

unsigned long EditorWindow::getWindowId() const
{
    if (auto* peer = editor != nullptr ? editor->getPeer() : nullptr)
        return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    return 0;
}

juce::String EditorWindow::readProblem() const
{
    if (getWindowId() == 0)
        return "the editor's window did not open";
    // The editor may keep a size of its own that the display cannot show whole.
    return fitProblem (editor->getScreenBounds());
}

juce::Image EditorWindow::capture (juce::String& error)
{
    error = readProblem();
    if (error.isNotEmpty())
        return {};
    const auto window = getWindowId();
    return readSettledWindowPixels (window, editor->getWidth(), editor->getHeight(), error, runLoop);
}

juce::Image EditorWindow::readNow (juce::String& error)
{
    error = readProblem();
    if (error.isNotEmpty())
        return {};
    const auto window = getWindowId();
    return readExposedWindowPixels (window, editor->getWidth(), editor->getHeight(), error, runLoop);
}

juce::Image snapshotEditor (juce::AudioPluginInstance& plugin, const SnapshotOptions& options, juce::String& error)
{
    EditorWindow window (plugin, options, error);
    if (! window.isOpen())
        return {};
    EditorWindow::runLoop (juce::jmax (0, options.ticks) * 66 + 100);
    return window.capture (error);
}

} // namespace veltrane::host
