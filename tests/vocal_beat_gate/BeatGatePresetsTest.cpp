// Factory patterns and ".bgp" preset files: the exact bytes written, how every kind of line is
// read back, names that could leave the preset folder, and the listing.
#include "vocal/panels/BeatGatePresets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
using Steps = std::array<float, BeatGate::numSteps>;

// Copies every step into an array so expected and read-back values can be compared index by index.
Steps stepsOf (const BeatGate& gate)
{
    Steps s {};
    for (int i = 0; i < BeatGate::numSteps; ++i)
        s[(size_t) i] = gate.getStep (i);
    return s;
}

void setAll (BeatGate& gate, int division, float mix, float step)
{
    // Sets division, mix and every step to chosen values, so any field a load writes shows as a
    // change.
    gate.setDivision (division);
    gate.setMix (mix);
    for (int i = 0; i < BeatGate::numSteps; ++i)
        gate.setStep (i, step);
}

juce::String fileBytes (const juce::File& f)
{
    // Reads the raw file and turns the block into a String, so expected text with its \r\n line
    // ends can be compared directly.
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString();
}

/** Every file below a folder, with its content, so that any change shows. */
std::vector<std::pair<juce::String, juce::String>> snapshotTree (const juce::File& root)
{
    // Pairs each entry's path relative to the root with its bytes, or "<dir>" for a folder;
    // sorting removes any dependence on the order entries are listed in, so two snapshots are
    // equal only if nothing was added, removed or rewritten.
    std::vector<std::pair<juce::String, juce::String>> entries;
    for (const auto& e : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        entries.emplace_back (e.getFile().getRelativePathFrom (root), e.getFile().existsAsFile() ? fileBytes (e.getFile()) : "<dir>");
    std::sort (entries.begin(), entries.end());
    return entries;
}

juce::String repeated (const juce::String& value, int count)
{
    // Joins count copies with commas, e.g. repeated ("1.00", 3) gives "1.00,1.00,1.00"; nesting it
    // builds patterns.
    juce::StringArray parts;
    for (int i = 0; i < count; ++i)
        parts.add (value);
    return parts.joinIntoString (",");
}
} // namespace

TEST (BeatGatePresetFile, WritesTheFourLinesOfAKnownPatternByteForByte)
{
    struct Case { int pattern, division; float mix; juce::String expected; };
    // A preset file is the header, Division, Mix with two decimals and 32 steps with two decimals,
    // each line ended by \r\n; mix 0.256 is written "0.26" and 0.004 "0.00".
    const Case cases[] = {
        { 1, 1, 1.0f, "[BeatGate]\r\nDivision=1\r\nMix=1.00\r\nSteps=" + repeated ("1.00", 32) + "\r\n" },
        { 2, 3, 0.256f, "[BeatGate]\r\nDivision=3\r\nMix=0.26\r\nSteps="
                           + repeated ("1.00," + repeated ("0.30", 7), 4) + "\r\n" },
        { 5, 2, 0.004f, "[BeatGate]\r\nDivision=2\r\nMix=0.00\r\nSteps=0.00,0.03,0.06,0.10,0.13,0.16,0.19,0.23,0.26,0.29,"
                           "0.32,0.35,0.39,0.42,0.45,0.48,0.52,0.55,0.58,0.61,0.65,0.68,0.71,0.74,0.77,0.81,0.84,0.87,"
                           "0.90,0.94,0.97,1.00\r\n" },
    };

    // The inner repeated call of case 2 gives "1.00" and seven "0.30", eight values; four of these
    // joined make 32 steps, while the listed steps of case 3 fit i / 31, e.g. step 3 is 0.0968,
    // written "0.10".
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pattern " + std::to_string (c.pattern));
        BeatGate gate;
        gate.setDivision (c.division);
        gate.setMix (c.mix);
        // The pattern writes only the steps here, so the division and mix set above reach the
        // file.
        generateBeatGatePattern (gate, c.pattern);

        // Every case saves under the same name, so the byte comparison also shows the earlier file
        // was replaced whole rather than appended to.
        ASSERT_TRUE (saveBeatGatePreset (gate, "Known"));
        const auto file = getBeatGatePresetFolder().getChildFile ("Known.bgp");
        EXPECT_EQ (fileBytes (file), c.expected);

        // Saving again replaces the file whole, and reading it gives the same settings back.
        BeatGate back;
        // Starts from other values so the checks below can only pass if the load wrote them.
        setAll (back, 0, 0.9f, 0.5f);
        ASSERT_TRUE (loadBeatGatePreset (back, "Known"));
        EXPECT_EQ (back.getDivision(), c.division);
        for (int i = 0; i < BeatGate::numSteps; ++i)
            EXPECT_NEAR (back.getStep (i), gate.getStep (i), 0.005f) << "step " << i;
    }
}

