// The built Melisorn bundle's editor as each opening meets the host: a stereo instance never
// shows the mono warning and never has its reverb and delay switched off, whatever the order in
// which the host sets the layout and opens the window (a mono one shows it and has them off, and
// gets them back when the host makes it stereo again); and each opening asks the service once
// for the news and once for the reverb presets' list, also where the host makes an editor only
// to learn that there is one (JUCE's hosts, vsthost among them, do so before every opening).
#include "tests/support/HostTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tools/host/FramedEditor.h"
#include "tools/host/WindowPixels.h"
#include "vocal/processor/VocalStateStream.h"

#include <cstdlib>
#include <functional>

using veltrane::host::EditorWindow;
using veltrane::host::FramedEditor;
using namespace veltrane::test;

namespace
{
// The normal layout at its design size, 1100 x 360: the reverb panel lies at (12, 179), 121
// high, and draws the warning in its row from x 28 to 342, y 100 to 120. Nothing else there
// has the warning's yellow; the probe leaves out the row's right end, where the VOLUME knob's
// read-out may reach.
const juce::Point<int> designSize { 1100, 360 };
const juce::Rectangle<int> warningRow { 40, 279, 290, 20 };
const juce::Colour warningYellow { 0xffffcc00 };

int warningPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = warningRow.getY(); y < warningRow.getBottom(); ++y)
        for (int x = warningRow.getX(); x < warningRow.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs ((int) c.getRed() - (int) warningYellow.getRed()) <= 6
                && std::abs ((int) c.getGreen() - (int) warningYellow.getGreen()) <= 6
                && std::abs ((int) c.getBlue() - (int) warningYellow.getBlue()) <= 6)
                ++count;
        }
    return count;
}

/** Glyphs of the warning's 12-pixel bold text cover far more than this many pixels of its row. */
constexpr int warningShownAtLeast = 40;

void keepSnapshot (const juce::Image& image, const juce::String& name)
{
    if (! image.isValid())
        return;
    const auto file = juce::File (VELTRANE_GUI_ARTIFACT_DIR).getChildFile ("MelisornOpening-" + name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The plug-in's own bytes inside a state JUCE's host saved. */
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        throw std::runtime_error ("host state without a component state");
    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    return bytes;
}

struct Switches
{
    bool reverb = false, delay = false;
};

/** The reverb's and the delay's switches as the instance's state holds them (the reverb's is the
    flag the audio thread reads; the panel switches it without touching the host parameter). */
Switches switchesIn (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const juce::uint8*> (state.getData());
    const auto lengthAt = VocalStateStream::reverbLengthOffset;
    if (state.getSize() < VocalStateStream::fixedSize)
        throw std::runtime_error ("the state is too short");
    const auto reverbLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + lengthAt);
    if (state.getSize() < VocalStateStream::fixedSize + reverbLength)
        throw std::runtime_error ("the state is too short for its reverb state");
    return { bytes[lengthAt - 1] != 0, bytes[VocalStateStream::reverbStateOffset + reverbLength] != 0 };
}

