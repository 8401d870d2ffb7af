/*
 * Gives GUI tests a real desktop window and a running message loop to drive it. ShownWindow puts a
 * component on the desktop and pumps until it shows. Mouse turns points in a target's coordinates
 * into window coordinates and hands them to the window's peer, with timestamps from its own clock
 * that keep moving forward. The snapshot and pixel functions read back what was painted.
 * SnapshotOnFailure checks gtest's failure state when it is destroyed and writes a PNG only for a
 * test that has failed; the peer-based helpers need a live ShownWindow, while turnWheel calls the
 * handler directly.
 */
#include "GuiTestSupport.h"

#include <cstdlib>

namespace veltrane::test::gui
{
void ignoreXErrors();   // XErrorSilencer.cpp (kept apart: X11's macros clash with JUCE's names)

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The condition is checked before every 5 ms pump and once more at the deadline, so a condition
// that became true during the last pump is still reported as true.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();
        pump (5);
    }
    return true;
}

//==============================================================================
ShownWindow::ShownWindow (juce::Component& c, juce::Point<int> topLeft)
    : component (c)
{
    // An empty DISPLAY counts as missing. ADD_FAILURE does not stop the test, so the constructor
    // goes on and pumpUntil then waits its full 5 s.
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        ADD_FAILURE() << "GUI tests need an X display: run them under xvfb-run -a";

    ignoreXErrors();
    // Placed before addToDesktop, so the peer is created at topLeft rather than moved there
    // afterwards.
    component.setTopLeftPosition (topLeft);
    component.setVisible (true);
    component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    component.setOpaque (true);
    // The result is ignored: if the window never shows within 5 s, construction still finishes and
    // the test sees whatever state it reached.
    pumpUntil ([this] { return component.isShowing(); }, 5000);
}

ShownWindow::~ShownWindow()
{
    // The test may already have taken the component off the desktop; removing it twice is avoided.
    if (component.isOnDesktop())
        component.removeFromDesktop();
}

juce::ComponentPeer* ShownWindow::getPeer() const
{
    return component.getPeer();
}

//==============================================================================
Mouse::Mouse (juce::Component& windowComponent)
    : window (windowComponent),
      now (juce::Time::currentTimeMillis())
{
}

void Mouse::send (juce::Component& target, juce::Point<float> point, juce::ModifierKeys modifiers)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "the mouse needs a window shown with ShownWindow";
        return;
    }

    const auto inWindow = window.getLocalPoint (&target, point);
    // Each event is 20 ms later than the one before. A click is move, press and release (60 ms),
    // so the two presses of doubleClick are 60 ms apart.
    now += 20;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
}

void Mouse::moveTo (juce::Component& target, juce::Point<float> point)
{
    send (target, point, juce::ModifierKeys());
}

void Mouse::press (juce::Component& target, juce::Point<float> point)
{
    // Moving first lets the peer see the pointer over the target (enter events) before the button
    // goes down.
    moveTo (target, point);
    send (target, point, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
}

void Mouse::release (juce::Component& target, juce::Point<float> point)
{
    send (target, point, juce::ModifierKeys());
}

void Mouse::click (juce::Component& target, juce::Point<float> point)
{
    press (target, point);
    release (target, point);
}

void Mouse::click (juce::Component& target)
{
    // For bounds of 100 by 40, the click lands at (50, 20).
    click (target, target.getLocalBounds().toFloat().getCentre());
}

void Mouse::doubleClick (juce::Component& target, juce::Point<float> point)
{
    click (target, point);
    click (target, point);
}

//==============================================================================
void turnWheel (juce::Component& target, juce::Point<float> point, float deltaY, juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    // Built by hand and delivered straight to target.mouseWheelMove, without the peer or
    // hit-testing; the event's click count is 0 and both of its components are the target.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), point, modifiers, 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, &target, &target, now, point, now, 0, false);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    target.mouseWheelMove (event, wheel);
}

bool pressKey (juce::Component& target, const juce::KeyPress& key)
{
    // Focus is taken first so the peer's key handling reaches the target. Without a peer, only the
    // target's own keyPressed sees the key.
    target.grabKeyboardFocus();
    if (auto* peer = target.getPeer())
        return peer->handleKeyPress (key);
    return target.keyPressed (key);
}

juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;

    file.getParentDirectory().createDirectory();
    // JUCE's FileOutputStream writes at the end of an existing file, so an old snapshot is deleted
    // first to stop the new one being appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

juce::File artifactFolder()
{
    // An empty value counts as unset; the fallback is the build-time VELTRANE_GUI_ARTIFACT_DIR.
    if (const char* folder = std::getenv ("VELTRANE_TEST_ARTIFACTS"); folder != nullptr && *folder != 0)
        return juce::File (juce::String::fromUTF8 (folder));
    return juce::File (VELTRANE_GUI_ARTIFACT_DIR);
}

SnapshotOnFailure::SnapshotOnFailure (juce::Component& c, const juce::String& snapshotName)
    : component (c), name (snapshotName)
{
}

SnapshotOnFailure::~SnapshotOnFailure()
{
    // HasFailure covers both fatal and non-fatal failures recorded so far in the current test.
    if (! ::testing::Test::HasFailure())
        return;

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto testName = info != nullptr ? juce::String (info->test_suite_name()) + "." + info->name() : juce::String ("test");
    // For suite Knob, test Drag and name "editor", the file is Knob.Drag-editor.png.
    const auto file = artifactFolder().getChildFile (juce::File::createLegalFileName (testName + "-" + name + ".png"));
    if (savePng (snapshot (component), file))
        std::cerr << "snapshot kept: " << file.getFullPathName() << "\n";
}

//==============================================================================
juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    // A point outside the image gives the default colour, which isNear compares as black.
    if (! image.isValid() || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return {};
    return image.getPixelAt (x, y);
}

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // With actual red 120, expected red 128 and tolerance 8, the difference is 8, which passes.
    return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance;
}

juce::Colour averageColour (const juce::Image& image, juce::Rectangle<int> area)
{
    // Pixels outside the image are dropped, and an area with none left gives the default colour.
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return {};

    double r = 0, g = 0, b = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    const auto n = (double) area.getWidth() * area.getHeight();
    // Alpha is not averaged; the result is opaque. Four pixels with reds 0, 0, 255 and 255 give
    // 127.5, which rounds to 128.
    return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                         (juce::uint8) juce::roundToInt (b / n));
}

double fractionNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return 0.0;

    int hits = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isNear (image.getPixelAt (x, y), colour, tolerance))
                ++hits;
    // The share is taken of the clipped area only.
    return (double) hits / ((double) area.getWidth() * area.getHeight());
}

std::string describe (juce::Colour colour)
{
    // The display string includes alpha, so the result reads as 0x followed by AARRGGBB.
    return ("0x" + colour.toDisplayString (true)).toStdString();
}

} // namespace veltrane::test::gui
