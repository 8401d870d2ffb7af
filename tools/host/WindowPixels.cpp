#include "WindowPixels.h"

#include "StrictXHandlers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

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
    auto* display = openOwnDisplay();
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

/** Raises the window and asks it and everything below it to paint again: the plug-in repaints
    only what it thinks is out of date, and the server gives the pixels on screen, where another
    window of the display may have lain over it. */
void raiseAndExpose (unsigned long window)
{
    auto* display = openOwnDisplay();
    if (display == nullptr)
        return;

    XRaiseWindow (display, (Window) window);
    std::function<void (Window)> expose = [&] (Window w)
    {
        XClearArea (display, w, 0, 0, 0, 0, True);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, w, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                expose (children[i]);
            if (children != nullptr)
                XFree (children);
        }
    };
    expose ((Window) window);
    XSync (display, False);
    XCloseDisplay (display);
}

/** Whether a window of another client (or of another test on the same display) lies over part of
    the window: a window mapped later stacks above it, and the server then gives that window's
    pixels where the two overlap. */
bool isCovered (unsigned long window)
{
    auto* display = openOwnDisplay();
    if (display == nullptr)
        return false;

    const auto root = DefaultRootWindow (display);
    auto topLevel = (Window) window;
    for (;;)
    {
        Window treeRoot = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, topLevel, &treeRoot, &parent, &children, &count) == 0)
        {
            XCloseDisplay (display);
            return false;
        }
        if (children != nullptr)
            XFree (children);
        if (parent == 0 || parent == root)
            break;
        topLevel = parent;
    }

    XWindowAttributes attributes {};
    int x = 0, y = 0;
    Window child = 0;
    if (XGetWindowAttributes (display, (Window) window, &attributes) == 0
        || XTranslateCoordinates (display, (Window) window, root, 0, 0, &x, &y, &child) == 0)
    {
        XCloseDisplay (display);
        return false;
    }
    const juce::Rectangle<int> ours (x, y, attributes.width, attributes.height);

    // The root's children come bottom first: what follows our top-level window lies above it.
    bool covered = false;
    Window treeRoot = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, root, &treeRoot, &parent, &children, &count) != 0)
    {
        bool above = false;
        for (unsigned int i = 0; i < count && ! covered; ++i)
        {
            if (children[i] == topLevel)
            {
                above = true;
                continue;
            }
            XWindowAttributes other {};
            if (above && XGetWindowAttributes (display, children[i], &other) != 0 && other.map_state == IsViewable)
                covered = ours.intersects (juce::Rectangle<int> (other.x, other.y, other.width + 2 * other.border_width,
                                                                 other.height + 2 * other.border_width));
        }
        if (children != nullptr)
            XFree (children);
    }

    XCloseDisplay (display);
    return covered;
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

} // namespace

juce::Image readWindowPixels (unsigned long window, int width, int height, juce::String& error)
{
    return readWindow (window, width, height, error);
}

juce::Rectangle<int> displayArea()
{
    auto* display = openOwnDisplay();
    if (display == nullptr)
        return {};
    const auto screen = DefaultScreen (display);
    const juce::Rectangle<int> area (0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen));
    XCloseDisplay (display);
    return area;
}

juce::Image readExposedWindowPixels (unsigned long window, int width, int height, juce::String& error,
                                     const std::function<void (int)>& runLoop)
{
    // Another window may come over ours meanwhile: it is raised again, a few times at most.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        raiseAndExpose (window);
        runLoop (100);
        if (! isCovered (window))
            break;
    }
    return readWindow (window, width, height, error);
}

juce::Image readSettledWindowPixels (unsigned long window, int width, int height, juce::String& error,
                                     const std::function<void (int)>& runLoop)
{
    // The plug-in paints on its own message thread, out of our sight: read the window until it
    // shows something and two reads agree (the paint has settled), for at most about ten
    // seconds on a loaded machine.
    auto image = readExposedWindowPixels (window, width, height, error, runLoop);
    for (int attempt = 0; attempt < 100 && image.isValid(); ++attempt)
    {
        runLoop (100);
        if (isCovered (window))
        {
            // What was read may be another window's: read again once ours is on top.
            raiseAndExpose (window);
            runLoop (100);
            image = readWindow (window, width, height, error);
            continue;
        }
        auto next = readWindow (window, width, height, error);
        const auto settled = samePixels (image, next) && ! isUniform (next) && ! isCovered (window);
        image = next;
        if (settled)
            break;
    }
    return image;
}

} // namespace veltrane::host
