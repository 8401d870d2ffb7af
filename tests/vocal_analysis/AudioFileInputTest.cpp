// Dropped audio files are other people's bytes: the framework's WAV reader parses XML chunks
// ("iXML", "axml") with its recursive XML reader, so those are checked before it opens the file.
// Also run under ASan/UBSan.
#include "tests/support/TestEnvironment.h"
#include "vocal/analysis/AudioFileDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace melisorn;

namespace
{
void put32 (std::string& out, juce::uint32 v) { for (int i = 0; i < 4; ++i) out += (char) ((v >> (8 * i)) & 0xff); }
void put16 (std::string& out, juce::uint16 v) { out += (char) (v & 0xff); out += (char) (v >> 8); }

std::string chunk (const char* id, const std::string& body)
{
    std::string out (id, 4);
    put32 (out, (juce::uint32) body.size());
    out += body;
    if (body.size() & 1)
        out += '\0';
    return out;
}

/** A mono 16-bit 44.1 kHz WAV of 4410 silent frames with the given extra chunk before its data. */
std::string wavWith (const std::string& extra)
{
    std::string fmt;
    put16 (fmt, 1);
    put16 (fmt, 1);
    put32 (fmt, 44100);
    put32 (fmt, 88200);
    put16 (fmt, 2);
    put16 (fmt, 16);
    const auto body = "WAVE" + chunk ("fmt ", fmt) + extra + chunk ("data", std::string (8820, '\0'));
    std::string out = "RIFF";
    put32 (out, (juce::uint32) body.size());
    return out + body;
}

std::string repeat (const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}
}

TEST (AudioFileInput, WavXmlChunksThatWouldCrashTheReaderAreRefused)
{
    const auto folder = veltrane::test::makeScratchFolder ("audio-input");

    struct Case { const char* name; std::string bytes; bool opens; };
    const Case cases[] = {
        { "plain WAV", wavWith (""), true },
        { "sane iXML", wavWith (chunk ("iXML", "<BWFXML><PROJECT>take</PROJECT></BWFXML>")), true },
        { "iXML nested 100,000 deep", wavWith (chunk ("iXML", repeat ("<a>", 100000) + repeat ("</a>", 100000))), false },
        { "axml nested 100,000 deep", wavWith (chunk ("axml", repeat ("<a>", 100000))), false },
        { "iXML with a byte that is not UTF-8", wavWith (chunk ("iXML", "<BWFXML>\xE6\x97</BWFXML>")), false },
        { "not a WAV at all", std::string (64, 'x'), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / "take.wav";
        std::ofstream (path, std::ios::binary) << c.bytes;
        const auto reader = openAudioReader (juce::File (path.string()));
        EXPECT_EQ (reader != nullptr, c.opens);
        if (reader != nullptr)
            EXPECT_EQ (reader->lengthInSamples, 4410);
    }

    // A FIFO in the file's place is refused without waiting for a writer.
    const auto fifo = folder / "fifo.wav";
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_EQ (openAudioReader (juce::File (fifo.string())), nullptr);
}
