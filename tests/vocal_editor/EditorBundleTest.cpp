// The built Melisorn bundle's editor through our VST3 host, as a host shows it: it opens at its
// design size, draws its frame, and opens, resizes and closes repeatedly while audio runs on
// another thread without the audio thread ever waiting for it; its level meters rest when the
// host switches the plug-in off or deactivates it; random bytes in its remote command file do no
// harm.
#include "platform/PlatformFolders.h"
#include "tests/support/HostTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tools/host/EditorSnapshot.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}
} // namespace

TEST (MelisornBundleEditor, ASnapshotOfTheDefaultEditorIsTheDesignSizeAndDrawn)
{
    auto plugin = loadBundle ("Melisorn");
    ASSERT_TRUE (plugin->instance().hasEditor());

    juce::String error;
    const auto image = snapshotEditor (plugin->instance(), { 0, 0, 3, {} }, error);
    ASSERT_TRUE (image.isValid()) << error;
    EXPECT_EQ (image.getWidth(), 1100);
    EXPECT_EQ (image.getHeight(), 360);
    struct KeepOnFailure
    {
        const juce::Image& image;
        ~KeepOnFailure()
        {
            if (! ::testing::Test::HasFailure())
                return;
            const auto file = juce::File (VELTRANE_GUI_ARTIFACT_DIR).getChildFile ("MelisornBundleEditor-snapshot.png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    } keep { image };

    // The gradient bar and the dark background: the plug-in drew into its window.
    EXPECT_TRUE (near (image.getPixelAt (1, 1), juce::Colour (0xff10ea67), 12));
    EXPECT_TRUE (near (image.getPixelAt (1098, 1), juce::Colour (0xff00d4ff), 12));
    EXPECT_TRUE (near (image.getPixelAt (4, 50), juce::Colour (0xff0d0d0f), 3));

    // And more than a background: a good share of the pixels differ from it.
    int differing = 0;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            if (! near (image.getPixelAt (x, y), juce::Colour (0xff0d0d0f), 6))
                ++differing;
    EXPECT_GT (differing, (image.getWidth() / 4) * (image.getHeight() / 4) / 5);
}

TEST (MelisornBundleEditor, OpensResizesAndClosesWhileAudioRuns)
{
    auto plugin = loadBundle ("Melisorn", 48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::Random random (3);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);
            plugin->processBlock (buffer);
            ++blocks;
        }
    });

    const int widths[] = { 935, 1650, 1100, 1320, 1000 };
    for (int round = 0; round < 5; ++round)
    {
        const auto before = blocks.load();
        juce::String error;
        // Below the area the other snapshot test reads, in case both run at once.
        const auto image = snapshotEditor (plugin->instance(), { widths[round], 0, 1, { 0, 540 } }, error);
        EXPECT_TRUE (image.isValid()) << "round " << round << ": " << error;
        EXPECT_GT (blocks.load(), before) << "the audio thread stood still while the editor was open (round " << round << ")";
    }

    stop = true;
    audio.join();
}

// However a host stops the plug-in, the input and output meters come to rest. Ardour's
// "deactivate" sets the plug-in's host bypass and goes on sending blocks (of the track's audio); a
// host that deactivates the processor calls setProcessing (false) and setActive (false), as JUCE's
// releaseResources does here on the audio thread, and then no process at all. Read from the window
// as the user sees it while the audio runs on a thread of its own.
TEST (MelisornBundleEditor, TheLevelMetersRestWhenTheHostSwitchesThePlugInOffOrDeactivatesIt)
{
    // Near the bottom of the input meter's bar (beside the record button) and of the output
    // meter's (at the reverb panel's right edge), at the normal layout's design size, clear of
    // their scale lines.
    const juce::Point<int> probes[] = { { 26, 165 }, { 1076, 290 } };
    const juce::Colour rest (0xff0d0d0f);

    enum class Stop { hostBypass, deactivation };
    for (const auto stop : { Stop::hostBypass, Stop::deactivation })
    {
        SCOPED_TRACE (stop == Stop::hostBypass ? "the host's bypass, blocks going on" : "deactivated, no blocks");
        auto plugin = loadBundle ("Melisorn", 48000.0, 256);

        NoiseOnAnAudioThread audio (*plugin, 256, 5);
        juce::String error;
        EditorWindow window (plugin->instance(), { 0, 0, 1, {} }, error);
        ASSERT_TRUE (window.isOpen()) << error;

        juce::Image image;
        auto probeUntil = [&] (const std::function<bool (juce::Colour)>& wanted)
        {
            return readWindowUntil (window, [&] (const juce::Image& i)
            {
                return std::all_of (std::begin (probes), std::end (probes), [&] (juce::Point<int> p) { return wanted (i.getPixelAt (p.x, p.y)); });
            }, image);
        };

        EXPECT_TRUE (probeUntil ([&] (juce::Colour c) { return ! near (c, rest, 20); })) << "the meters never showed the noise";
        if (stop == Stop::hostBypass)
            plugin->setBypassed (true);
        else
            audio.deactivate = true;
        EXPECT_TRUE (probeUntil ([&] (juce::Colour c) { return near (c, rest, 3); }))
            << "a meter stayed: " << image.getPixelAt (probes[0].x, probes[0].y).toDisplayString (true) << ", "
            << image.getPixelAt (probes[1].x, probes[1].y).toDisplayString (true);
    }
}

