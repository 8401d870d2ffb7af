// The built Melisorn bundle's editor in host frames that answer its window-size requests the ways
// real hosts do: at once, not at all, part way (a window no narrower than its toolbar), or later
// with the size asked for or another one. Whatever the window ends up as, the view has that size
// and the layout is drawn whole, as large as fits, centred; a refused size is asked for again, a
// host that keeps answering the same way is not asked for ever; leaving the mini layout asks for
// the window the editor had before; a project's state loaded after the view was made and before it
// was attached opens the view in the state's layout. Read from the display server (the view's pixels), switched
// through the remote command file as an outside controller would.
#include "platform/PlatformFolders.h"
#include "tools/host/FramedEditor.h"
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

using veltrane::host::FramedEditor;

namespace
{
constexpr juce::Point<int> normalSize { 1100, 360 }, expandedSize { 1100, 830 }, miniSize { 222, 337 };

/** Pumps the message loop until `condition` holds, for at most `seconds`. */
bool waitUntil (const std::function<bool()>& condition, double seconds = 15.0)
{
    return FramedEditor::runLoopUntil (condition, seconds);
}

void sendCommand (const char* line)
{
    const auto folder = veltrane::platform::appDataFolder() / "Kelvaro";
    std::filesystem::create_directories (folder);
    std::ofstream file (folder / "QuorvaneIPC_v8.dat", std::ios::app | std::ios::binary);
    file << line << '\n';
}

int countRequests (const FramedEditor& editor, juce::Point<int> size)
{
    const auto& requests = editor.getRequests();
    return (int) std::count (requests.begin(), requests.end(), size);
}

/** Where a layout of `design` size lies when it is fitted into `window` and centred. */
juce::Rectangle<int> fittedContent (juce::Point<int> window, juce::Point<int> design)
{
    const auto scale = std::min ((double) window.x / design.x, (double) window.y / design.y);
    const auto w = design.x * scale, h = design.y * scale;
    return juce::Rectangle<double> (std::floor ((window.x - w) / 2.0), std::floor ((window.y - h) / 2.0), w, h).toNearestInt();
}

bool isMargin (juce::Colour c)
{
    // The editor's bands beside the content are black; the content's own background is not.
    return c.getRed() <= 3 && c.getGreen() <= 3 && c.getBlue() <= 3;
}

bool isHostWindow (juce::Colour c)
{
    return c.getRed() > 240 && c.getGreen() < 16 && c.getBlue() > 240;
}

struct Measured
{
    juce::Rectangle<int> content;
    int uncovered = 0;   // pixels of the host's own window: the view does not cover them
};

/** The drawn content's extent along the window's middle row and middle column, and how much of
    the host's window shows. */
Measured measure (const juce::Image& image)
{
    Measured m;
    const int w = image.getWidth(), h = image.getHeight();
    int left = 0, right = w - 1, top = 0, bottom = h - 1;
    while (left < w && isMargin (image.getPixelAt (left, h / 2))) ++left;
    while (right > left && isMargin (image.getPixelAt (right, h / 2))) --right;
    while (top < h && isMargin (image.getPixelAt (w / 2, top))) ++top;
    while (bottom > top && isMargin (image.getPixelAt (w / 2, bottom))) --bottom;
    m.content = juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3)
            if (isHostWindow (image.getPixelAt (x, y)))
                ++m.uncovered;
    return m;
}

bool near (juce::Rectangle<int> a, juce::Rectangle<int> b, int tolerance)
{
    return std::abs (a.getX() - b.getX()) <= tolerance && std::abs (a.getY() - b.getY()) <= tolerance
        && std::abs (a.getRight() - b.getRight()) <= tolerance && std::abs (a.getBottom() - b.getBottom()) <= tolerance;
}

