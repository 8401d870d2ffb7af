// The tempo detector on the rendered groove set (tools/grooves/grooves.txt): grooves of many
// styles rendered from MIDI through a General MIDI font and two recorded kits, and recorded loops,
// made apart from the standard set and rendered by the tests' set-up at 44.1 and 48 kHz. Its dev
// part was used to develop the detector, its held-out part never.
#include "tests/beat/GrooveRun.h"
#include "tests/support/Grooves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace
{
struct Groove
{
    grooves::RenderedGroove groove;
    std::vector<float> audio;
    double rate = 0.0;
};

Groove load (const grooves::RenderedGroove& g)
{
    Groove loaded { g, {}, 0.0 };
    loaded.audio = grooves::readFirstChannel (g.path, loaded.rate);
    return loaded;
}

// One groove of the set at a rate; nothing when the set has no such groove.
std::optional<Groove> find (double rate, const std::string& name)
{
    for (const auto& g : grooves::renderedSet (grooves::renderedSetFolder (rate)))
        if (g.name == name)
            if (auto loaded = load (g); ! loaded.audio.empty())
                return loaded;
    return std::nullopt;
}

// Another level of the same beat: twice, half, 3/2, 2/3, 4/3 or 3/4 the tempo, within 4 %.
bool relatedLevel (double reading, double truth)
{
    for (double ratio : { 2.0, 0.5, 1.5, 2.0 / 3.0, 4.0 / 3.0, 0.75 })
        if (std::abs (reading / (truth * ratio) - 1.0) <= 0.04)
            return true;
    return false;
}

class TessarelRenderedGrooveLevel : public testing::TestWithParam<const char*> {};

TEST_P (TessarelRenderedGrooveLevel, ReadsTheBeatAtItsLevelAtBothRatesAndEveryBlockSize)
{
    // Grooves where the beat could be read at half or double its tempo (a slow groove against a
    // fast one with a half-time feel, a fast groove against a slow one with sixteenths): the
    // reading at the end is the beat's, it is not left once found, and it is the same at every
    // block size.
    const std::string name = GetParam();
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (name + " at " + std::to_string ((int) rate) + " Hz");
        const auto g = find (rate, name);
        ASSERT_TRUE (g.has_value()) << "not in the rendered set of " << grooves::renderedSetFolder (rate)
                               << " (the set-up test tessarel_rendered_grooves_* renders it)";
        const double truth = g->groove.bpm;
        const auto reference = beattest::runGroove (g->audio, g->rate, 512, truth);
        EXPECT_NEAR (reference.atEnd, truth, 1.0) << "at the end";
        EXPECT_GE (reference.firstRight, 0.0);
        EXPECT_LE (reference.firstRight, 16.0) << "first right reading";
        EXPECT_LT (reference.leftAfterRight, 0.0) << "left the right tempo at " << reference.leftAfterRight << " s";
        for (int blockSize : { 64, 1024, 2048 })
            EXPECT_EQ (beattest::runGroove (g->audio, g->rate, blockSize, truth).readings, reference.readings) << "block size " << blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P (DevPart, TessarelRenderedGrooveLevel,
                          testing::Values ("reggae_onedrop_74", "bossa_136", "sixeight_72", "blues_twelveeight_64",
                                           "ukgarage_132", "techno_130", "ballad_63", "rock_138",
                                           "break_139", "jungle_86", "drummachine_121", "jazz_brush_140",
                                           "jazz_brush_148", "swing_144", "jazz_ride_184", "punk_148", "dnb_halftime_170",
                                           "rnb_rolls_62", "hiphop_halftime_70", "trap_142", "trap_146", "sixeight_rock_88",
                                           "twelveeight_slowrock_78", "shuffle_blues_90", "sixeight_pop_94"));

INSTANTIATE_TEST_SUITE_P (HeldOutPart, TessarelRenderedGrooveLevel,
                          testing::Values ("reggae_onedrop_78", "doowop_twelveeight_68", "ukgarage_134", "jungle_168",
                                           "techno_126", "ballad_67", "funk_134", "bossa_128", "trap_136", "shuffle_92",
                                           "doowop_twelveeight_67"));

TEST (TessarelRenderedGrooveSet, NearlyAllRightAndEveryMissAnotherLevelOfTheBeat)
{
    // The whole set at both rates and two block sizes: at least 55 of its 59 grooves read within
    // 1 BPM at the end, and a groove read wrong is read at another level of its beat (half,
    // double, 3/2 ...), never at an unrelated tempo.
    for (double rate : { 44100.0, 48000.0 })
    {
        std::vector<Groove> set;
        for (const auto& g : grooves::renderedSet (grooves::renderedSetFolder (rate)))
            if (auto loaded = load (g); ! loaded.audio.empty())
                set.push_back (std::move (loaded));
        ASSERT_GE (set.size(), 59u) << "the rendered set of " << grooves::renderedSetFolder (rate) << " is incomplete";
        for (int blockSize : { 512, 1024 })
        {
            SCOPED_TRACE (std::to_string ((int) rate) + " Hz, block size " + std::to_string (blockSize));
            int right = 0;
            std::string misses;
            for (const auto& g : set)
            {
                const auto r = beattest::runGroove (g.audio, g.rate, blockSize, g.groove.bpm);
                if (std::abs (r.atEnd - g.groove.bpm) <= 1.0)
                {
                    ++right;
                    continue;
                }
                misses += " " + g.groove.name + " (" + std::to_string ((int) std::lround (r.atEnd)) + ")";
                EXPECT_TRUE (relatedLevel (r.atEnd, g.groove.bpm))
                    << g.groove.name << " read " << r.atEnd << " BPM, not a level of " << g.groove.bpm;
            }
            std::printf ("%d Hz, block %d: %d of %zu within 1 BPM; misses:%s\n", (int) rate, blockSize, right, set.size(),
                         misses.c_str());
            EXPECT_GE (right, 55) << "misses:" << misses;
        }
    }
}
} // namespace
