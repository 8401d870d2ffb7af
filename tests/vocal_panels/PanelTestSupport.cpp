/*
 * Drives components with synthetic left-button mouse events sent straight to their handlers, and
 * captures what they draw. mouseAt builds one event. drag, click and doubleClick send down, move
 * and up calls in the order a real pointer gives them. snapshot renders the local bounds at scale
 * 1, and ShownOnDesktop holds a window built from the component for its own lifetime.
 */
#include "PanelTestSupport.h"



namespace paneltest
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks, bool dragged)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, down, now, clicks, dragged);
}

void drag (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
{
    c.mouseDown (mouseAt (c, from, from));
    auto last = from;
    for (const auto& p : path)
    {
        c.mouseDrag (mouseAt (c, p, from, 1, true));
        last = p;
    }
    // The release counts as dragged only if it ends away from the press point.
    c.mouseUp (mouseAt (c, last, from, 1, last != from));
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    drag (c, from, { to });
}

void click (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseAt (c, at, at));
    c.mouseUp (mouseAt (c, at, at));
}

void doubleClick (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseAt (c, at, at));
    c.mouseUp (mouseAt (c, at, at));
    // The second press already carries a click count of 2, before mouseDoubleClick is called.
    c.mouseDown (mouseAt (c, at, at, 2));
    c.mouseDoubleClick (mouseAt (c, at, at, 2));
    c.mouseUp (mouseAt (c, at, at, 2));
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

ShownOnDesktop::ShownOnDesktop (juce::Component& c) : component (c), window (c)
{
}

ShownOnDesktop::~ShownOnDesktop() = default;
} // namespace paneltest
