// Mouse gestures and pixel probes for the panel widget tests.
#pragma once

#include "tests/support/GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace paneltest
{
/** A mouse event at a point of the component, with the press at `down`. */
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1,
                          bool dragged = false);

/** Press at `from`, drag to `to`, release (through the component's own handlers). */
void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to);
void drag (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path);

/** Press and release at a point without moving. */
void click (juce::Component& c, juce::Point<float> at);

void doubleClick (juce::Component& c, juce::Point<float> at);

/** The component painted on its own, one pixel per unit. */
juce::Image snapshot (juce::Component& c);

/** Puts a component on the (virtual) desktop so that it counts as showing. */
struct ShownOnDesktop
{
    explicit ShownOnDesktop (juce::Component& c);
    ~ShownOnDesktop();
    juce::Component& component;
    veltrane::test::gui::ShownWindow window;
};
} // namespace paneltest
