// DJ effects presets: names, every pattern's step table, tape-stop slices and preset selection.
#include "vocal/processor/djfx/DjFxEngine.h"
#include "vocal/processor/djfx/DjFxPresets.h"

#include <gtest/gtest.h>

#include <numeric>

// The list holds twenty names: indexes 0 to 17 are the pattern presets that have step tables, and
// 18 and 19 are the two chop modes, which have none.
TEST (DjFxPresets, NamesInPresetOrder)
{
    const auto names = djFxPresetNames();
    ASSERT_EQ (names.size(), 20);
    EXPECT_EQ (names[0], "1/8 Note");
    EXPECT_EQ (names[3], "Accel Complex");
    EXPECT_EQ (names[9], "Delay Simple");
    EXPECT_EQ (names[14], "Ramp Up + Pitch");
    EXPECT_EQ (names[17], "Ramp Up");
    EXPECT_EQ (names[18], "Chop Forward");
    EXPECT_EQ (names[19], "Chop Reverse");
}

// One expected row per pattern preset: how many steps its table holds and how many beats those
// steps last in all.
struct TableCase
{
    int preset;
    int count;
    double beats;
};

class DjFxStepTable : public ::testing::TestWithParam<TableCase> {};

// Besides the count and the total, every step must carry a repeat count of 1 and a length above
// zero.
TEST_P (DjFxStepTable, StepCountAndBeatsMatchThePreset)
{
    const auto c = GetParam();
    const auto steps = djfx::patternSteps (c.preset);
    EXPECT_EQ (steps.count, c.count);
    EXPECT_DOUBLE_EQ (steps.totalBeats(), c.beats);

    for (int i = 0; i < steps.count; ++i)
    {
        EXPECT_EQ (steps[i].repeats, 1);
        EXPECT_GT (steps[i].length, 0.0f);
    }
}

// Worked rows: preset 17 has 14 steps, 2 × 0.5 + 4 × 0.25 + 8 × 0.125 = 3 beats. Preset 14 has 4 ×
// 0.125 + 4 × 0.25 + 4 × 0.5 + 2 × 1 = 5.5 beats. Preset 2 has 2 + 1 + 1 + 4 × 0.5 = 6 beats.
// These are the lengths checked one by one further down.
INSTANTIATE_TEST_SUITE_P (EveryPattern, DjFxStepTable, ::testing::Values (
    TableCase { 0, 8, 4.0 },    TableCase { 1, 16, 4.0 },   TableCase { 2, 7, 6.0 },
    TableCase { 3, 21, 16.0 },  TableCase { 4, 17, 8.5 },   TableCase { 5, 16, 8.5 },
    TableCase { 6, 22, 14.0 },  TableCase { 7, 12, 9.5 },   TableCase { 8, 31, 15.25 },
    TableCase { 9, 7, 8.0 },    TableCase { 10, 17, 8.0 },  TableCase { 11, 9, 4.0 },
    TableCase { 12, 30, 8.0 },  TableCase { 13, 30, 8.0 },  TableCase { 14, 14, 5.5 },
    TableCase { 15, 25, 8.0 },  TableCase { 16, 15, 4.0 },  TableCase { 17, 14, 3.0 }));

namespace
{
    // Gathers each step's semitone offset in table order, so a whole table compares in one
    // assertion with one failure message.
    std::vector<int> semitonesOf (int preset)
    {
        const auto steps = djfx::patternSteps (preset);
        std::vector<int> result;

        for (int i = 0; i < steps.count; ++i)
            result.push_back (steps[i].semitones);

        return result;
    }

    // Gathers each step's length in beats in table order, for the same whole-table comparisons.
    std::vector<float> lengthsOf (int preset)
    {
        const auto steps = djfx::patternSteps (preset);
        std::vector<float> result;

        for (int i = 0; i < steps.count; ++i)
            result.push_back (steps[i].length);

        return result;
    }
}

