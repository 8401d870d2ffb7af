// The reference panel: its grid's hit-testing, scrolling and selection, the upload tab's drop
// rules and read-out, and a catalogue fetch that never holds up the message thread.
#include "EditorTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/editor/ReferenceTabbedPanel.h"
#include "vocal/services/CatalogueFetch.h"

#include <cstdlib>

namespace gui = veltrane::test::gui;
using melisorn::ReferencePresetEntry;
using melisorn::ReferencePresetManager;

// The catalogue is fetched once per process: each test starts as a new process would.
static veltrane::test::BeforeEachTest freshCatalogue { [] { melisorn::CatalogueClaim::resetForTests(); } };

namespace
{
ReferencePresetManager::EmbeddedLookup noEmbeddedProfiles()
{
    return [] (const juce::String&) { return juce::MemoryBlock(); };
}

std::vector<ReferencePresetEntry> namedEntries (int count)
{
    std::vector<ReferencePresetEntry> list;
    for (int i = 0; i < count; ++i)
        list.push_back ({ "Voice " + juce::String (i), "Voice " + juce::String (i) + ".vstpreset", false, false });
    return list;
}

/** Points the service base at a test server for one scope. */
struct ServiceUrlOverride
{
    explicit ServiceUrlOverride (const std::string& url)
    {
        if (const auto* old = std::getenv ("VELTRANE_SERVICE_URL"))
            previous = old;
        ::setenv ("VELTRANE_SERVICE_URL", url.c_str(), 1);
    }
    ~ServiceUrlOverride() { ::setenv ("VELTRANE_SERVICE_URL", previous.c_str(), 1); }
    std::string previous;
};
} // namespace

TEST (ReferencePanel, GridCellsAreHitTestedByRowColumnAndScroll)
{
    OrbelinProcessor processor;
    ReferencePresetManager library (noEmbeddedProfiles());
    PresetTabContent grid (processor, library);
    ASSERT_TRUE (gui::pumpUntil ([&grid] { return grid.getCompletedFetches() >= 1; }));

    grid.setSize (300, 100);   // view (4, 4, 223, 92): cells 111 x 22
    ASSERT_EQ (grid.viewBounds, juce::Rectangle<int> (4, 4, 223, 92));

    grid.entries = namedEntries (3);
    struct Case { juce::Point<int> at; int scroll; int expected; };
    const Case cases[] {
        { { 10, 10 }, 0, 0 },
        { { 120, 10 }, 0, 1 },
        { { 10, 30 }, 0, 2 },        // the third entry: left column of the second row
        { { 120, 30 }, 0, -1 },      // no fourth entry
        { { 2, 10 }, 0, -1 },        // outside the view
        { { 250, 10 }, 0, -1 },      // the refresh button's column
        { { 10, 95 }, 0, -1 },       // below the view
    };
    for (const auto& c : cases)
        EXPECT_EQ (grid.cellIndexAt (c.at), c.expected) << c.at.toString();

    // Twenty entries make ten rows (220 px) in a 92 px view: the wheel scrolls, within 0 .. 128.
    grid.entries = namedEntries (20);
    grid.scrollOffset = 0;
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &grid, &grid, juce::Time(), {}, juce::Time(), 1, false);
    grid.mouseWheelMove (event, wheel);
    EXPECT_EQ (grid.scrollOffset, 66);
    EXPECT_EQ (grid.cellIndexAt ({ 10, 10 }), 6);      // row 3 now at the top
    EXPECT_EQ (grid.cellIndexAt ({ 120, 10 }), 7);
    grid.mouseWheelMove (event, wheel);
    grid.mouseWheelMove (event, wheel);
    EXPECT_EQ (grid.scrollOffset, 128);
    EXPECT_EQ (grid.cellIndexAt ({ 10, 94 }), 18);
    wheel.deltaY = 5.0f;
    grid.mouseWheelMove (event, wheel);
    EXPECT_EQ (grid.scrollOffset, 0);

    // An empty list ignores the wheel.
    grid.entries.clear();
    wheel.deltaY = -1.0f;
    grid.mouseWheelMove (event, wheel);
    EXPECT_EQ (grid.scrollOffset, 0);
}

