// The announcement overlay: it covers the editor's content until closed, a show-once close is
// remembered (also for an id holding a comma), its link button hands nothing but a plain web
// address to the browser, as one argument and never through a shell, and an announcement as large
// as the service may send is shown cut to what the card shows, at once.
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LongTexts.h"
#include "tests/vocal_editor/EditorTestHelpers.h"
#include "tests/vocal_services/ServiceTestSupport.h"
#include "vocal/editor/OutsideText.h"
#include "vocal/services/ui/NewsAnnouncementOverlay.h"

#include <thread>

namespace gui = veltrane::test::gui;
using melisorn::test::answer;
using melisorn::test::LocalService;

namespace
{
const std::string newsPath = "/dadazivo/plugin_download/PellarinVocal/News.ini";

std::string newsFile (bool showOnce, const std::string& id)
{
    return "[News]\nenabled = 1\nid = " + id + "\ntitle = Spring release\nmessage = New presets\\nare here\n"
           + "button_text = Read more\nbutton_url = https://veltrane.example/news\nshow_once = "
           + (showOnce ? "1" : "0") + "\n";
}

bool isOverlayOrInside (const juce::Component* hit, const juce::Component& overlay)
{
    return hit == &overlay || overlay.isParentOf (hit);
}
} // namespace

TEST (NewsOverlay, CoversTheContentUntilClosedAndRemembersAShowOnceClose)
{
    struct Case
    {
        const char* what;
        bool showOnce;
        std::string id;
        bool showsAgain;
    };
    const Case cases[] = {
        { "show once", true, "launch-2026", false },
        { "show once, id with a comma", true, "spring,sale", false },
        { "every time", false, "tips", true },
        { "show once without an id", true, "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LocalService service;
        service.server.route (newsPath, answer (200, newsFile (c.showOnce, c.id)));

        OrbelinProcessor processor;
        veltrane::test::OpenEditor editor (processor);
        auto& content = editor->getContent();
        ASSERT_NE (content.newsOverlay, nullptr);
        auto& overlay = *content.newsOverlay;
        gui::ShownWindow shown (*editor);
        gui::SnapshotOnFailure guard (*editor, "news");

        ASSERT_TRUE (gui::pumpUntil ([&] { return overlay.isVisible(); }));
        EXPECT_EQ (overlay.getBounds(), content.getLocalBounds());
        EXPECT_EQ (overlay.item.title, "Spring release");
        EXPECT_TRUE (overlay.actionButton.isVisible());

        // Nothing beneath takes a click while it shows: panels, buttons and the dimmed margin.
        for (auto* beneath : std::initializer_list<juce::Component*> { &content.reverbPanel, &content.expandButton, &content.tutorialButton })
            EXPECT_TRUE (isOverlayOrInside (content.getComponentAt (beneath->getBounds().getCentre()), overlay));
        EXPECT_TRUE (isOverlayOrInside (content.getComponentAt (2, 2), overlay));

        const auto image = gui::snapshot (content);
        const auto card = melisorn::NewsAnnouncementOverlay::cardBounds (content.getWidth(), content.getHeight());
        EXPECT_TRUE (gui::isNear (gui::pixelAt (image, 3, content.getHeight() - 3), juce::Colour (0xff1a1a20), 24))
            << gui::describe (gui::pixelAt (image, 3, content.getHeight() - 3));
        EXPECT_TRUE (gui::isNear (gui::pixelAt (image, card.getX() + 10, card.getCentreY()), juce::Colour (0xff1f1f26), 8));

        gui::Mouse mouse (*editor);
        mouse.click (overlay.closeButton);
        EXPECT_FALSE (overlay.isVisible());
        EXPECT_EQ (melisorn::isNewsDismissed (c.id), ! c.showsAgain);

        // The same announcement checked again by this content.
        veltrane::platform::CancellationSource source;
        std::thread check ([&] { content.checkNews (source); });
        check.join();
        gui::pump (100);   // delivers what the check posted before it ended
        EXPECT_EQ (overlay.isVisible(), c.showsAgain);
    }

    // The store on disk holds the show-once ids, the comma escaped so it splits back whole.
    melisorn::getNewsStore().saveIfNeeded();
    const auto stored = melisorn::getNewsStore().getFile().loadFileAsString();
    EXPECT_TRUE (stored.contains ("launch-2026"));
    EXPECT_FALSE (stored.contains ("tips"));
}

TEST (NewsOverlay, TheLinkOpensOnlyAPlainWebAddressAsOneArgument)
{
    std::vector<juce::StringArray> launched;
    melisorn::setNewsLauncherForTesting ([&launched] (const juce::StringArray& arguments)
    {
        launched.push_back (arguments);
        return true;
    });

    struct Case
    {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        { "https://veltrane.example/news?id=7", true },
        { "http://veltrane.example:8080/a#b", true },
        { "https://veltrane.example/$(id)", true },   // handed over verbatim: no shell reads it
        { "$(touch /tmp/news-pwned)", false },
        { "`touch /tmp/news-pwned`", false },
        { "https://veltrane.example/\"; touch /tmp/news-pwned; \"", false },
        { "'https://veltrane.example/'", false },
        { "file:///etc/passwd", false },
        { "/usr/bin/xterm", false },
        { "javascript:alert(1)", false },
        { "https://user@veltrane.example/", false },
        { "https://veltrane.example/a\nb", false },
    };

    melisorn::NewsAnnouncementOverlay overlay;
    overlay.setBounds (0, 0, 800, 400);
    overlay.setVisible (true);
    gui::ShownWindow shown (overlay);
    gui::Mouse mouse (overlay);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        melisorn::NewsItem item;
        item.enabled = true;
        item.title = "Link";
        item.buttonText = "Open";
        item.buttonUrl = juce::String::fromUTF8 (c.url);
        overlay.showNews (item);
        ASSERT_TRUE (overlay.actionButton.isVisible());

        launched.clear();
        mouse.advance (1000);
        mouse.click (overlay.actionButton);

        EXPECT_TRUE (overlay.isVisible());   // the link leaves the announcement open
        if (c.opens)
        {
            ASSERT_EQ (launched.size(), 1u);
            EXPECT_EQ (launched[0], juce::StringArray (juce::String ("xdg-open"), item.buttonUrl));
        }
        else
        {
            EXPECT_TRUE (launched.empty());
        }
    }
    EXPECT_FALSE (juce::File ("/tmp/news-pwned").exists());
    melisorn::setNewsLauncherForTesting ({});
}