bool nearColour (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

void keepSnapshot (const juce::Image& image, const juce::String& name)
{
    if (! image.isValid())
        return;
    const auto file = juce::File (VELTRANE_GUI_ARTIFACT_DIR).getChildFile ("MelisornHostFrames-" + name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Reads the window until the layout of `design` size shows fitted into it (the plug-in paints
    on its own time), then checks what it shows. */
void expectLayoutFitted (FramedEditor& editor, juce::Point<int> design, const juce::String& what)
{
    SCOPED_TRACE (what);
    const auto window = editor.getWindowSize();
    const auto expected = fittedContent (window, design);

    // The view takes the size the window really has.
    EXPECT_EQ (editor.getViewSize(), window) << "view " << editor.getViewSize().toString() << ", window " << window.toString();

    juce::Image image;
    Measured measured;
    const auto shown = waitUntil ([&]
    {
        juce::String error;
        image = editor.capture (error);
        if (! image.isValid())
            return false;
        measured = measure (image);
        return near (measured.content, expected, 2);
    });
    if (! shown)
        keepSnapshot (image, what.replaceCharacters (" ,", "--"));
    ASSERT_TRUE (image.isValid());

    EXPECT_TRUE (near (measured.content, expected, 2)) << "drawn at " << measured.content.toString() << ", expected "
                                                      << expected.toString() << " in a window of " << window.toString();
    // Whole and centred: inside the window, as much room on one side as on the other.
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, window.x, window.y).contains (measured.content));
    EXPECT_LE (std::abs (measured.content.getX() - (window.x - measured.content.getRight())), 2);
    EXPECT_LE (std::abs (measured.content.getY() - (window.y - measured.content.getBottom())), 2);
    EXPECT_EQ (measured.uncovered, 0) << "the view leaves part of the host's window uncovered";

    // The header's gradient bar runs along the content's top edge, green to cyan: the top of the
    // layout is in the window, not cut off.
    const auto barY = measured.content.getY() + 1;
    EXPECT_TRUE (nearColour (image.getPixelAt (measured.content.getX() + 2, barY), juce::Colour (0xff10ea67), 40));
    EXPECT_TRUE (nearColour (image.getPixelAt (measured.content.getRight() - 3, barY), juce::Colour (0xff00d4ff), 40));
}

struct HostCase
{
    const char* host;
    FramedEditor::Answer answer;
    juce::Point<int> minimum;       // for a host that gives part of the size
    juce::Point<int> lateAnswer;    // for a host that answers later
    juce::Point<int> window;        // the window the mini layout ends up in
    bool asksAgain;                 // the size did not suit the mini layout: the editor asks again
};
} // namespace

