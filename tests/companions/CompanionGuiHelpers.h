// Helpers for the companions' editor tests: mouse events delivered straight to a component,
// snapshots painted with the software renderer, colour probes with a tolerance, and the check of
// an editor at rest.
#pragma once

#include "beat/widgets/CompanionContent.h"
#include "tests/support/EditorActivity.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <typeinfo>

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

/** An open editor whose processor gets no blocks costs its host little: one timer runs in its
    tree (the content's refresh), and refresh after refresh repaints nothing. */
inline void expectQuietAtRest (juce::Component& editor, CompanionContent& content)
{
    veltrane::test::gui::ShownWindow shown (editor);
    for (int i = 0; i < 5; ++i)   // the first look
        content.refresh();

    const auto timers = veltrane::test::componentsWithRunningTimers (editor);
    juce::StringArray running;
    for (auto* c : timers)
        running.add (typeid (*c).name());
    EXPECT_EQ (timers.size(), 1u) << running.joinIntoString (", ");
    EXPECT_TRUE (timers.size() == 1 && timers.front() == &content);

    auto& repaints = veltrane::test::RepaintRecorder::install (content);
    for (int i = 0; i < 30; ++i)
    {
        content.refresh();
        veltrane::test::gui::pump (5);
    }
    EXPECT_TRUE (repaints.areas.empty()) << repaints.areas.size() << " repaints, the first at "
                                         << repaints.areas.front().toString();
}
} // namespace companiontest
