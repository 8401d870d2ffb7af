// The remote command file's bytes on their way to text, also run under ASan/UBSan: a line that is
// not valid UTF-8 never becomes text (one stray byte used to overrun a heap buffer), every valid
// line around it still does. Seeded fuzz runs over invalid UTF-8, zero bytes and random bytes.
#include "platform/Utf8Check.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/editor/RemoteCommandFile.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
juce::File scratchFile (const std::string& name)
{
    return juce::File (juce::String ((veltrane::test::makeScratchFolder (name) / "QuorvaneIPC_v8.dat").string()));
}

juce::StringArray takeEverything (RemoteCommandFile& commands)
{
    juce::StringArray all;
    for (int guard = 0; guard < 100000; ++guard)
    {
        const auto lines = commands.takeLines (32);
        EXPECT_LE (lines.size(), 32);
        all.addArray (lines);
        if (lines.isEmpty() && ! commands.hasMoreWaiting())
            break;
    }
    return all;
}

void expectSafeText (const juce::StringArray& lines)
{
    for (const auto& line : lines)
    {
        EXPECT_TRUE (veltrane::platform::isValidUtf8 (line.toStdString()));
        EXPECT_FALSE (line.containsChar ('\n'));
        EXPECT_EQ (line, line.trim());
        EXPECT_TRUE (line.isNotEmpty());
        EXPECT_LE (line.length(), RemoteCommandFile::maxLineLength);
    }
}
} // namespace

TEST (RemoteCommandFileBytes, TheThirtyThreeBytesThatOverranAHeapBufferGiveOnlyTheValidLine)
{
    const auto file = scratchFile ("33-bytes");
    const char bytes[] = "BEAT_GATE_SAVE:x\x80\r\nBEAT_GATE_ON\r\n";
    ASSERT_EQ (sizeof (bytes) - 1, 33u);
    ASSERT_TRUE (file.replaceWithData (bytes, sizeof (bytes) - 1));

    RemoteCommandFile commands (file);
    EXPECT_EQ (takeEverything (commands), juce::StringArray ("BEAT_GATE_ON"));
}

TEST (RemoteCommandFileBytes, ValidLinesRunAndDamagedOnesNeverBecomeText)
{
    // Each round: lines that are commands (some with UTF-8 names), and copies of them with one
    // ill-formed sequence put somewhere. Exactly the intact ones come back, in order.
    const char* const valid[] = {
        "BEAT_GATE_ON", "BEAT_GATE_SAVE:x", "PRESET_SAVE:  Chorus  ", "PRESET_LOAD:Voix \xc3\xa9t\xc3\xa9",
        "BEAT_GATE_SAVE:\xe6\x97\xa5\xe6\x9c\xac", "REVERB_PRESET:\xf0\x9f\x8e\xb5 Hall", "DELAY_GAIN:-6\r",
    };
    const std::string damage[] = {
        "\x80", "\xbf", "\xc0\xaf", "\xc1\x81", "\xe0\x80\xaf", "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80",
        "\xf8\x88\x80\x80\x80", "\xfe", "\xff", "\xc3", "\xe6\x97", "\xf0\x9f\x8e", std::string (1, '\0'),
    };

    const auto file = scratchFile ("damaged");
    std::mt19937 random (33);
    for (int round = 0; round < 400; ++round)
    {
        std::string text;
        juce::StringArray expected;
        const int count = 1 + (int) (random() % 40);
        for (int i = 0; i < count; ++i)
        {
            std::string line = valid[random() % std::size (valid)];
            if (random() % 2 == 0)
            {
                // (Zero bytes in front of a line read as cleared ones: a zero goes inside.)
                const auto& bad = damage[random() % std::size (damage)];
                line.insert (bad == std::string (1, '\0') ? 1 + random() % line.size() : random() % (line.size() + 1), bad);
            }
            else
                expected.add (juce::String::fromUTF8 (line.data(), (int) line.size()).trim());
            text += line + "\n";
        }
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

        RemoteCommandFile commands (file);
        const auto lines = takeEverything (commands);
        expectSafeText (lines);
        ASSERT_EQ (lines, expected) << "round " << round;
    }
}

TEST (RemoteCommandFileBytes, RandomBytesNeverBecomeInvalidText)
{
    // The 100 kB of random bytes that crashed a host, and smaller random files with many line ends.
    const auto file = scratchFile ("random");
    std::mt19937 random (100);
    for (int round = 0; round < 60; ++round)
    {
        const size_t size = round == 0 ? 100 * 1024 : 1 + random() % 8192;
        std::string bytes (size, '\0');
        for (auto& b : bytes)
            b = (char) (random() % 8 == 0 ? '\n' : random() & 0xff);
        if (round == 0)
            for (auto& b : bytes)
                b = (char) (random() & 0xff);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        RemoteCommandFile commands (file);
        expectSafeText (takeEverything (commands));
    }
}
