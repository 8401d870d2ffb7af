// The built Tessarel and Quorvane bundles' windows through our VST3 host: each opens at the design
// size and draws its frame and widgets, opens and closes repeatedly while audio runs on another
// thread without the audio thread ever waiting for it, and shows what the host changes while it
// is open without sending anything back.
#include "tests/beat/LinkTestFile.h"
#include "tests/support/HostTestHelpers.h"
#include "tools/host/EditorSnapshot.h"

#include <atomic>
#include <functional>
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

void keepOnFailure (const juce::Image& image, const juce::String& name)
{
    if (! ::testing::Test::HasFailure() || ! image.isValid())
        return;
    const auto file = juce::File (VELTRANE_GUI_ARTIFACT_DIR).getChildFile (name + "-snapshot.png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

struct Probe
{
    juce::Point<int> at;
    juce::uint32 colour;
    int tolerance;
};

/** What the plug-in tells the host on its own: parameter changes and change gestures. */
struct PluginReports : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++count; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++count; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++count; }
    std::atomic<int> count { 0 };
};

/** Whether two images agree in an area, each channel within the tolerance. */
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance)
{
    if (! a.isValid() || ! b.isValid())
        return false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! near (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                return false;
    return true;
}

struct BundleCase
{
    const char* bundle;
    std::vector<Probe> probes;
};
} // namespace

TEST (CompanionBundleEditors, OpenAtTheDesignSizeAndDrawTheirWindow)
{
    const BundleCase cases[] = {
        { "Tessarel",
          { { { 4, 50 }, 0xff0d0d0f, 3 },      // background between header and panels
            { { 2, 340 }, 0xff1a1a1e, 3 },     // status bar
            { { 14, 348 }, 0xffef4444, 16 },   // link light: no vocal plug-in here
            { { 20, 60 }, 0xff2d2d32, 3 } } }, // the tempo panel's card
        { "Quorvane",
          { { { 4, 50 }, 0xff0d0d0f, 3 },
            { { 2, 340 }, 0xff1a1a1e, 3 },
            { { 20, 60 }, 0xff2d2d32, 3 } } }, // the input panel's card
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle);
        auto plugin = loadBundle (c.bundle);
        ASSERT_TRUE (plugin->instance().hasEditor());

        juce::String error;
        const auto image = snapshotEditor (plugin->instance(), { 0, 0, 3 }, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_EQ (image.getWidth(), 550);
        EXPECT_EQ (image.getHeight(), 360);
        for (const auto& p : c.probes)
            EXPECT_TRUE (near (image.getPixelAt (p.at.x, p.at.y), juce::Colour (p.colour), p.tolerance))
                << p.at.x << "," << p.at.y << " is " << image.getPixelAt (p.at.x, p.at.y).toDisplayString (true);

        // More than a background: knobs, switches, meters and panels cover a good share.
        int differing = 0;
        for (int y = 0; y < image.getHeight(); y += 4)
            for (int x = 0; x < image.getWidth(); x += 4)
                if (! near (image.getPixelAt (x, y), juce::Colour (0xff0d0d0f), 6))
                    ++differing;
        EXPECT_GT (differing, (image.getWidth() / 4) * (image.getHeight() / 4) / 4);
        keepOnFailure (image, juce::String ("CompanionBundleEditors-") + c.bundle);
    }
}

TEST (CompanionBundleEditors, OpenAndCloseWhileAudioRuns)
{
    for (const auto* bundle : { "Tessarel", "Quorvane" })
    {
        SCOPED_TRACE (bundle);
        auto plugin = loadBundle (bundle, 48000.0, 256);
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::Random random (5);
            while (! stop.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
                plugin->processBlock (buffer);
                ++blocks;
            }
        });

        for (int round = 0; round < 2; ++round)
        {
            const auto before = blocks.load();
            juce::String error;
            const auto image = snapshotEditor (plugin->instance(), { 0, 0, 2 }, error);
            EXPECT_TRUE (image.isValid()) << "round " << round << ": " << error;
            EXPECT_GT (blocks.load(), before) << "the audio thread stood still while the window was open (round " << round << ")";
        }
        stop = true;
        audio.join();
    }
}