TEST (MelisornBundleEditor, ACommandFileOfRandomBytesNeitherCrashesTheHostNorStopsValidLines)
{
    // 100 kB of random bytes (which used to corrupt the host's heap within a second of the editor
    // showing), then the 33 bytes whose invalid line overran a buffer, then a command the host
    // can see.
    const auto folder = veltrane::platform::appDataFolder() / "Kelvaro";
    std::filesystem::create_directories (folder);
    const auto file = juce::File (juce::String ((folder / "QuorvaneIPC_v8.dat").string()));
    juce::MemoryOutputStream bytes;
    juce::Random random (6);
    for (int i = 0; i < 100 * 1024; ++i)
        bytes.writeByte ((char) random.nextInt (256));
    bytes << "\nBEAT_GATE_SAVE:x\x80\r\nBEAT_GATE_ON\r\nMODULATOR_ON\n";
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));

    auto plugin = loadBundle ("Melisorn");
    EXPECT_EQ (plugin->getParameter ("modulatorEnabled"), 0.0f);

    juce::String error;
    const auto image = snapshotEditor (plugin->instance(), { 0, 0, 12, {} }, error);
    ASSERT_TRUE (image.isValid()) << error;

    EXPECT_EQ (plugin->getParameter ("modulatorEnabled"), 1.0f);
    juce::MemoryBlock left;
    ASSERT_TRUE (file.loadFileAsData (left));
    // Every line was taken: zeros, ended by the reader's mark (the last line's newline).
    const auto* data = static_cast<const char*> (left.getData());
    ASSERT_GT (left.getSize(), 0u);
    EXPECT_TRUE (std::all_of (data, data + left.getSize() - 1, [] (char c) { return c == '\0'; })) << "every line was taken";
    EXPECT_EQ (data[left.getSize() - 1], '\n');
}

// The command file hard-linked to another of the user's files: its lines used to run and every
// byte of the other file was cleared. Now nothing of it runs and the other file stays whole.
TEST (MelisornBundleEditor, ACommandFileWithASecondNameIsLeftAlone)
{
    const auto folder = veltrane::platform::appDataFolder() / "Kelvaro";
    std::filesystem::create_directories (folder);
    const auto other = folder / "notes.txt";
    const std::string text = "MODULATOR_ON\nnotes the user keeps\n";
    std::ofstream (other, std::ios::binary) << text;
    std::filesystem::create_hard_link (other, folder / "QuorvaneIPC_v8.dat");

    auto plugin = loadBundle ("Melisorn");
    juce::String error;
    const auto image = snapshotEditor (plugin->instance(), { 0, 0, 12, {} }, error);
    ASSERT_TRUE (image.isValid()) << error;

    EXPECT_EQ (plugin->getParameter ("modulatorEnabled"), 0.0f);
    EXPECT_EQ (juce::File (juce::String (other.string())).loadFileAsString(), juce::String (text));
}

// The dismissed-news store is opened on the editor's news thread, which the editor joins when it
// closes: a FIFO in its place made closing hang for ever (the thread blocked in open()). It is
// now set aside like the settings file, and the editor closes.
TEST (MelisornBundleEditor, AFifoInPlaceOfTheNewsStoreDoesNotHoldTheEditor)
{
    const auto folder = veltrane::platform::appDataFolder() / "PellarinVocal";
    std::filesystem::create_directories (folder);
    const auto store = folder / "PellarinVocal.news";
    std::error_code ignored;
    std::filesystem::remove_all (store, ignored);
    ASSERT_EQ (mkfifo (store.c_str(), 0600), 0);

    // An announcement to show once, so that the editor asks the store whether it was dismissed.
    const std::string newsPath = "/dadazivo/plugin_download/PellarinVocal/News.ini";
    LoopbackHttpServer server;
    ScriptedResponse news;
    news.status = 200;
    news.body = "enabled=1\nid=fifo-check\ntitle=News\nshow_once=1\n";
    server.route (newsPath, news);
    setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1);

    {
        auto plugin = loadBundle ("Melisorn", 48000.0, 256);
        juce::String error;
        // Long enough for the loopback answer; the editor then closes, joining the news thread.
        const auto image = snapshotEditor (plugin->instance(), { 0, 0, 30, { 0, 540 } }, error);
        EXPECT_TRUE (image.isValid()) << error;
    }
    setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1);

    EXPECT_GE (server.requestCount (newsPath), 1) << "the editor asked for the news";
    EXPECT_TRUE (std::filesystem::exists (std::filesystem::symlink_status (folder / "PellarinVocal.news.unreadable")))
        << "the FIFO was set aside";
}