/** A state of the plug-in (its own bytes) with the reverb and the delay switched on. */
juce::MemoryBlock stateWithReverbAndDelayOn()
{
    auto plugin = loadBundle ("Melisorn");
    plugin->setParameter ("reverbEnabled", 1.0f);
    plugin->setParameter ("delayEnabled", 1.0f);
    auto state = componentState (plugin->saveState());
    const auto on = switchesIn (state);
    if (! on.reverb || ! on.delay)
        throw std::runtime_error ("the reverb and the delay could not be switched on");
    return state;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** Reads the window as the display shows it, without asking it to paint again (a paint left
    stale is what a user would see), until `holds` is true of a read, for some 20 seconds at most;
    the last read stays in `image`. */
bool readUntil (unsigned long window, juce::Image& image, const std::function<bool (const juce::Image&)>& holds)
{
    return FramedEditor::runLoopUntil ([&]
    {
        juce::String error;
        image = veltrane::host::readWindowPixels (window, designSize.x, designSize.y, error);
        return image.isValid() && holds (image);
    }, 20.0);
}

/** The window once the editor has drawn it (the header's green end shows) and two reads a moment
    apart agree; invalid when that does not come within some 20 seconds. */
juce::Image readAsShown (unsigned long window)
{
    juce::Image image, before;
    const auto drawn = [] (const juce::Image& i) { return i.getPixelAt (1, 1).getGreen() > 0xc0 && i.getPixelAt (1, 1).getRed() < 0x40; };
    const auto settled = readUntil (window, image, [&] (const juce::Image& i)
    {
        const auto same = drawn (i) && sameImages (i, before);
        before = i.createCopy();
        return same;
    });
    return settled ? image : juce::Image();
}

/** The window shows no mono warning; and, with `switchesOn`, the reverb and the delay are on. */
void expectStereoShown (FramedEditor& editor, const juce::String& what, bool switchesOn = true)
{
    SCOPED_TRACE (what);
    ASSERT_EQ (editor.getWindowSize(), designSize);
    const auto image = readAsShown (editor.getWindowHandle());
    ASSERT_TRUE (image.isValid()) << "the editor's window was never drawn whole";
    const auto shown = warningPixels (image);
    if (shown > 0)
        keepSnapshot (image, what.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").replaceCharacter (' ', '-'));
    EXPECT_EQ (shown, 0) << "the mono warning shows on a stereo instance";
    if (! switchesOn)
        return;

    const auto switches = switchesIn (editor.getState());
    EXPECT_TRUE (switches.reverb) << "the reverb was switched off";
    EXPECT_TRUE (switches.delay) << "the delay was switched off";
}

/** The host's steps for one order of setting the layout and opening the window. */
struct Order
{
    const char* what;
    std::function<void (FramedEditor&)> beforeView, beforeAttaching, afterOpening;
};

void stereo (FramedEditor& editor)
{
    EXPECT_TRUE (editor.setLayout (2, true));
}
} // namespace

TEST (MelisornEditorOpening, AStereoInstanceNeverShowsTheMonoWarningNorSwitchesItsReverbOff)
{
    const auto state = stateWithReverbAndDelayOn();
    const Order orders[] = {
        { "layout set and activated before the view is made", stereo, {}, {} },
        { "layout set and activated between making the view and attaching it", {}, stereo, {} },
        { "layout set and activated once the window is open", {}, {}, stereo },
        { "never activated", {}, {}, {} },
        // A host that tries mono first and settles on stereo before it activates the instance.
        { "mono tried before the view is made, stereo activated once the window is open",
          [] (FramedEditor& e) { EXPECT_TRUE (e.setLayout (1, false)); }, {},
          [] (FramedEditor& e) { FramedEditor::runLoop (300); stereo (e); } },
        { "mono tried while the window is open, then stereo activated",
          stereo, {},
          [] (FramedEditor& e) { EXPECT_TRUE (e.setLayout (1, false)); FramedEditor::runLoop (300); stereo (e); } },
        { "activated again and again while the window is open",
          stereo, {},
          [] (FramedEditor& e) { for (int i = 0; i < 5; ++i) { stereo (e); FramedEditor::runLoop (70); } } },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.what);
        juce::String error;
        auto editor = FramedEditor::open (veltrane::host::bundlePath ("Melisorn"), { 40, 40 }, error, {}, state,
                                          { order.beforeView, order.beforeAttaching });
        ASSERT_NE (editor, nullptr) << error;
        if (order.afterOpening)
            order.afterOpening (*editor);
        expectStereoShown (*editor, juce::String (order.what) + ", first opening");

        // The same instance's window closed and opened again, as a host does.
        for (int again = 1; again <= 2; ++again)
        {
            ASSERT_TRUE (editor->reopenView (error)) << error;
            expectStereoShown (*editor, juce::String (order.what) + ", opened again " + juce::String (again));
        }
    }
}

