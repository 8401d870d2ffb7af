// Preset names, pattern step tables and tape-stop slices of the DJ effects.
#include "DjFxPresets.h"

namespace
{
    // A compile-time builder for one pattern: steps fills from index 0 and count is how many
    // entries are in use, up to 32.
    struct PatternTable
    {
        std::array<DjFxStep, djfx::maxStepsPerPattern> steps {};
        int count = 0;

        // `times` equal steps.
        constexpr PatternTable& add (float length, int semitones = 0, int times = 1)
        {
            // Each entry gets repeats 1, so a repeated step is written out as separate entries,
            // each using one of the 32 slots.
            for (int i = 0; i < times; ++i)
                steps[(std::size_t) count++] = DjFxStep { length, semitones, 1 };

            return *this;
        }

        // One step per semitone from `from` to `to` inclusive, either direction.
        constexpr PatternTable& run (float length, int from, int to)
        {
            // run (0.25f, 5, 12) adds eight steps at semitones 5 to 12; run (0.25f, -5, -12)
            // counts down and also adds eight.
            const int direction = to >= from ? 1 : -1;

            for (int s = from; s != to + direction; s += direction)
                add (length, s);

            return *this;
        }
    };

    // Index i of the result is pattern preset i; the two chop presets after them have no table.
    // The fullest table, preset 8, uses 31 of the 32 slots.
    constexpr std::array<PatternTable, djfx::numPatternPresets> makeTables()
    {
        std::array<PatternTable, djfx::numPatternPresets> t {};

        // 0 "1/8 Note", 1 "1/16 Note"
        t[0].add (0.5f, 0, 8);
        // Both fill four beats: 8 steps of half a beat, 16 of a quarter.
        t[1].add (0.25f, 0, 16);
        // 2 "Accel 1/2-1/8"
        t[2].add (2.0f).add (1.0f).add (1.0f).add (0.5f, 0, 4);
        // 3 "Accel Complex"
        t[3].add (1.5f).add (1.0f).add (1.5f).add (1.5f).add (1.0f).add (0.5f)
            .add (1.0f, 0, 4).add (0.75f, 0, 2).add (0.5f, 0, 4).add (0.25f, 0, 4).add (0.5f);
        // 4 "Riser 1 Octave"
        t[4].add (1.0f, 0, 4).add (0.5f, 1).add (0.5f, 2).add (0.5f, 3).add (0.5f, 4)
            .run (0.25f, 5, 12).add (0.5f, 12);
        // 5 "Riser Fast"
        t[5].add (2.0f).add (1.0f, 1).add (1.0f, 1).add (0.5f, 2).add (0.5f, 2).add (0.5f, 3).add (0.5f, 3)
            .run (0.25f, 4, 11).add (0.5f, 12);
        // 6 "Melodic Up-Down"
        t[6].add (1.0f).add (0.75f, 2).add (0.75f, 3).add (0.5f).add (1.0f)
            .add (1.0f).add (0.75f, -2).add (0.75f, -1).add (0.5f).add (1.0f)
            .add (1.0f).add (0.75f, 3).add (0.75f, 2).add (0.5f).add (1.0f)
            .run (0.25f, 6, 11).add (0.5f, 12);
        // 7 "Melodic Wave"
        t[7].add (1.0f, 1).add (0.5f).add (0.75f, 1).add (0.25f).add (0.5f).add (1.0f, -2).add (1.0f, -1)
            .add (0.5f).add (1.5f).add (1.0f, 3).add (1.0f, 5).add (0.5f);
        // 8 "Up-Down Deep"
        t[8].add (1.0f).add (0.5f).add (0.5f).add (0.75f, 1).add (0.25f, 2).add (0.5f, 3).add (0.5f)
            .add (1.0f).add (0.5f).add (0.5f).add (0.75f, 3).add (1.0f).add (0.5f).add (0.5f)
            .add (0.75f, 1).add (0.25f, 2).add (0.5f, 3).add (0.5f)
            .add (0.5f, -1).add (0.5f, -2).add (0.5f, -3).add (0.5f, -4)
            .run (0.25f, -5, -12).add (0.5f, 12);
        // 9 "Delay Simple"
        t[9].add (1.5f).add (1.0f).add (1.5f).add (1.5f).add (1.0f).add (0.5f).add (1.0f);
        // 10 "Accel 2 Measure"
        t[10].add (1.0f).add (1.0f).add (0.75f).add (0.75f).add (0.5f, 0, 4).add (0.25f, 0, 8).add (0.5f);
        // 11 "Accel 1 Measure"
        t[11].add (0.75f).add (0.75f).add (0.5f, 0, 3).add (0.25f, 0, 4);
        // 12 "Ramp Up Smooth", 13 "Ramp Down Smooth"
        t[12].add (1.0f, 0, 2).add (0.5f, 0, 4).add (0.25f, 0, 8).add (0.125f, 0, 16);
        // The reverse order of preset 12: 30 steps and 8 beats, two beats at each length.
        t[13].add (0.125f, 0, 16).add (0.25f, 0, 8).add (0.5f, 0, 4).add (1.0f, 0, 2);
        // 14 "Ramp Up + Pitch": an octave up, falling a semitone per step as the steps lengthen.
        t[14].add (0.125f, 12).add (0.125f, 12).add (0.125f, 11).add (0.125f, 10)
            .add (0.25f, 9).add (0.25f, 8).add (0.25f, 7).add (0.25f, 6)
            .add (0.5f, 5).add (0.5f, 4).add (0.5f, 3).add (0.5f, 2).add (1.0f, 1).add (1.0f);
        // 15 "Ramp Up-Down"
        t[15].add (1.0f).add (0.5f, 0, 4).add (0.25f, 0, 4).add (0.125f, 0, 8).add (0.25f, 0, 4).add (0.5f, 0, 4);
        // 16 "Ramp Down", 17 "Ramp Up"
        t[16].add (0.125f, 0, 8).add (0.25f, 0, 4).add (0.5f, 0, 2).add (1.0f);
        // The player's default preset: 14 steps in three beats, one beat at each length, getting
        // shorter.
        t[17].add (0.5f, 0, 2).add (0.25f, 0, 4).add (0.125f, 0, 8);

        return t;
    }

