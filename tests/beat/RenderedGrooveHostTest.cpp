// Grooves of the rendered set (tools/grooves/grooves.txt) through the built Tessarel bundle in our
// host: the tempo that the vocal plug-in reads from the link file is the beat's, at the level
// where the beat lies (slow grooves slow, fast ones fast), at either rate and at several block
// sizes. The set-up test tessarel_rendered_grooves_* renders the set into the build folder.
#include "tests/beat/LinkTestFile.h"
#include "tests/support/Grooves.h"
#include "tests/support/HostTestHelpers.h"
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
struct BundleGrooveCase
{
    const char* name;  // a groove of the rendered set
    double rate;
    int blockSize;
};

// Names the case in the test's name (gtest would print the struct's bytes, a pointer among them).
void PrintTo (const BundleGrooveCase& c, std::ostream* os)
{
    *os << c.name << " at " << (int) c.rate << " Hz, block " << c.blockSize;
}

class TessarelBundleRenderedGrooves : public testing::TestWithParam<BundleGrooveCase> {};

TEST_P (TessarelBundleRenderedGrooves, PublishesTheBeatAtItsLevel)
{
    const auto c = GetParam();
    const auto folder = grooves::renderedSetFolder (c.rate);
    std::optional<grooves::RenderedGroove> groove;
    for (const auto& g : grooves::renderedSet (folder))
        if (g.name == c.name)
            groove = g;
    ASSERT_TRUE (groove.has_value()) << c.name << " not in the rendered set of " << folder;
    auto input = readWav (groove->path);
    ASSERT_TRUE (input.has_value() && input->numChannels() == 2) << groove->path;
    ASSERT_EQ (input->sampleRate, c.rate);

    auto plugin = loadBundle ("Tessarel", c.rate, c.blockSize);
    renderThrough (*plugin, *input);

    std::optional<veltrane::LinkRecord> record;
    EXPECT_TRUE (beattest::waitFor ([&]
    {
        record = beattest::readRecord();
        return record && std::abs (record->beatBpm - (float) groove->bpm) <= 1.0f;
    })) << "published " << (record ? record->beatBpm : -1.0f) << " BPM for " << groove->name << " at " << groove->bpm;
}

INSTANTIATE_TEST_SUITE_P (Table, TessarelBundleRenderedGrooves,
                          testing::Values (BundleGrooveCase { "reggae_onedrop_74", 48000.0, 1024 }, // slow: the drop on 3
                                           BundleGrooveCase { "bossa_136", 44100.0, 512 },          // fast: no backbeat
                                           BundleGrooveCase { "ukgarage_132", 44100.0, 2048 },      // fast: a sparse kick
                                           BundleGrooveCase { "jungle_86", 44100.0, 512 },          // a recorded break
                                           BundleGrooveCase { "break_139", 48000.0, 256 },          // a recorded break, fast
                                           BundleGrooveCase { "ballad_67", 44100.0, 1024 },         // held out: slow
                                           BundleGrooveCase { "funk_134", 48000.0, 512 },           // held out: fast
                                           BundleGrooveCase { "trap_136", 48000.0, 1024 },          // held out: half-time trap
                                           BundleGrooveCase { "shuffle_92", 44100.0, 512 }));       // held out: a shuffle
} // namespace
