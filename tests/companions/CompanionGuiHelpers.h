// Helpers for the companions' editor tests: mouse events delivered straight to a component,
// snapshots painted with the software renderer, and colour probes with a tolerance.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace companiontest
{
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks, false);
}

/** Press at from, drag to each of the points in turn, release at the last one. */
inline void drag (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
{
    c.mouseDown (mouseAt (c, from));
    auto last = from;
    for (auto p : path)
    {
        c.mouseDrag (mouseAt (c, p));
        last = p;
    }
    c.mouseUp (mouseAt (c, last));
}

inline void click (juce::Component& c, juce::Point<float> p)
{
    c.mouseDown (mouseAt (c, p));
    c.mouseUp (mouseAt (c, p));
}

inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Whether two colours agree in each channel within the tolerance (anti-aliasing, gradients). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    auto close = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= tolerance; };
    return close (a.getRed(), b.getRed()) && close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue());
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, juce::Point<int> p, juce::Colour expected, int tolerance = 12)
{
    const auto actual = image.getPixelAt (p.x, p.y);
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << p.x << "," << p.y << " is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}
} // namespace companiontest