TEST (ReferencePanel, ClickingABuiltInProfileAppliesItToTheProcessor)
{
    OrbelinProcessor processor;
    auto& library = ReferencePresetManager::getInstance();
    ReferenceTabbedPanel panel (processor);
    panel.setSize (400, 160);
    gui::ShownWindow shown (panel);
    gui::Mouse mouse (panel);

    // The service is unreachable here, so the fetch falls back to the built-in profiles.
    ASSERT_TRUE (gui::pumpUntil ([&panel] { return panel.presetContent.getCompletedFetches() >= 1; }));
    auto& grid = panel.presetContent;
    ASSERT_EQ (grid.entries.size(), library.copyPresetList().size());
    ASSERT_EQ (grid.entries.size(), 2u);
    gui::pump (20);

    // A click in the gap outside the list selects nothing.
    mouse.click (grid, { 1.0f, 1.0f });
    EXPECT_EQ (grid.selectedIndex, -1);

    const auto secondCell = grid.cellBounds (1).getCentre().toFloat();
    mouse.click (grid, secondCell);
    EXPECT_EQ (grid.selectedIndex, 1);
    ASSERT_TRUE (gui::pumpUntil ([&processor] { return processor.referenceProfile.valid; }));
    EXPECT_TRUE (processor.referenceStats.valid);
    EXPECT_TRUE (grid.entries[1].loaded);
    EXPECT_FALSE (grid.entries[0].loaded);

    // The selected cell is shaded in the accent.
    const auto image = gui::snapshot (grid);
    const auto probe = grid.cellBounds (1).getBottomRight() - juce::Point<int> (3, 2);
    EXPECT_TRUE (gui::isNear (image.getPixelAt (probe.x, probe.y), juce::Colour (0xff252529).overlaidWith (juce::Colour (0x6600d4ff)), 8))
        << gui::describe (image.getPixelAt (probe.x, probe.y));

    // The tick copies the reference into the upload tab.
    panel.refreshFromReference();
    EXPECT_TRUE (panel.uploadContent.hasFile);
    EXPECT_TRUE (panel.uploadContent.hasLevels);
    EXPECT_FLOAT_EQ (panel.uploadContent.softDb, processor.referenceStats.p10);
    EXPECT_EQ (panel.uploadContent.fileName, processor.referenceProfile.name);

    // The tabs switch the contents.
    mouse.click (panel.uploadTab);
    EXPECT_EQ (panel.activeTab, 1);
    EXPECT_TRUE (panel.uploadContent.isVisible());
    EXPECT_FALSE (panel.presetContent.isVisible());
}

TEST (ReferencePanel, TheCatalogueArrivesFromABackgroundFetch)
{
    veltrane::test::LoopbackHttpServer server;
    veltrane::test::ScriptedResponse catalogue;
    catalogue.body = "[Presets]\nAlto Warm.vstpreset\nBaritone.vstpreset\nTenor Bright.vstpreset\n";
    catalogue.delayMs = 4000;   // the editor's construction must not wait for this
    server.route (std::string (ReferencePresetManager::servicePath) + "preset.ini", catalogue);
    ServiceUrlOverride url (server.baseUrl());

    OrbelinProcessor processor;
    ReferencePresetManager library (noEmbeddedProfiles());
    PresetTabContent grid (processor, library);

    // Constructed at once with what the library had (nothing), the fetch still under way.
    EXPECT_TRUE (grid.entries.empty());
    EXPECT_EQ (grid.getCompletedFetches(), 0);

    ASSERT_TRUE (gui::pumpUntil ([&grid] { return grid.getCompletedFetches() >= 1; }, 30000));
    ASSERT_EQ (grid.entries.size(), 3u);
    EXPECT_EQ (grid.entries[2].name, "Tenor Bright");
    EXPECT_GE (server.requestCount (std::string (ReferencePresetManager::servicePath) + "preset.ini"), 1);
}