    // Built during compilation, so the tables exist without any run-time initialisation.
    constexpr std::array<PatternTable, djfx::numPatternPresets> patternTables = makeTables();

    // Eleven slices adding up to five beats: 1.5 at 0.75, 2 at 0.5, 1 at 0.25 and a final half
    // beat.
    constexpr std::array<float, djfx::numTapeStopSlices> slices { 0.75f, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f,
                                                                  0.25f, 0.25f, 0.25f, 0.25f, 0.5f };
}

double DjFxStepList::totalBeats() const noexcept
{
    double sum = 0.0;

    // Each step counts length times repeats, so preset 17 gives 3.0 and an empty list gives 0.
    for (int i = 0; i < count; ++i)
        sum += (double) steps[i].length * (double) steps[i].repeats;

    return sum;
}

namespace djfx
{
    DjFxStepList patternSteps (int patternPreset) noexcept
    {
        // Negative indices, the -1 stored for no pattern and the chop presets 18 and 19 all get
        // the empty default list.
        if (patternPreset < 0 || patternPreset >= numPatternPresets)
            return {};

        const auto& table = patternTables[(std::size_t) patternPreset];
        // The view points into the static table, so it stays valid for the whole program.
        return { table.steps.data(), table.count };
    }

    const std::array<float, numTapeStopSlices>& tapeStopSlices() noexcept
    {
        return slices;
    }
}

juce::StringArray djFxPresetNames()
{
    // Names 0 to 17 follow the pattern tables' indices; 18 and 19 are the chop presets from
    // firstChopPreset on.
    return { "1/8 Note", "1/16 Note", "Accel 1/2-1/8", "Accel Complex", "Riser 1 Octave", "Riser Fast",
             "Melodic Up-Down", "Melodic Wave", "Up-Down Deep", "Delay Simple", "Accel 2 Measure",
             "Accel 1 Measure", "Ramp Up Smooth", "Ramp Down Smooth", "Ramp Up + Pitch", "Ramp Up-Down",
             "Ramp Down", "Ramp Up", "Chop Forward", "Chop Reverse" };
}
