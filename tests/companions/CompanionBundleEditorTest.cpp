// The built Tessarel and Quorvane bundles' windows through our VST3 host: each opens at the design
// size and draws its frame and widgets, and opens and closes repeatedly while audio runs on another
// thread without the audio thread ever waiting for it.
#include "tests/support/HostTestHelpers.h"
#include "tools/host/EditorSnapshot.h"

#include <atomic>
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