TEST (CompanionBundleEditors, TessarelsOpenWindowShowsWhatTheHostChangesAndSendsNothingBack)
{
    // The switch row and the two knobs with their texts, in design units (the window opens at the
    // design size); the meters beside the knobs are left out.
    const juce::Rectangle<int> areas[] = { { 12, 125, 526, 48 }, { 36, 176, 211, 158 }, { 303, 176, 208, 158 } };
    struct Change
    {
        const char* id;
        float normalised;
    };
    // Away from every default: Duck Amount 16.2 dB, Stereo Width 40 %, both switches off, DAW tempo.
    const Change changes[] = { { "duckAmount", 0.9f }, { "imagerWidth", 0.2f }, { "duckerEnabled", 0.0f },
                               { "imagerEnabled", 0.0f }, { "tempoMode", 0.5f } };

    auto plugin = loadBundle ("Tessarel");
    juce::String error;
    juce::Image before, followed, fresh;
    PluginReports reports;
    {
        EditorWindow window (plugin->instance(), { 0, 0, 3 }, error);
        ASSERT_TRUE (window.isOpen()) << error;
        before = window.capture (error);
        ASSERT_TRUE (before.isValid()) << error;

        // Through the host's parameters: the VST3 hosting hands each value to the plug-in's edit
        // controller, as a host's automation or generic controls do.
        for (const auto& c : changes)
            ASSERT_TRUE (plugin->setParameter (c.id, c.normalised)) << c.id;
        plugin->instance().addListener (&reports);

        // The window shows the change within a few editor ticks (here: until the knob areas stop
        // looking as before and the read settles, at most about ten seconds).
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            followed = window.capture (error);
            ASSERT_TRUE (followed.isValid()) << error;
            if (! sameArea (before, followed, areas[1], 0) && ! sameArea (before, followed, areas[2], 0)
                && ! sameArea (before, followed, areas[0], 0))
                break;
            EditorWindow::runLoop (200);
        }
        EditorWindow::runLoop (300);
        followed = window.capture (error);
        plugin->instance().removeListener (&reports);
    }
    EXPECT_EQ (reports.count.load(), 0) << "the window sent values back to the host";
    for (const auto& c : changes)
        EXPECT_NEAR (plugin->getParameter (c.id), c.normalised, 1.0e-3f) << c.id;

    // A window opened now is built from the new values: the one that stayed open must look alike.
    {
        EditorWindow window (plugin->instance(), { 0, 0, 3 }, error);
        ASSERT_TRUE (window.isOpen()) << error;
        EditorWindow::runLoop (300);
        fresh = window.capture (error);
        ASSERT_TRUE (fresh.isValid()) << error;
    }
    for (const auto& area : areas)
    {
        EXPECT_FALSE (sameArea (before, fresh, area, 0)) << area.toString() << ": the changes do not show at all";
        EXPECT_TRUE (sameArea (followed, fresh, area, 2)) << area.toString() << ": the open window did not follow the host";
    }
    keepOnFailure (followed, "TessarelFollowsTheHost-followed");
    keepOnFailure (fresh, "TessarelFollowsTheHost-fresh");
}

// Tessarel's ducker bars show the reduction while the music is ducked under a vocal, and fall to
// rest once the ducker is switched off, the host stops sending blocks (a stopped transport), or
// both: no bar may keep the last values.
TEST (CompanionBundleEditors, TessarelsDuckerBarsFallToRestWhenTheDuckerStopsOrTheHostDoes)
{
    // Band 0's track at the design size (the ducker panel sits at 188, 53), just below its top,
    // where a reduction hangs and the vocal's key bar (at -10 dB) does not reach.
    const juce::Point<int> reductionProbe { 188 + 6 + 2, 53 + 5 + 4 };
    const juce::Colour track (0xff252529);

    struct Case
    {
        const char* name;
        bool duckerOff, blocksStop;
    };
    const Case cases[] = { { "ducker off while the host plays", true, false },
                           { "transport stopped", false, true },
                           { "ducker off and transport stopped", true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        beattest::FakeVocalPeer vocal (-10.0f);
        auto plugin = loadBundle ("Tessarel", 48000.0, 256);
        ASSERT_TRUE (plugin->setParameter ("duckAmount", 0.9f));

        juce::Image image;
        {
            NoiseOnAnAudioThread audio (*plugin, 256, 9);
            juce::String error;
            EditorWindow window (plugin->instance(), { 0, 0, 1, {} }, error);
            ASSERT_TRUE (window.isOpen()) << error;

            auto probeUntil = [&] (const std::function<bool (juce::Colour)>& wanted)
            {
                return readWindowUntil (window, [&] (const juce::Image& i) { return wanted (i.getPixelAt (reductionProbe.x, reductionProbe.y)); }, image);
            };

            EXPECT_TRUE (probeUntil ([&] (juce::Colour p) { return ! near (p, track, 6); })) << "no reduction bar while ducking";
            if (c.duckerOff)
                ASSERT_TRUE (plugin->setParameter ("duckerEnabled", 0.0f));
            if (c.blocksStop)
                audio.playing = false;
            EXPECT_TRUE (probeUntil ([&] (juce::Colour p) { return near (p, track, 3); }))
                << "the bar stayed: " << image.getPixelAt (reductionProbe.x, reductionProbe.y).toDisplayString (true);
        }
        keepOnFailure (image, juce::String ("TessarelDuckerBarsAtRest-") + juce::String (&c - cases));
    }
}