TEST (BeatGatePresetFile, ReadsEachKindOfLineAsTheTableSays)
{
    // Every step starts at this value; a case lists only the steps it expects to differ.
    constexpr float s0 = 0.6f;
    struct Case
    {
        const char* name;
        juce::String text;
        int division;
        float mix;
        std::vector<std::pair<int, float>> steps; // the steps that differ from s0
    };

    std::vector<std::pair<int, float>> firstThirtyTwo;
    juce::StringArray forty;
    for (int i = 0; i < 40; ++i)
    {
        // Gives "0.00" to "0.39"; only the first 32 are expected in the gate.
        forty.add (juce::String (i / 100.0, 2));
        if (i < 32)
            firstThirtyTwo.emplace_back (i, (float) i / 100.0f);
    }

    // Each case gives the values expected after loading over division 1, mix 0.7 and all steps
    // 0.6: an empty token reads 0, values clamp to 0 to 1, a division outside 0 to 3 clamps, a
    // division reads digits up to the first non-digit and none reads 0, non-finite numbers read 0,
    // and unknown or wrongly cased keys change nothing.
    const std::vector<Case> cases = {
        { "empty token reads 0, 2 clamps to 1", "Steps=0.5,,2", 1, 0.7f, { { 0, 0.5f }, { 1, 0.0f }, { 2, 1.0f } } },
        { "a trailing comma gives an empty last token", "Steps=0.2,", 1, 0.7f, { { 0, 0.2f }, { 1, 0.0f } } },
        { "division above the range", "Division=9", 3, 0.7f, {} },
        { "division below the range", "Division=-1", 0, 0.7f, {} },
        { "division stops at the first non-digit", "Division=2.7", 2, 0.7f, {} },
        { "division without digits", "Division=x", 0, 0.7f, {} },
        { "keys are case-sensitive", "mix=0.2\r\nDIVISION=3\r\nsteps=0,0", 1, 0.7f, {} },
        { "blanks around a line are trimmed", "   Mix=0.25  ", 1, 0.25f, {} },
        { "mix above the range", "Mix=3", 1, 1.0f, {} },
        { "nan and inf read as 0", "Mix=nan\nSteps=inf,nan,-inf,0.4,INF", 1, 0.0f,
          { { 0, 0.0f }, { 1, 0.0f }, { 2, 0.0f }, { 3, 0.4f }, { 4, 0.0f } } },
        { "forty values: the first 32 are used", "Steps=" + forty.joinIntoString (","), 1, 0.7f, firstThirtyTwo },
        { "a later line overrides, LF and CR line ends", "Division=2\nDivision=0\rMix=0.5", 0, 0.5f, {} },
        { "no header needed, others ignored", "Other=1\r\n[BeatGate]\r\nDivision=3", 3, 0.7f, {} },
        { "an empty file changes nothing", "", 1, 0.7f, {} },
    };

    const auto folder = getBeatGatePresetFolder();
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A null line-feed argument keeps the text's line ends as written, which the case with
        // lone \n and \r relies on.
        ASSERT_TRUE (folder.getChildFile ("table.bgp").replaceWithText (c.text, false, false, nullptr));

        BeatGate gate;
        setAll (gate, 1, 0.7f, s0);
        // Load reports success whenever the file exists, even when its content changes nothing.
        EXPECT_TRUE (loadBeatGatePreset (gate, "table"));
        EXPECT_EQ (gate.getDivision(), c.division);
        EXPECT_FLOAT_EQ (gate.getMix(), c.mix);

        Steps expected;
        expected.fill (s0);
        for (auto [index, value] : c.steps)
            expected[(size_t) index] = value;
        const auto actual = stepsOf (gate);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << "step " << i;
    }
}

