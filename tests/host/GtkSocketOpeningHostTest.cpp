// The built bundles' editors opened in a host frame that answers as Ardour 7's plug-in window does
// (a GTK socket): the window is realised with its toolbar alone, the socket 1 pixel high; the
// socket gives the view's window that size as soon as it appears; the window manager answers the
// resize to the view's size only after the view's first request since it was attached. Every
// first opening, fresh or after the host's generic controls, ends with the window, the view and
// the view's own window at the editor's size, drawn whole; the view asks for no size but that one
// (and, a resizable editor, its smallest one, which lowers the window's minimum).
#include "tests/support/HostTestHelpers.h"
#include "tools/host/FramedEditor.h"

#include <gtest/gtest.h>

using veltrane::host::FramedEditor;

namespace
{
/** Ardour's plug-in window keeps its toolbar whole: never narrower than this. */
constexpr int gtkToolbarWidth = 419;

struct OpeningCase
{
    const char* name;
    juce::Point<int> size;       // the editor's size when it opens
    juce::Point<int> smallest;   // the smallest size it allows, asked for to lower the window's minimum
};

void PrintTo (const OpeningCase& openingCase, std::ostream* out)
{
    *out << openingCase.name;
}

const OpeningCase openingCases[] = {
    { "Tessarel", { 550, 360 }, { 550, 360 } },
    { "Quorvane", { 550, 360 }, { 550, 360 } },
    { "Melisorn", { 1100, 360 }, { 935, 306 } },
};

bool isHostWindow (juce::Colour c)
{
    return c.getRed() > 240 && c.getGreen() < 16 && c.getBlue() > 240;
}

/** Pixels of the host's own window (the view does not cover them), every third row and column. */
int uncoveredPixels (const juce::Image& image)
{
    int uncovered = 0;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (isHostWindow (image.getPixelAt (x, y)))
                ++uncovered;
    return uncovered;
}

void expectOpenedAtItsSize (FramedEditor& editor, const OpeningCase& openingCase)
{
    const auto size = openingCase.size;
    EXPECT_TRUE (FramedEditor::runLoopUntil ([&]
    {
        return editor.getWindowSize() == size && editor.getViewSize() == size && editor.getViewWindowSize() == size;
    }, 20.0)) << "the window is " << editor.getWindowSize().toString() << ", the view " << editor.getViewSize().toString()
              << ", the view's window " << editor.getViewWindowSize().toString() << ", expected " << size.toString();

    for (const auto& request : editor.getRequests())
        EXPECT_TRUE (request == size || request == openingCase.smallest) << "the view asked for " << request.toString();

    juce::String error;
    const auto image = editor.capture (error);
    ASSERT_TRUE (image.isValid()) << error;
    EXPECT_EQ (uncoveredPixels (image), 0) << "the view leaves part of the host's window uncovered";
}
} // namespace

class GtkSocketOpening : public ::testing::TestWithParam<OpeningCase>
{
};

TEST_P (GtkSocketOpening, EveryFirstOpeningEndsAtTheEditorsSize)
{
    const auto& openingCase = GetParam();
    juce::String error;
    auto editor = FramedEditor::open (veltrane::host::bundlePath (openingCase.name), { 40, 40 }, error,
                                      { "Ardour", FramedEditor::Answer::gtkSocket, { gtkToolbarWidth, 0 } });
    ASSERT_NE (editor, nullptr) << error;
    {
        SCOPED_TRACE ("fresh");
        expectOpenedAtItsSize (*editor, openingCase);
    }

    // Back from the host's generic controls: a new view in a new window, realised the same way.
    ASSERT_TRUE (editor->reopenView (error)) << error;
    {
        SCOPED_TRACE ("reopened");
        expectOpenedAtItsSize (*editor, openingCase);
    }
}

INSTANTIATE_TEST_SUITE_P (AllBundles, GtkSocketOpening, ::testing::ValuesIn (openingCases),
                          [] (const auto& info) { return std::string (info.param.name); });
