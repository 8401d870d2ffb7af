// User presets are files other people hand over: names and contents that are not UTF-8 never
// become text, and no bytes crash the reader. Also run under ASan/UBSan.
#include "platform/Utf8Check.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/editor/UserPresetFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// Wraps the folder path from the test support under the given name as a juce::File, so the same
// folder can be reached through both juce and std::filesystem.
juce::File scratch (const std::string& name)
{
    return juce::File (veltrane::test::makeScratchFolder (name).string());
}

// Binary mode keeps every byte as given, including CRLF pairs and bytes that are not UTF-8. The
// temporary stream closes at the end of the statement, so the file is complete before the next
// read.
void write (const fs::path& file, const std::string& bytes)
{
    std::ofstream (file, std::ios::binary) << bytes;
}
}

TEST (UserPresetInput, NamesAndContentsThatAreNotUtf8AreRefused)
{
    const auto folder = scratch ("user-presets-utf8");
    const fs::path path (folder.getFullPathName().toStdString());
    write (path / "Kept.xml", "<MelisornPreset version=\"1\" name=\"Kept\" fullState=\"0.\"/>");
    write (path / "x\x80.xml", "<MelisornPreset/>"); // a name the framework's listing would copy unchecked
    write (path / "Caf\xC3\xA9.xml", "<MelisornPreset/>");

    // The invalid name must be dropped rather than turned into text. The expected string fixes
    // both which names survive and the order they come back in.
    const auto names = UserPresetFile::list (folder);
    EXPECT_EQ (names.joinIntoString ("|"), juce::String::fromUTF8 ("Caf\xC3\xA9|Kept"));

    // The smallest damaged preset: one stray byte in a value.
    write (path / "Bad.xml", "<MelisornPreset name=\"\x80\"/>");
    // Bad.xml is refused through the parsed flag rather than by throwing or returning mangled
    // text.
    EXPECT_FALSE (UserPresetFile::read (folder.getChildFile ("Bad.xml")).parsed);
    // Kept.xml still parsing in the same folder shows that the refusal applies to one file only.
    EXPECT_TRUE (UserPresetFile::read (folder.getChildFile ("Kept.xml")).parsed);
}

TEST (UserPresetInput, FuzzedPresetsNeverCrashTheReader)
{
    const auto folder = scratch ("user-presets-fuzz");
    const auto file = folder.getChildFile ("Fuzz.xml");
    // The undamaged preset that every round starts from. The declaration and CRLF endings are
    // included so that edits can land inside them too.
    const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MelisornPreset version=\"1\" name=\"Fuzz\" "
                              "fullState=\"12.AAAAAAAAAAAAAAAA\"><Parameters><PARAM id=\"inputGain\" value=\"0.5\"/></Parameters></MelisornPreset>\r\n";
    // Byte fragments, most of them not valid UTF-8 on their own, plus markup characters that can
    // unbalance tags and quotes.
    const char* const pieces[] = { "\x80", "\xC3", "\xE6\x97", "\xF0\x9F\x8E", "\xED\xA0\x80", "\xFF", "\xC3\xA9", "<", ">", "\"", "/>", "<a>" };

    // A fixed seed makes all 1000 rounds identical on every run, so a failing round can be
    // reproduced.
    juce::Random random (31);
    int parsed = 0;
    for (int round = 0; round < 1000; ++round)
    {
        std::string bytes = valid;
        // nextInt (4) gives 0 to 3, so each round makes one to four edits.
        const int edits = 1 + random.nextInt (4);
        for (int e = 0; e < edits; ++e)
        {
            // The upper bound is size + 1, so `at` can equal the length. That allows an insert at
            // the very end, or a resize that changes nothing.
            const auto at = (size_t) random.nextInt ((int) bytes.size() + 1);
            switch (random.nextInt (3))
            {
                case 0:  bytes.insert (at, pieces[random.nextInt ((int) std::size (pieces))]); break;
                // The guard skips the case at == size, where no byte exists to overwrite. The
                // replacement can be any byte, zero included.
                case 1:  if (at < bytes.size()) bytes[at] = (char) random.nextInt (256); break;
                // Truncating mostly leaves the document unclosed.
                default: bytes.resize (at); break;
            }
        }
        write (file.getFullPathName().toStdString(), bytes);
        const auto contents = UserPresetFile::read (file);
        if (contents.parsed)
        {
            ++parsed;
            // A view built from c_str ends at the first zero byte that an edit may have written,
            // so the check covers the text up to that point.
            ASSERT_TRUE (veltrane::platform::isValidUtf8 (std::string_view (bytes.c_str())));
        }
    }
    // At least one damaged preset must still parse. Otherwise the UTF-8 assertion never runs and
    // nothing is shown about accepted files.
    EXPECT_GT (parsed, 0);
}