TEST (ReferencePanel, UploadTabTakesOnlyExistingAudioFiles)
{
    UploadVocalTabContent upload;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("refupload");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());
    const auto audio = folder.getChildFile ("take.FLAC");
    ASSERT_TRUE (audio.replaceWithText ("x"));

    struct Case { juce::StringArray files; bool interested; juce::String dropped; };
    const Case cases[] {
        { { folder.getChildFile ("notes.txt").getFullPathName() }, false, {} },
        { { folder.getChildFile ("folder.wav").getFullPathName() }, true, {} },
        { { folder.getChildFile ("missing.wav").getFullPathName() }, true, {} },
        { { "", folder.getChildFile ("folder.wav").getFullPathName(), audio.getFullPathName() }, true, audio.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        juce::StringArray received;
        upload.onFileDropped = [&received] (const juce::String& path) { received.add (path); };
        EXPECT_EQ (upload.isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (",");
        upload.fileDragEnter (c.files, 0, 0);
        EXPECT_TRUE (upload.isDragOver);
        upload.filesDropped (c.files, 0, 0);
        EXPECT_FALSE (upload.isDragOver);
        EXPECT_EQ (received, c.dropped.isEmpty() ? juce::StringArray() : juce::StringArray (c.dropped));
    }
    folder.deleteRecursively();
}

TEST (ReferencePanel, TabsAndContentsAreLaidOutAndPaintedByState)
{
    OrbelinProcessor processor;
    ReferencePresetManager library (noEmbeddedProfiles());
    ReferenceTabbedPanel panel (processor, library);
    ASSERT_TRUE (gui::pumpUntil ([&panel] { return panel.presetContent.getCompletedFetches() >= 1; }));

    struct Case { int w, h; juce::Rectangle<int> presetsTab, uploadTab, content; };
    const Case cases[] {
        { 401, 160, { 0, 0, 200, 28 }, { 200, 0, 201, 28 }, { 0, 32, 401, 128 } },
        { 60, 30, { 0, 0, 30, 28 }, { 30, 0, 30, 28 }, { 0, 30, 60, 0 } },
        { 0, 0, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },   // the content's layouts give it no room
    };
    for (const auto& c : cases)
    {
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.presetsTab.getBounds(), c.presetsTab) << c.w << "x" << c.h;
        EXPECT_EQ (panel.uploadTab.getBounds(), c.uploadTab) << c.w << "x" << c.h;
        EXPECT_EQ (panel.presetContent.getBounds(), c.content) << c.w << "x" << c.h;
        EXPECT_EQ (panel.uploadContent.getBounds(), c.content) << c.w << "x" << c.h;
    }

    // The active tab carries the accent line at its top.
    panel.setSize (400, 160);
    auto image = gui::snapshot (panel);
    EXPECT_TRUE (gui::isNear (image.getPixelAt (100, 1), juce::Colour (0xff00d4ff), 4)) << gui::describe (image.getPixelAt (100, 1));
    EXPECT_FALSE (gui::isNear (image.getPixelAt (300, 1), juce::Colour (0xff00d4ff), 40));
    panel.setActiveTab (1);
    image = gui::snapshot (panel);
    EXPECT_TRUE (gui::isNear (image.getPixelAt (300, 1), juce::Colour (0xff00d4ff), 4)) << gui::describe (image.getPixelAt (300, 1));

    // The upload face: plain, dragged over (2-pixel accent border), loaded (darker face).
    auto& upload = panel.uploadContent;
    const auto face = [&upload] { return gui::snapshot (upload); };
    EXPECT_TRUE (gui::isNear (face().getPixelAt (14, 40), juce::Colour (0xff2d2d32), 4));
    upload.fileDragEnter ({ "a.wav" }, 0, 0);
    EXPECT_TRUE (gui::isNear (face().getPixelAt (14, 40), juce::Colour (0xff252529), 4));
    EXPECT_TRUE (gui::isNear (face().getPixelAt (4, 40), juce::Colour (0xff00d4ff), 40)) << gui::describe (face().getPixelAt (4, 40));
    upload.fileDragExit ({ "a.wav" });
    upload.setFileName ("ref.wav");
    EXPECT_TRUE (gui::isNear (face().getPixelAt (14, 40), juce::Colour (0xff252529), 4));
}
