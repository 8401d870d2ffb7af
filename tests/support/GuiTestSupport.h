// Helpers for tests of editors and widgets under a virtual X display (xvfb-run): put a component
// on the desktop, pump the message loop, send mouse and key events through the window's peer (so
// enter/exit, click counts and double clicks behave as for a user), snapshot a component and
// probe its pixels. Assert geometry, state and probed pixels, never the pixels of text.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veltrane::test::gui
{
/** Runs the message loop for a while (timers, callAsync and repaints happen only then). */
void pump (int milliseconds);

/** Runs the message loop until `condition` holds or `timeoutMs` has passed; the final value. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Shows a component as its own window on the desktop while it lives, so that isShowing() is
    true and its peer can take mouse and key events. Fails the test when there is no display. */
class ShownWindow
{
public:
    /** The default place lies right of the 1920-pixel screen of the test command, away from
        the area where snapshot tools read the screen. */
    explicit ShownWindow (juce::Component& component, juce::Point<int> topLeft = { 2000, 0 });
    ~ShownWindow();

    juce::ComponentPeer* getPeer() const;

private:
    juce::Component& component;
    JUCE_DECLARE_NON_COPYABLE (ShownWindow)
};

/** A mouse on a shown window. Event times come from its own clock, which each action advances
    by a little; advance() moves it further (two clicks closer than the double-click time-out
    make a double click, as for a user). Points are in the target component's coordinates. */
class Mouse
{
public:
    /** `window` is the component that was shown with ShownWindow. */
    explicit Mouse (juce::Component& window);

    void moveTo (juce::Component& target, juce::Point<float> point);
    void press (juce::Component& target, juce::Point<float> point);
    void release (juce::Component& target, juce::Point<float> point);
    void click (juce::Component& target, juce::Point<float> point);
    void doubleClick (juce::Component& target, juce::Point<float> point);

    /** Clicks in the middle of the target. */
    void click (juce::Component& target);

    void advance (int milliseconds) { now += milliseconds; }

private:
    void send (juce::Component& target, juce::Point<float> point, juce::ModifierKeys modifiers);

    juce::Component& window;
    juce::int64 now;
};

/** One notch of an X11 mouse wheel, as the framework reports it. */
constexpr float wheelNotch = 50.0f / 256.0f;

/** Hands a turn of the mouse wheel at a point of `target` (its coordinates) to the target's
    handler, with `modifiers` held. */
void turnWheel (juce::Component& target, juce::Point<float> point, float deltaY, juce::ModifierKeys modifiers = {});

/** Gives `target` the keyboard focus and delivers the key through its window's peer. */
bool pressKey (juce::Component& target, const juce::KeyPress& key);

/** The component as the software renderer paints it, at its own size (scale 1). */
juce::Image snapshot (juce::Component& component);

/** Writes a PNG; false when it cannot. */
bool savePng (const juce::Image& image, const juce::File& file);

/** The folder where failing GUI tests leave their snapshots (VELTRANE_TEST_ARTIFACTS, else the
    build tree's gui-artifacts folder). */
juce::File artifactFolder();

/** Saves a snapshot of the component as <test>-<name>.png in the artifact folder when the
    current test has failed by the time the guard goes. */
class SnapshotOnFailure
{
public:
    SnapshotOnFailure (juce::Component& component, const juce::String& name);
    ~SnapshotOnFailure();

private:
    juce::Component& component;
    juce::String name;
};

//==============================================================================
// Pixel probes.
juce::Colour pixelAt (const juce::Image& image, int x, int y);

/** Each of red, green and blue within `tolerance` (alpha ignored). */
bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 8);

/** The mean colour of a rectangle of the image. */
juce::Colour averageColour (const juce::Image& image, juce::Rectangle<int> area);

/** The share (0..1) of a rectangle's pixels that are near `colour`. */
double fractionNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8);

/** Prints a colour for failure messages. */
std::string describe (juce::Colour colour);

} // namespace veltrane::test::gui
