#include "EditorSnapshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace veltrane::host
{
namespace
{
int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

juce::Image readWindow (unsigned long window, int width, int height, juce::String& error)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return {};
    }

    XSync (display, False);
    auto* image = XGetImage (display, (Window) window, 0, 0, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        XCloseDisplay (display);
        error = "cannot read the window's pixels";
        return {};
    }

    const auto redShift = shiftOf (image->red_mask), greenShift = shiftOf (image->green_mask), blueShift = shiftOf (image->blue_mask);
    juce::Image result (juce::Image::ARGB, width, height, false);
    {
        juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto p = XGetPixel (image, x, y);
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p & image->red_mask) >> redShift),
                                                           (juce::uint8) ((p & image->green_mask) >> greenShift),
                                                           (juce::uint8) ((p & image->blue_mask) >> blueShift)));
            }
    }

    XDestroyImage (image);
    XCloseDisplay (display);
    return result;
}

// A display without a window manager lacks atoms such as WM_STATE that JUCE asks for, and the
// plug-in's own copy of JUCE installs and restores X error handlers of its own: an X error is
// then fatal through libX11's default handler. The snapshot only reads pixels, so errors are
// ignored while it runs, as JUCE itself does.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** One colour all over: the window as the server shows it before the plug-in has painted. */
bool isUniform (const juce::Image& image)
{
    if (! image.isValid())
        return true;
    const auto first = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            if (image.getPixelAt (x, y) != first)
                return false;
    return true;
}

void runLoop (int milliseconds)
{
    XSetErrorHandler (ignoreXError);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

juce::Image snapshotEditor (juce::AudioPluginInstance& plugin, const SnapshotOptions& options, juce::String& error)
{
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
    {
        error = "no X display (run under xvfb-run -a)";
        return {};
    }

    if (! plugin.hasEditor())
    {
        error = "the plug-in has no editor";
        return {};
    }

    XSetErrorHandler (ignoreXError);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    XSetErrorHandler (ignoreXError);
    if (editor == nullptr)
    {
        error = "the plug-in created no editor";
        return {};
    }

    XSetErrorHandler (ignoreXError);
    editor->setTopLeftPosition (0, 0);
    editor->setOpaque (true);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    runLoop (200);

    if (options.width > 0 || options.height > 0)
    {
        editor->setSize (options.width > 0 ? options.width : editor->getWidth(),
                         options.height > 0 ? options.height : editor->getHeight());
        runLoop (200);
    }

    runLoop (juce::jmax (0, options.ticks) * 66 + 100);

    // The plug-in paints on its own message thread, out of our sight: read the window until it
    // shows something and two reads agree (the paint has settled), for at most about ten
    // seconds on a loaded machine.
    juce::Image image;
    if (auto* peer = editor->getPeer())
    {
        const auto window = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
        image = readWindow (window, editor->getWidth(), editor->getHeight(), error);
        for (int attempt = 0; attempt < 100 && image.isValid(); ++attempt)
        {
            runLoop (100);
            auto next = readWindow (window, editor->getWidth(), editor->getHeight(), error);
            const auto settled = samePixels (image, next) && ! isUniform (next);
            image = next;
            if (settled)
                break;
        }
    }
    else
    {
        error = "the editor's window did not open";
    }

    editor->removeFromDesktop();
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
    runLoop (50);
    return image;
}

} // namespace veltrane::host