TEST (MelisornEditorOpening, AMonoTrackShowsTheWarningWithTheReverbOffAndStereoTakesTheWarningAway)
{
    const auto state = stateWithReverbAndDelayOn();
    const auto warningShown = [] (const juce::Image& i) { return warningPixels (i) >= warningShownAtLeast; };
    const auto warningGone = [] (const juce::Image& i) { return warningPixels (i) == 0; };
    const auto expectShows = [] (FramedEditor& editor, const std::function<bool (const juce::Image&)>& condition,
                                 const juce::String& what)
    {
        juce::Image image;
        const auto shown = readUntil (editor.getWindowHandle(), image, condition);
        if (! shown)
            keepSnapshot (image, what);
        EXPECT_TRUE (shown) << what << " (" << warningPixels (image) << " warning pixels)";
    };

    struct Case
    {
        const char* what;
        std::function<void (FramedEditor&)> beforeView, afterOpening;
        bool switchesComeBack;   // the panel saw the track become mono and keeps what it switched off
    };
    const Case cases[] = {
        { "opened on a mono track", [] (FramedEditor& e) { EXPECT_TRUE (e.setLayout (1, true)); }, {}, false },
        { "the track made mono while the window is open", stereo,
          [] (FramedEditor& e) { FramedEditor::runLoop (200); EXPECT_TRUE (e.setLayout (1, true)); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        auto editor = FramedEditor::open (veltrane::host::bundlePath ("Melisorn"), { 40, 40 }, error, {}, state,
                                          { c.beforeView, {} });
        ASSERT_NE (editor, nullptr) << error;
        if (c.afterOpening)
            c.afterOpening (*editor);

        expectShows (*editor, warningShown, "mono");
        ASSERT_TRUE (FramedEditor::runLoopUntil ([&] { const auto s = switchesIn (editor->getState()); return ! s.reverb && ! s.delay; }, 20.0))
            << "the reverb and the delay stayed on";

        // The host makes the track stereo: the warning goes, at once and for good.
        stereo (*editor);
        expectShows (*editor, warningGone, "back-to-stereo");
        if (c.switchesComeBack)
        {
            EXPECT_TRUE (FramedEditor::runLoopUntil ([&] { const auto s = switchesIn (editor->getState()); return s.reverb && s.delay; }, 20.0))
                << "the reverb and the delay stayed off";
        }
        ASSERT_TRUE (editor->reopenView (error)) << error;
        expectStereoShown (*editor, juce::String (c.what) + ", stereo, opened again", c.switchesComeBack);
    }
}

// Where the warning was first seen: JUCE's host (vsthost show), which makes an editor and deletes
// it before each opening, the instance prepared for stereo before the window opens.
TEST (MelisornEditorOpening, ThroughJucesHostEveryOpeningOfAStereoInstanceIsFreeOfTheWarning)
{
    auto plugin = loadBundle ("Melisorn");
    ASSERT_TRUE (plugin->setParameter ("reverbEnabled", 1.0f));

    for (int opening = 1; opening <= 8; ++opening)
    {
        SCOPED_TRACE (opening);
        juce::String error;
        EditorWindow window (plugin->instance(), { 0, 0, 1, { 40, 40 } }, error, false);
        ASSERT_TRUE (window.isOpen()) << error;
        ASSERT_EQ (juce::Point<int> (window.getEditor()->getWidth(), window.getEditor()->getHeight()), designSize);
        const auto image = readAsShown (window.getWindowId());
        ASSERT_TRUE (image.isValid()) << "the editor's window was never drawn whole";
        const auto shown = warningPixels (image);
        if (shown > 0)
            keepSnapshot (image, "juce-host-" + juce::String (opening));
        EXPECT_EQ (shown, 0) << "the mono warning shows on a stereo instance";
    }
    EXPECT_TRUE (switchesIn (componentState (plugin->saveState())).reverb) << "the reverb was switched off";
}

TEST (MelisornEditorOpening, EachOpeningAsksTheServiceOnceForTheNewsAndTheReverbPresets)
{
    const std::string newsPath = "/dadazivo/plugin_download/PellarinVocal/News.ini";
    const std::string presetsPath = "/dadazivo/plugin_preset/KelvaroQuillmarReverb/preset.ini";

    struct HostKind
    {
        const char* what;
        // Opens the window for the n-th time (from 1) and keeps it open while `whileOpen` runs.
        std::function<void (int n, const std::function<void()>& whileOpen)> open;
    };

    std::unique_ptr<veltrane::host::HostedPlugin> hosted;
    std::unique_ptr<FramedEditor> framed;
    const HostKind hosts[] = {
        { "JUCE's host, which makes an editor to learn that there is one",
          [&] (int n, const std::function<void()>& whileOpen)
          {
              if (n == 1)
                  hosted = loadBundle ("Melisorn");
              juce::String error;
              EditorWindow window (hosted->instance(), { 0, 0, 1, { 40, 40 } }, error);
              ASSERT_TRUE (window.isOpen()) << error;
              whileOpen();
          } },
        { "a host that makes the view only to show it",
          [&] (int n, const std::function<void()>& whileOpen)
          {
              juce::String error;
              if (n == 1)
                  framed = FramedEditor::open (veltrane::host::bundlePath ("Melisorn"), { 40, 40 }, error);
              else
                  ASSERT_TRUE (framed->reopenView (error)) << error;
              ASSERT_NE (framed, nullptr) << error;
              whileOpen();
          } },
    };

    for (const auto& host : hosts)
    {
        SCOPED_TRACE (host.what);
        LoopbackHttpServer server;
        setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1);

        constexpr int openings = 4;
        for (int n = 1; n <= openings; ++n)
            host.open (n, [&]
            {
                EXPECT_TRUE (FramedEditor::runLoopUntil ([&] { return server.requestCount (newsPath) >= n
                                                                    && server.requestCount (presetsPath) >= n; }, 20.0))
                    << "opening " << n << " did not ask";
            });

        framed.reset();
        hosted.reset();
        setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1);
        // What reached the server by now is counted: an opening's second request would have gone
        // out with its first.
        server.stop();
        EXPECT_EQ (server.requestCount (newsPath), openings);
        EXPECT_EQ (server.requestCount (presetsPath), openings);
    }
}