TEST (DjFxPresets, PitchedPatternsStepBySemitone)
{
    // An octave up, falling a semitone per step to 0 while the steps lengthen from 1/8 to a beat.
    EXPECT_EQ (semitonesOf (14), (std::vector<int> { 12, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 }));
    // These eighths, quarters, halves and whole beats add up to the 5.5 beats of preset 14's table
    // row.
    EXPECT_EQ (lengthsOf (14), (std::vector<float> { 0.125f, 0.125f, 0.125f, 0.125f, 0.25f, 0.25f, 0.25f,
                                                     0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f }));

    // Preset 4 holds the original pitch for four steps, then climbs a semitone per step to an
    // octave and repeats it: 17 steps. Preset 5 climbs more slowly at first, holding some
    // semitones for two steps.
    EXPECT_EQ (semitonesOf (4), (std::vector<int> { 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12 }));
    EXPECT_EQ (semitonesOf (5), (std::vector<int> { 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));

    // Preset 8 has 31 steps. Its last 13, from step 18 on, fall a semitone per step to -12, and
    // the final step jumps to +12.
    const auto deep = semitonesOf (8);
    EXPECT_EQ (std::vector<int> (deep.begin() + 18, deep.end()),
               (std::vector<int> { -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, 12 }));

    // Only the tail of preset 6 is pinned: steps 15 to 21 of its 22 climb from 6 to 12 semitones.
    const auto melodic = semitonesOf (6);
    EXPECT_EQ (std::vector<int> (melodic.begin() + 15, melodic.end()), (std::vector<int> { 6, 7, 8, 9, 10, 11, 12 }));
    EXPECT_EQ (semitonesOf (7), (std::vector<int> { 1, 0, 1, 0, 0, -2, -1, 0, 0, 3, 5, 0 }));
}

// Preset 17 halves its step length twice, from half beats to eighths. Preset 13 runs the other
// way, starting on an eighth and ending on a whole beat.
TEST (DjFxPresets, OrderOfLengthsInTheRamps)
{
    EXPECT_EQ (lengthsOf (17), (std::vector<float> { 0.5f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.125f,
                                                     0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f }));
    const auto down = lengthsOf (13);
    EXPECT_EQ (down.front(), 0.125f);
    EXPECT_EQ (down.back(), 1.0f);
    EXPECT_EQ (lengthsOf (2), (std::vector<float> { 2.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f }));
}

// Any index outside 0 to 17 gives an empty table: negatives, the chop presets 18 and 19, and
// values far past the end.
TEST (DjFxPresets, NoStepsOutsideThePatternPresets)
{
    for (const int preset : { -1, 18, 19, 20, 1000 })
        EXPECT_TRUE (djfx::patternSteps (preset).empty()) << preset;
}

TEST (DjFxPresets, TapeStopSlicesSpanFiveBeats)
{
    const auto& slices = djfx::tapeStopSlices();
    EXPECT_EQ (slices.size(), 11u);
    EXPECT_FLOAT_EQ (std::accumulate (slices.begin(), slices.end(), 0.0f), 5.0f);
    EXPECT_EQ (slices.front(), 0.75f);
    EXPECT_EQ (slices.back(), 0.5f);
}

// Before prepare, the engine already reports preset 17 as both the selected and the pattern
// preset, yet its step list is empty. Prepare builds the list: 14 steps lasting 3 beats.
TEST (DjFxPresetSelection, StepListIsEmptyUntilPreparedThenPreset17)
{
    DjFxEngine engine;
    EXPECT_EQ (engine.getSelectedPreset(), 17);
    EXPECT_EQ (engine.getPatternPreset(), 17);
    EXPECT_TRUE (engine.getSteps().empty());

    engine.prepare (44100.0, 512);
    EXPECT_EQ (engine.getSteps().count, 14);
    EXPECT_DOUBLE_EQ (engine.getSteps().totalBeats(), 3.0);
}

// The preset set first and the preset set second, then the expected selected preset, pattern
// preset, chop mode and step count.
struct SelectionCase
{
    int previous, index;
    int selected, pattern, chopMode, stepCount;
};

class DjFxSetPreset : public ::testing::TestWithParam<SelectionCase> {};

// Setting two presets in a row shows what the second call keeps from the first, which matters for
// the chop modes.
TEST_P (DjFxSetPreset, SelectsPresetPatternAndChopMode)
{
    const auto c = GetParam();
    DjFxEngine engine;
    engine.prepare (44100.0, 512);
    engine.setPreset (c.previous);
    engine.setPreset (c.index);

    EXPECT_EQ (engine.getSelectedPreset(), c.selected);
    EXPECT_EQ (engine.getPatternPreset(), c.pattern);
    EXPECT_EQ (engine.getChopMode(), c.chopMode);
    EXPECT_EQ (engine.getSteps().count, c.stepCount);
}

// Row by row: 25 lands on 19, the reverse chop, with chop mode 1, while pattern 7 and its 12 steps
// stay. 18 gives chop mode 0 and also keeps pattern 7. -3 falls to preset 0 with 8 steps. After
// 19, pattern 8 keeps chop mode 1.
INSTANTIATE_TEST_SUITE_P (Cases, DjFxSetPreset, ::testing::Values (
    SelectionCase { 7, 25, 19, 7, 1, 12 },    // chop reverse keeps the previous pattern's steps
    SelectionCase { 7, 18, 18, 7, 0, 12 },
    SelectionCase { 5, -3, 0, 0, 0, 8 },      // negative picks "1/8 Note"
    SelectionCase { 19, 8, 8, 8, 1, 31 },     // a pattern leaves the chop mode alone
    SelectionCase { 0, 17, 17, 17, 0, 14 }));

// setPatternPreset bypasses the selected preset. An index past the tables empties the list, and a
// valid one fills it again.
TEST (DjFxPresetSelection, PatternPresetOutsideTheTablesLeavesAnEmptyList)
{
    DjFxEngine engine;
    engine.prepare (44100.0, 512);
    engine.setPatternPreset (40);
    EXPECT_TRUE (engine.getSteps().empty());
    engine.setPatternPreset (2);
    EXPECT_EQ (engine.getSteps().count, 7);
}

// A second prepare at another rate and block size keeps pattern preset 3 and rebuilds its 21
// steps.
TEST (DjFxPresetSelection, PreparingAgainRebuildsThePatternInForce)
{
    DjFxEngine engine;
    engine.prepare (44100.0, 512);
    engine.setPreset (3);
    engine.prepare (48000.0, 256);
    EXPECT_EQ (engine.getPatternPreset(), 3);
    EXPECT_EQ (engine.getSteps().count, 21);
}