TEST (BeatGatePresetFile, RefusesNamesThatAreNotPlainFileNamesAndLeavesTheFolderAlone)
{
    const auto folder = getBeatGatePresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    BeatGate gate;
    setAll (gate, 2, 0.5f, 0.4f);
    ASSERT_TRUE (saveBeatGatePreset (gate, "kept"));
    // Files a name with a path in it could reach.
    ASSERT_TRUE (folder.getParentDirectory().getChildFile ("outside.bgp").replaceWithText ("Division=3"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    // This file lies where "sub/inner" or "sub\inner" would reach.
    ASSERT_TRUE (folder.getChildFile ("sub/inner.bgp").replaceWithText ("Division=3"));

    // The snapshot covers the parent of the preset folder, so a write or delete just outside it
    // also shows.
    const auto root = folder.getParentDirectory();
    const auto before = snapshotTree (root);

    // Empty and blank names, dot names, names starting with a tilde, colons, and either separator
    // at the start, middle or end.
    for (const juce::String name : juce::StringArray { "", "   ", ".", "..", " .. ", "~", "~kept", "../outside", "sub/inner", "sub\\inner",
                                     "a:b", "/kept", "kept/", "\\kept" })
    {
        SCOPED_TRACE (("name '" + name + "'").toStdString());
        BeatGate other;
        setAll (other, 1, 0.9f, 0.8f);
        // Each name is refused by save, load and delete alike.
        EXPECT_FALSE (saveBeatGatePreset (other, name));
        EXPECT_FALSE (loadBeatGatePreset (other, name));
        EXPECT_FALSE (deleteBeatGatePreset (name));
        // The refused load left the gate's values unchanged.
        EXPECT_EQ (other.getDivision(), 1);
        EXPECT_FLOAT_EQ (other.getMix(), 0.9f);
        EXPECT_FLOAT_EQ (other.getStep (0), 0.8f);
        // Checked after every name, so a stray write or delete shows at the name that caused it.
        EXPECT_EQ (snapshotTree (root), before);
    }
}

TEST (BeatGatePresetFile, ListsPresetsSortedWithoutRegardToCaseUnderTheNamesThatLoad)
{
    // The tests before this one leave presets behind when the binary runs in one process.
    getBeatGatePresetFolder().deleteRecursively();
    EXPECT_TRUE (listBeatGatePresets().isEmpty()) << "no folder yet";

    const auto folder = getBeatGatePresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // Only names that load are expected: c.txt has another extension, D.BGP an upper-case one, "
    // padded " has blanks that a trimmed name can never reach, and "~lock" starts with a tilde,
    // which load refuses.
    for (const char* file : { "b.bgp", "A.bgp", "c.txt", "D.BGP", "E.bgp", ".x_temp1f.bgp", " padded .bgp", "~lock.bgp" })
        ASSERT_TRUE (juce::File (folder.getFullPathName() + "/" + file).replaceWithText ("Division=2")) << file;
    // A folder whose name ends in .bgp is not a preset either.
    ASSERT_TRUE (folder.getChildFile ("sub.bgp").createDirectory());

    BeatGate gate;
    // The stored file name is the trimmed name.
    ASSERT_TRUE (saveBeatGatePreset (gate, "  trimmed  "));
    EXPECT_TRUE (folder.getChildFile ("trimmed.bgp").existsAsFile());

    const auto names = listBeatGatePresets();
    // Sorted without regard to case, so "A" comes before "b" and "b" before "E"; ".x_temp1f" sorts
    // first.
    EXPECT_EQ (names, juce::StringArray ({ ".x_temp1f", "A", "b", "E", "trimmed" }));

    // "D.BGP" would not load on a file system that tells case apart, so it is not listed; every
    // listed name loads.
    for (const auto& name : names)
    {
        BeatGate g;
        EXPECT_TRUE (loadBeatGatePreset (g, name)) << name;
    }
    // The name is trimmed before deleting, so " b " removes b.bgp and a second delete of "b" finds
    // nothing.
    EXPECT_TRUE (deleteBeatGatePreset (" b "));
    EXPECT_FALSE (deleteBeatGatePreset ("b"));
    EXPECT_EQ (listBeatGatePresets(), juce::StringArray ({ ".x_temp1f", "A", "E", "trimmed" }));
}

TEST (BeatGatePatterns, SetTheTableStepsAndOnlyPatternsEightAndNineTheDivision)
{
    struct Case { int pattern; int division; std::vector<std::pair<int, float>> probes; };
    // Patterns outside 0 to 9, here -1 and 10, leave every step at 1.
    const Case cases[] = {
        { -1, 2, { { 0, 1.0f }, { 31, 1.0f } } },
        { 10, 2, { { 0, 1.0f }, { 17, 1.0f } } },
        { 0, 2, { { 0, 0.0f }, { 31, 0.0f } } },
        { 3, 2, { { 3, 1.0f }, { 4, 0.0f }, { 8, 1.0f } } },
        { 4, 2, { { 7, 1.0f }, { 8, 0.0f }, { 16, 1.0f }, { 31, 0.0f } } },
        { 6, 2, { { 0, 1.0f }, { 31, 0.0f } } },
        { 7, 2, { { 0, 1.0f }, { 3, 0.6f }, { 5, 0.28f }, { 15, 0.05f } } },
        { 8, 0, { { 0, 0.25f }, { 22, 0.68f }, { 31, 1.0f } } },
        { 9, 1, { { 3, 0.0f }, { 6, 1.0f }, { 31, 0.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pattern " + std::to_string (c.pattern));
        BeatGate gate;
        // Enabled flag, division and mix are set first so the test can show which of them a
        // pattern changes.
        gate.setEnabled (true);
        gate.setDivision (2);
        gate.setMix (0.3f);
        generateBeatGatePattern (gate, c.pattern);
        // Only patterns 8 and 9 change the division, to 0 and 1; all others leave the 2 set above.
        EXPECT_EQ (gate.getDivision(), c.division);
        EXPECT_TRUE (gate.isEnabled());
        EXPECT_FLOAT_EQ (gate.getMix(), 0.3f);
        for (auto [index, value] : c.probes)
            EXPECT_NEAR (gate.getStep (index), value, 1.0e-6f) << "step " << index;
    }
}

// Presets are other people's files: a name or content that is not UTF-8 never becomes text.
TEST (BeatGatePresetFile, BytesThatAreNotUtf8AreNeitherListedNorApplied)
{
    const auto folder = getBeatGatePresetFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const std::string path = folder.getFullPathName().toStdString();
    ASSERT_TRUE (juce::File (folder.getFullPathName() + "/ok.bgp").replaceWithText ("Division=2"));
    // A file name with a stray byte, made without the framework (which could not hold it).
    const std::string strayName = path + "/x\x80.bgp";
    // If the file cannot be created the listing check still holds with "ok" alone.
    if (auto* f = std::fopen (strayName.c_str(), "w"))
        std::fclose (f);
    EXPECT_EQ (listBeatGatePresets(), juce::StringArray ({ "ok" }));

    // The smallest damaged content: one stray byte. The gate keeps what it had.
    const std::string content = "Division=3\r\nMix=0.2\x80\r\n";
    ASSERT_TRUE (folder.getChildFile ("bad.bgp").replaceWithData (content.data(), content.size()));
    BeatGate gate;
    setAll (gate, 1, 0.7f, 0.4f);
    EXPECT_TRUE (loadBeatGatePreset (gate, "bad")) << "the file is there";
    // The Division line before the stray byte is not applied either, so the gate keeps what it
    // had.
    EXPECT_EQ (gate.getDivision(), 1);
    EXPECT_FLOAT_EQ (gate.getMix(), 0.7f);

    // Valid UTF-8 beyond ASCII, and a zero byte, do not hide the values around them.
    const std::string other = std::string ("Division=3 \xC3\xA9\r\n\0\r\nMix=0.25\r\n", 28);
    ASSERT_TRUE (folder.getChildFile ("other.bgp").replaceWithData (other.data(), other.size()));
    EXPECT_TRUE (loadBeatGatePreset (gate, "other"));
    // "Division=3 é" still gives 3: the digits before the blank are read.
    EXPECT_EQ (gate.getDivision(), 3);
    EXPECT_FLOAT_EQ (gate.getMix(), 0.25f);

    // Removed by its raw name, which the framework cannot express.
    std::remove (strayName.c_str()); // the other tests list this folder through the framework
    folder.deleteRecursively();
}

TEST (BeatGatePresetFile, FuzzedFilesNeverCrashAndKeepValuesInRange)
{
    const auto folder = getBeatGatePresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // Pieces include truncated multi-byte sequences and bytes invalid in UTF-8 beside the valid
    // keys and values.
    const char* const pieces[] = { "Division=", "Mix=", "Steps=", "[BeatGate]", "\r\n", "\n", ",", "0.5", "1", "-3",
                                   "nan", "inf", " ", "\x80", "\xC3", "\xE6\x97", "\xF0\x9F\x8E", "\xFF", "\xC3\xA9", "\0" };
    // A fixed seed makes every run write the same 600 files.
    juce::Random random (99);
    BeatGate gate;
    for (int round = 0; round < 600; ++round)
    {
        std::string bytes;
        const int count = random.nextInt (60);
        for (int i = 0; i < count; ++i)
        {
            // Two extra picks beyond the pieces stand for a random byte, so about 2 in 22 picks
            // add one.
            const int pick = random.nextInt ((int) std::size (pieces) + 2);
            if (pick >= (int) std::size (pieces))
                bytes += (char) random.nextInt (256);
            else
                bytes.append (pieces[pick], pick == (int) std::size (pieces) - 1 ? 1 : std::strlen (pieces[pick]));
        }
        // The temporary stream is closed at the end of this statement, before the file is loaded.
        std::ofstream (folder.getChildFile ("fuzz.bgp").getFullPathName().toStdString(), std::ios::binary) << bytes;
        // The gate is reused across rounds, so each load starts from what the rounds before left.
        ASSERT_TRUE (loadBeatGatePreset (gate, "fuzz"));
        ASSERT_GE (gate.getDivision(), 0);
        ASSERT_LE (gate.getDivision(), 3);
        ASSERT_TRUE (gate.getMix() >= 0.0f && gate.getMix() <= 1.0f);
        for (int i = 0; i < BeatGate::numSteps; ++i)
            ASSERT_TRUE (gate.getStep (i) >= 0.0f && gate.getStep (i) <= 1.0f);
    }
    folder.deleteRecursively();
}
