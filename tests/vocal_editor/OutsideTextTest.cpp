// Texts from outside the plug-in as long as an attacker or an unlucky user makes them, shown by the
// editor: each is cut to what its place can show before it is laid out, while what it came with
// stays whole, and painting it holds the message thread tens of milliseconds, not seconds.
#include "tests/support/LongTexts.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/vocal_editor/EditorTestHelpers.h"
#include "vocal/editor/ControlPanelComponent.h"
#include "vocal/editor/OutsideText.h"
#include "vocal/panels/ReverbPanelComponent.h"

#include <gtest/gtest.h>

namespace
{
using namespace veltrane::test;

/** Paints the component (and its children) as a frame does; returns what that cost the thread,
    in ms, and fills `drawn` with the fitted texts it drew. */
double paintCost (juce::Component& component, std::vector<FittedText::Drawn>& drawn)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    FittedText::Recorder recorder;
    const auto before = threadCpuMs();
    component.paintEntireComponent (g, false);
    const auto cost = threadCpuMs() - before;
    drawn = recorder.getDrawn();
    return cost;
}

/** The fitted text drawn for `text` (as it was asked for), or nullptr. */
const FittedText::Drawn* drawnFor (const std::vector<FittedText::Drawn>& drawn, const juce::String& text)
{
    for (auto& d : drawn)
        if (d.requested == text)
            return &d;
    return nullptr;
}
} // namespace

TEST (OutsideTexts, PresetNamesTooLongForAFileShowTheirStartInTheStatusLineAtOnce)
{
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    gui::ShownWindow shown (*editor); // its ticks bring the processor's status to the status bar
    auto& status = editor->getContent().statusBar;
    std::vector<FittedText::Drawn> drawn;
    paintCost (status, drawn); // the faces and fonts found once, as for any first paint

    // Thirty command-file lines as long as a line may be: "PRESET_SAVE:" and 4,084 distinct Chinese
    // characters, each a name no file may have (12 KB of UTF-8), so that each save fails and the
    // status line says so with the name.
    for (int line = 0; line < 30; ++line)
    {
        SCOPED_TRACE (line);
        const auto name = distinctCharacters (cjkIdeographs + (juce::juce_wchar) (line * 541), 4084);
        editor->executeRemoteCommand ("PRESET_SAVE:" + name);
        const auto said = ControlPanelComponent::saveFailedText (name);
        ASSERT_EQ (processor.getStatusText(), said);
        ASSERT_TRUE (gui::pumpUntil ([&] { return status.getStatusText() == said; })) << "the status bar keeps the whole text";

        EXPECT_LT (paintCost (status, drawn), longestTextPaintMs);
        const auto shown = OutsideText::bounded (said, OutsideText::statusLine);
        const auto* text = drawnFor (drawn, shown);
        ASSERT_NE (text, nullptr) << "the status line shows the start of what was said";
        EXPECT_TRUE (said.startsWith (shown.dropLastCharacters (3)));
        EXPECT_EQ (shown.length(), (int) OutsideText::statusLine);
        EXPECT_TRUE (text->fitted.shown.endsWith ("...")) << "the line is shortened where its box ends";
    }
}

TEST (OutsideTexts, ACatalogueNameAsLongAsTheCatalogueMayHoldIsListedByItsStart)
{
    // One entry of 30,000 distinct characters no face has (120 KB of the 256 KB a catalogue may
    // hold), then an ordinary one.
    const auto name = distinctCharacters (cjkExtensionB, 30000);
    veltrane::test::LoopbackHttpServer server;
    setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1);
    veltrane::test::ScriptedResponse catalogue;
    catalogue.body = ("[Presets]\n" + name + ".xml\nRoom.xml\n").toStdString();
    server.route ("/dadazivo/plugin_preset/KelvaroQuillmarReverb/preset.ini", catalogue);

    OrbelinProcessor processor;
    ReverbPanelComponent panel (processor);
    panel.refreshReverbPresetList(); // as the editor asks when its window first opens
    const auto listed = gui::pumpUntil ([&panel] { return ! panel.areBuiltInPresetsShown(); });
    setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1);
    ASSERT_TRUE (listed);

    // The list shows the name's start; the file asked for is the whole entry.
    ASSERT_EQ (panel.presetCombo.getNumItems(), 2);
    EXPECT_TRUE (panel.presetCombo.getItemText (0) == OutsideText::bounded (name, OutsideText::name))
        << panel.presetCombo.getItemText (0).length();
    EXPECT_EQ (panel.presetCombo.getItemText (1), "Room");
    EXPECT_TRUE (panel.getPresetFileNames()[0] == name + ".xml");
}
