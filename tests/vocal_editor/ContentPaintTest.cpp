// What the content paints in each layout, by probed pixels (never text): the background, the
// gradient bar across the top, the status dot, and the faces of the shell's widgets.
#include "EditorTestHelpers.h"

#include <cstdlib>

namespace gui = veltrane::test::gui;
using veltrane::test::OpenEditor;
using R = juce::Rectangle<int>;

namespace
{
const juce::Colour background (0xff0d0d0f);
const juce::Colour green (0xff10ea67);
const juce::Colour cyan (0xff00d4ff);
const juce::Colour gold (0xffffd700);

/** Keeps the snapshot when VELTRANE_KEEP_SNAPSHOTS is set, to look at a layout by eye. */
void keepIfAsked (const juce::Image& image, const juce::String& name)
{
    if (std::getenv ("VELTRANE_KEEP_SNAPSHOTS") != nullptr)
        gui::savePng (image, gui::artifactFolder().getChildFile (name + ".png"));
}
} // namespace

TEST (ContentPaint, EachLayoutPaintsItsFrame)
{
    struct Case
    {
        const char* name;
        bool expanded, mini;
        int width, height;
    };
    for (const auto& c : { Case { "normal", false, false, 1100, 360 }, Case { "expanded", true, false, 1100, 830 },
                           Case { "mini", false, true, 222, 337 } })
    {
        SCOPED_TRACE (c.name);
        OrbelinProcessor processor;
        OpenEditor editor (processor);
        auto& content = editor->getContent();
        content.setExpandedMode (c.expanded);
        content.setMiniMode (c.mini);
        gui::SnapshotOnFailure keep (*editor, c.name);

        const auto image = gui::snapshot (*editor);
        keepIfAsked (image, juce::String ("layout-") + c.name);
        ASSERT_EQ (image.getWidth(), c.width);
        ASSERT_EQ (image.getHeight(), c.height);

        // The bar across the top runs from green at the left to cyan at the right.
        EXPECT_TRUE (gui::isNear (gui::pixelAt (image, 1, 1), green, 12)) << gui::describe (gui::pixelAt (image, 1, 1));
        EXPECT_TRUE (gui::isNear (gui::pixelAt (image, c.width - 2, 1), cyan, 12)) << gui::describe (gui::pixelAt (image, c.width - 2, 1));

        // Below the bar, beside the header's widgets: the background.
        const auto free = c.mini ? juce::Point<int> (3, 40) : juce::Point<int> (4, 50);
        EXPECT_TRUE (gui::isNear (gui::pixelAt (image, free.x, free.y), background, 3)) << gui::describe (gui::pixelAt (image, free.x, free.y));

        // The logo is drawn: the header holds more than the background.
        const auto header = R (juce::roundToInt (content.logoBounds.getX()), juce::roundToInt (content.logoBounds.getY()),
                               juce::roundToInt (content.logoBounds.getWidth()), juce::roundToInt (content.logoBounds.getHeight()));
        EXPECT_LT (gui::fractionNear (image, header, background, 3), 0.95);

        if (! c.mini)
        {
            // The status bar's idle dot is green (status type 0 at construction is not busy).
            content.refreshFromProcessor();
            const auto bar = content.statusBar.getBounds();
            const auto dot = gui::snapshot (*editor).getPixelAt (bar.getX() + 12, bar.getCentreY());
            EXPECT_TRUE (gui::isNear (dot, green, 40)) << gui::describe (dot);
        }
    }
}

TEST (ContentPaint, AMissingLogoShowsTheTitleInItsPlace)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    content.logoImage = {};
    gui::snapshot (content);
    EXPECT_EQ (content.logoBounds, juce::Rectangle<float> (450.0f, 19.5f, 200.0f, 32.0f));
}