TEST (NewsOverlay, CardAndButtonsFollowTheOverlaySize)
{
    melisorn::NewsAnnouncementOverlay overlay;
    melisorn::NewsItem item;
    item.enabled = true;
    item.title = "T";
    item.buttonText = "Go";

    struct Case
    {
        int w, h;
        bool withLink;
        juce::Rectangle<int> card, action, close;
    };
    const Case cases[] = {
        // Wide card, link and close side by side in a 440 row.
        { 1100, 360, true, { 260, 18, 580, 324 }, { 330, 301, 215, 29 }, { 555, 301, 215, 29 } },
        // No link: the close button alone, centred, 180 wide.
        { 1100, 360, false, { 260, 18, 580, 324 }, {}, { 460, 301, 180, 29 } },
        // A narrow card stacks the link above the close button.
        { 300, 300, true, { 15, 15, 270, 270 }, { 25, 214, 250, 26 }, { 25, 249, 250, 26 } },
        // A tiny overlay keeps the minimum card, off its top left corner.
        { 100, 80, false, { -10, -10, 120, 100 }, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        item.buttonUrl = c.withLink ? "https://veltrane.example/" : "";
        overlay.showNews (item);
        overlay.setBounds (0, 0, c.w, c.h);
        overlay.resized();
        EXPECT_EQ (melisorn::NewsAnnouncementOverlay::cardBounds (c.w, c.h), c.card);
        EXPECT_EQ (overlay.actionButton.isVisible(), c.withLink);
        if (c.withLink)
            EXPECT_EQ (overlay.actionButton.getBounds(), c.action);
        if (! c.close.isEmpty())
            EXPECT_EQ (overlay.closeButton.getBounds(), c.close);
    }
}

TEST (NewsOverlay, AnAnnouncementAsLargeAsTheServiceMaySendShowsItsStartAtOnce)
{
    using veltrane::test::cjkExtensionB;
    using veltrane::test::distinctCharacters;

    // A news file near the 64 KB the check reads: 15,000 distinct characters no face has in the
    // message, and long title and caption.
    const auto item = [] (juce::juce_wchar from)
    {
        melisorn::NewsItem news;
        news.title = distinctCharacters (from, 300);
        news.message = distinctCharacters (from + 300, 15000);
        news.buttonText = distinctCharacters (from + 15300, 300);
        return news;
    };
    const auto sent = item (cjkExtensionB);
    LocalService service;
    service.server.route (newsPath, answer (200, "[News]\nenabled = 1\nid = long\ntitle = " + sent.title.toStdString() + "\nmessage = "
                                                     + sent.message.toStdString() + "\nbutton_text = " + sent.buttonText.toStdString()
                                                     + "\nbutton_url = https://veltrane.example/news\nshow_once = 0\n"));

    OrbelinProcessor processor;
    veltrane::test::OpenEditor editor (processor);
    auto& overlay = *editor->getContent().newsOverlay;
    gui::ShownWindow shown (*editor);
    ASSERT_TRUE (gui::pumpUntil ([&] { return overlay.isVisible(); }));

    // The item is kept as it came; the card shows each text's start. (Compared whole, reported by
    // length: a failure should not print 15,000 characters.)
    const auto& icon = overlay.item.icon;
    EXPECT_TRUE (overlay.item.message == sent.message) << overlay.item.message.length();
    EXPECT_TRUE (overlay.item.title == sent.title) << overlay.item.title.length();
    EXPECT_TRUE (overlay.titleLabel.getText() == icon + "  " + OutsideText::bounded (sent.title, OutsideText::title))
        << overlay.titleLabel.getText().length();
    ASSERT_NE (overlay.messageEditor, nullptr);
    EXPECT_TRUE (overlay.messageEditor->getText() == OutsideText::bounded (sent.message, OutsideText::page))
        << overlay.messageEditor->getText().length();
    EXPECT_TRUE (overlay.actionButton.getButtonText() == OutsideText::bounded (sent.buttonText, OutsideText::title))
        << overlay.actionButton.getButtonText().length();

    // Another such announcement, every character new to the faces: filling the card and painting it
    // costs the message thread tens of milliseconds.
    auto next = item (cjkExtensionB + 16000);
    next.buttonUrl = "https://veltrane.example/news";
    juce::Image image (juce::Image::ARGB, overlay.getWidth(), overlay.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto before = veltrane::test::threadCpuMs();
    overlay.showNews (next);
    overlay.paintEntireComponent (g, false);
    EXPECT_LT (veltrane::test::threadCpuMs() - before, veltrane::test::longestTextPaintMs);
}