TEST (MelisornEditorInHostFrames, TheMiniLayoutFitsWhateverWindowTheHostGivesAndLeavingItRestoresTheWindow)
{
    using Answer = FramedEditor::Answer;
    const HostCase cases[] = {
        { "accepts", Answer::accept, {}, {}, miniSize, false },
        { "refuses", Answer::refuse, {}, {}, normalSize, true },
        { "keeps a toolbar's width", Answer::partWay, { 392, 0 }, {}, { 392, 337 }, true },
        { "answers later with the size asked for", Answer::later, {}, miniSize, miniSize, false },
        { "answers later with another size", Answer::later, {}, { 300, 400 }, { 300, 400 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("a host that ") + c.host);
        juce::String error;
        auto editor = FramedEditor::open (veltrane::host::bundlePath ("Melisorn"), { 40, 40 }, error);
        ASSERT_NE (editor, nullptr) << error;
        ASSERT_EQ (editor->getWindowSize(), normalSize) << editor->getWindowSize().toString();
        expectLayoutFitted (*editor, normalSize, juce::String (c.host) + ", normal layout");

        editor->setAnswer (c.answer, c.minimum);
        const auto requestsBefore = editor->getRequests().size();
        sendCommand ("MINI_MODE_ON");
        ASSERT_TRUE (waitUntil ([&] { return countRequests (*editor, miniSize) >= 1; })) << "the editor never asked for the mini window";

        if (c.answer == Answer::later)
        {
            // Until the host answers, the window keeps its size and the mini layout fits it.
            EXPECT_EQ (editor->getWindowSize(), normalSize) << editor->getWindowSize().toString();
            expectLayoutFitted (*editor, miniSize, juce::String (c.host) + ", before the answer");
            editor->answerLater (c.lateAnswer);
        }

        EXPECT_EQ (editor->getWindowSize(), c.window) << editor->getWindowSize().toString();
        expectLayoutFitted (*editor, miniSize, juce::String (c.host) + ", mini layout");

        if (c.asksAgain)
        {
            // Asked again a little later; a host that answers the same way is not asked for ever.
            EXPECT_TRUE (waitUntil ([&] { return countRequests (*editor, miniSize) >= 2; })) << "the editor did not ask again";
            EXPECT_EQ (editor->getWindowSize(), c.window) << editor->getWindowSize().toString();
            expectLayoutFitted (*editor, miniSize, juce::String (c.host) + ", after asking again");
        }
        EXPECT_LE (countRequests (*editor, miniSize), c.asksAgain ? 3 : 1);
        // Only the mini size was asked for: no size of the old limits squeezed in before it.
        const auto& requests = editor->getRequests();
        EXPECT_TRUE (std::all_of (requests.begin() + (std::ptrdiff_t) requestsBefore, requests.end(),
                                  [] (juce::Point<int> size) { return size == miniSize; }));

        // Leaving the mini layout asks for the window the editor had before (a window that never
        // changed needs no request).
        editor->setAnswer (Answer::accept);
        sendCommand ("MINI_MODE_OFF");
        EXPECT_TRUE (waitUntil ([&] { return editor->getWindowSize() == normalSize; })) << "the window is " << editor->getWindowSize().toString();
        expectLayoutFitted (*editor, normalSize, juce::String (c.host) + ", back to the normal layout");
    }
}

namespace
{
/** Ardour's plug-in window keeps its toolbar whole: never narrower than this. */
constexpr int gtkToolbarWidth = 392;

struct LayoutStep
{
    const char* what;
    std::function<void (FramedEditor&)> act;
    juce::Point<int> window;     // the window it ends with
    juce::Point<int> design;     // the layout shown in it
    juce::Point<int> smallest;   // the layout's own smallest window
};

LayoutStep expand (juce::Point<int> window = expandedSize)
{
    // The expand button in the header's left corner, at the normal layout's scale of 1.
    return { "expand", [] (FramedEditor& e) { e.click ({ 40, 28 }); }, window, expandedSize, { 935, 705 } };
}

LayoutStep collapse (juce::Point<int> window = normalSize)
{
    return { "collapse", [] (FramedEditor& e) { e.click ({ 40, 28 }); }, window, normalSize, { 935, 306 } };
}

LayoutStep enterMini()
{
    return { "enter mini", [] (FramedEditor&) { sendCommand ("MINI_MODE_ON"); }, { gtkToolbarWidth, miniSize.y }, miniSize, { 188, 286 } };
}

LayoutStep leaveMini (juce::Point<int> window = normalSize)
{
    return { "leave mini", [] (FramedEditor&) { sendCommand ("MINI_MODE_OFF"); }, window, normalSize, { 935, 306 } };
}
} // namespace

// Ardour 7's plug-in window embeds the view in a GTK socket, which keeps the window no smaller
// than the view was when it was attached and lowers that only for a request made while the view
// says it cannot be resized; its toolbar keeps the window 392 pixels wide. However the editor was
// opened (fresh; its view closed and opened again while expanded, as coming back from the host's
// generic controls or reopening a session does; the same while mini), every layout switch ends
// with the window at that layout's size (the mini one as narrow as the toolbar allows), and the
// user can drag the window smaller within a layout's limits.
TEST (MelisornEditorInHostFrames, InAGtkSocketEveryLayoutSwitchEndsAtThatLayoutsSize)
{
    struct Opening
    {
        const char* name;
        std::vector<LayoutStep> before;   // then the view is closed and opened again
        juce::Point<int> opensAt;
        juce::Point<int> opensWith;       // the layout's design size
        std::vector<LayoutStep> steps;
    };
    const Opening openings[] = {
        { "fresh", {}, normalSize, normalSize,
          { expand(), { "drag smaller", [] (FramedEditor& e) { e.dragWindowTo ({ 980, 740 }); }, { 980, 740 }, expandedSize, { 935, 705 } },
            collapse ({ 980, 320 }), enterMini(), leaveMini ({ 980, 320 }) } },
        { "reopened expanded", { expand() }, expandedSize, expandedSize,
          { collapse(), enterMini(), leaveMini(), expand() } },
        { "reopened mini", { enterMini() }, { gtkToolbarWidth, miniSize.y }, miniSize,
          { leaveMini(), expand(), collapse(), enterMini() } },
    };

    for (const auto& opening : openings)
    {
        SCOPED_TRACE (opening.name);
        juce::String error;
        auto editor = FramedEditor::open (veltrane::host::bundlePath ("Melisorn"), { 40, 40 }, error,
                                          { "Ardour", FramedEditor::Answer::gtkSocket, { gtkToolbarWidth, 0 } });
        ASSERT_NE (editor, nullptr) << error;

        auto run = [&] (const LayoutStep& step)
        {
            SCOPED_TRACE (step.what);
            step.act (*editor);
            EXPECT_TRUE (waitUntil ([&] { return editor->getWindowSize() == step.window && editor->getViewSize() == step.window; }))
                << "the window is " << editor->getWindowSize().toString() << ", the view " << editor->getViewSize().toString()
                << ", expected " << step.window.toString();
        };

        if (! opening.before.empty())
        {
            // The user clicks an editor that shows: the window manager answers this window late,
            // and until then the window is the toolbar alone, with nothing of the editor to click.
            ASSERT_TRUE (waitUntil ([&] { return editor->getWindowSize() == normalSize && editor->getViewWindowSize() == normalSize; }))
                << "the window is " << editor->getWindowSize().toString() << ", the view's window "
                << editor->getViewWindowSize().toString();
            expectLayoutFitted (*editor, normalSize, juce::String (opening.name) + ", first opened");

            for (const auto& step : opening.before)
                run (step);
            ASSERT_TRUE (editor->reopenView (error)) << error;
        }

        EXPECT_TRUE (waitUntil ([&] { return editor->getWindowSize() == opening.opensAt && editor->getViewSize() == opening.opensAt; }))
            << "the window is " << editor->getWindowSize().toString() << ", the view " << editor->getViewSize().toString();
        expectLayoutFitted (*editor, opening.opensWith, juce::String (opening.name) + ", opened");

        for (const auto& step : opening.steps)
        {
            run (step);
            // The user can drag the window down to the layout's own smallest size (the toolbar's
            // width permitting).
            const auto minimum = editor->getWindowMinimum();
            EXPECT_LE (minimum.x, juce::jmax (gtkToolbarWidth, step.smallest.x)) << step.what;
            EXPECT_LE (minimum.y, step.smallest.y) << step.what;
        }
        expectLayoutFitted (*editor, opening.steps.back().design, juce::String (opening.name) + ", last step");
    }
}

// A host may make the view with the instance and load a project's state into it later, before the
// view is first on screen: the view opens in the layout and at the size the state was saved with.
TEST (MelisornEditorInHostFrames, AStateLoadedBeforeTheViewIsAttachedOpensItInTheStatesLayout)
{
    const auto bundle = veltrane::host::bundlePath ("Melisorn");
    struct LayoutCase
    {
        const char* layout;
        std::function<void (FramedEditor&)> enter;
        juce::Point<int> size;
    };
    const LayoutCase cases[] = {
        { "mini", [] (FramedEditor&) { sendCommand ("MINI_MODE_ON"); }, miniSize },
        // The expand button at the header's left end, in a window at the design size.
        { "expanded", [] (FramedEditor& editor) { editor.click ({ 40, 27 }); }, expandedSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);
        juce::MemoryBlock saved;
        {
            juce::String error;
            auto editor = FramedEditor::open (bundle, { 40, 40 }, error);
            ASSERT_NE (editor, nullptr) << error;
            ASSERT_EQ (editor->getWindowSize(), normalSize) << editor->getWindowSize().toString();
            c.enter (*editor);
            ASSERT_TRUE (waitUntil ([&] { return editor->getWindowSize() == c.size; })) << "the window is " << editor->getWindowSize().toString();
            saved = editor->getState();
        }
        ASSERT_FALSE (saved.isEmpty());

        juce::String error;
        auto reopened = FramedEditor::open (bundle, { 40, 40 }, error, {}, saved);
        ASSERT_NE (reopened, nullptr) << error;
        EXPECT_TRUE (waitUntil ([&] { return reopened->getWindowSize() == c.size; })) << "the window is " << reopened->getWindowSize().toString();
        expectLayoutFitted (*reopened, c.size, juce::String (c.layout) + " state loaded before the view was attached");
    }
}
