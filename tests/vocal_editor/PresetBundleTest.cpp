// User presets through the built Melisorn bundle, as a host sees them: an earlier build's
// "My Vocal" loaded by the outside controller's command gives the host the values that build's
// blocks played.
#include "platform/PlatformFolders.h"
#include "tests/support/HostTestHelpers.h"

#include <filesystem>
#include <fstream>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
// "My Vocal" as the builds before the block-defaults mark wrote it (see the preset tests of the
// editor): the gate's threshold at -42 dB, the rest as the instance started, with that build's
// defaults for the seven parameters whose blocks ran another first setting.
juce::File earlierBuildsMyVocal()
{
    return juce::File (VELTRANE_PRESET_FIXTURES).getChildFile ("my-vocal-of-an-earlier-build.xml");
}
} // namespace

TEST (MelisornBundlePresets, AnEarlierBuildsMyVocalLoadedByCommandShowsTheHostWhatThatBuildPlayed)
{
    const auto presets = veltrane::platform::documentsFolder() / "Melisorn" / "Presets";
    std::filesystem::create_directories (presets);
    ASSERT_TRUE (earlierBuildsMyVocal().copyFileTo (juce::File (juce::String ((presets / "My Vocal.xml").string()))));
    const auto commands = veltrane::platform::appDataFolder() / "Kelvaro";
    std::filesystem::create_directories (commands);
    const auto commandFile = juce::File (juce::String ((commands / "QuorvaneIPC_v8.dat").string()));
    ASSERT_TRUE (commandFile.replaceWithText ("PRESET_LOAD:My Vocal\n"));

    auto plugin = loadBundle ("Melisorn");
    // A fresh instance shows today's defaults, which are the blocks' first settings.
    const char* const blockFirstSettings[] = { "gateAttack", "gateHold", "gateRelease", "compRelease",
                                               "airTargetLevel", "airMaxCompensation", "djfxPreset" };
    std::map<juce::String, juce::String> fresh;
    for (auto* id : blockFirstSettings)
        fresh[id] = plugin->getParameterText (id);
    ASSERT_EQ (fresh["gateAttack"], "5.0 ms");
    const auto freshThreshold = plugin->getParameterText ("gateThreshold");

    // The command runs once the editor shows: its line is taken (cleared to zero bytes).
    juce::String error;
    EditorWindow window (plugin->instance(), { 0, 0, 1, {} }, error);
    ASSERT_TRUE (window.isOpen()) << error;
    auto commandTaken = [&commandFile]
    {
        juce::MemoryBlock bytes;
        commandFile.loadFileAsData (bytes);
        return bytes.getSize() > 0 && static_cast<const char*> (bytes.getData())[0] == '\0';
    };
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! commandTaken() && juce::Time::getMillisecondCounterHiRes() < deadline)
        EditorWindow::runLoop (20);
    ASSERT_TRUE (commandTaken());

    EXPECT_NE (plugin->getParameterText ("gateThreshold"), freshThreshold);
    EXPECT_EQ (plugin->getParameterText ("gateThreshold"), "-42.0 dB") << "the preset loaded";
    for (auto* id : blockFirstSettings)
        EXPECT_EQ (plugin->getParameterText (id), fresh[id]) << id;
}
