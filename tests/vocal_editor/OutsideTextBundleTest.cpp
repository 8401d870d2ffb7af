// Command-file lines as long as a line may be, through the built Melisorn bundle as a host shows
// its editor: thirty "PRESET_SAVE:" lines, each a name of 4,084 distinct Chinese characters (12 KB
// of UTF-8, no file may have it, so every save fails and the status line repeats the name), cost
// the plug-in no more than thirty such names of Latin letters, and the line after them runs.
// Painting each such status line used to hold the plug-in's message thread for seconds.
#include "platform/PlatformFolders.h"
#include "tests/support/HostTestHelpers.h"
#include "tests/support/LongTexts.h"

#include <ctime>
#include <filesystem>
#include <functional>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
/** The CPU time this process has used so far, in ms: what its threads ran, not what they waited.
    With no audio running, the plug-in's message thread does nearly all of it once the bundle is
    loaded. */
double processCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** Loads Melisorn, leaves thirty "PRESET_SAVE:" lines (names made by `name` from the line's number)
    and then a line the host can see in the command file, and opens the editor. Returns what the
    process spent from the editor's opening until that last line ran, in ms; -1 when it never ran. */
double costOfThirtySaves (const std::function<juce::String (int line)>& name)
{
    const auto folder = veltrane::platform::appDataFolder() / "Kelvaro";
    std::filesystem::create_directories (folder);
    const auto file = juce::File (juce::String ((folder / "QuorvaneIPC_v8.dat").string()));
    juce::String lines;
    for (int line = 0; line < 30; ++line)
        lines << "PRESET_SAVE:" << name (line) << "\n";
    lines << "MODULATOR_ON\n";
    EXPECT_TRUE (file.replaceWithText (lines));

    auto plugin = loadBundle ("Melisorn");
    EXPECT_EQ (plugin->getParameter ("modulatorEnabled"), 0.0f);
    const auto before = processCpuMs();

    juce::String error;
    EditorWindow window (plugin->instance(), { 0, 0, 1, {} }, error);
    EXPECT_TRUE (window.isOpen()) << error;
    // Far longer than the lines take even on a loaded machine; they took about 90 s before.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (plugin->getParameter ("modulatorEnabled") != 1.0f && juce::Time::getMillisecondCounterHiRes() < deadline)
        EditorWindow::runLoop (20);
    if (plugin->getParameter ("modulatorEnabled") != 1.0f)
        return -1.0;
    return processCpuMs() - before;
}
} // namespace

TEST (MelisornBundleOutsideText, ThirtyCommandLinesOfLongChineseNamesCostWhatLatinNamesCost)
{
    // 4,084 characters each: a command-file line holds 4,096.
    const auto latin = costOfThirtySaves ([] (int line)
    {
        return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) ('a' + line % 26)), 4084);
    });
    const auto chinese = costOfThirtySaves ([] (int line)
    {
        return distinctCharacters (cjkIdeographs + (juce::juce_wchar) (line * 541), 4084);
    });
    ASSERT_GT (latin, 0.0) << "the Latin lines and the line after them ran";
    ASSERT_GT (chinese, 0.0) << "the Chinese lines and the line after them ran";

    // Both include opening the editor and showing it; the ratio leaves out what load adds to both.
    EXPECT_LT (chinese, 3.0 * latin + 250.0) << chinese << " ms against " << latin << " ms";
}
