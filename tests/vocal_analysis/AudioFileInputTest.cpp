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

namespace
{
void put64 (std::string& out, juce::uint64 v) { for (int i = 0; i < 8; ++i) out += (char) ((v >> (8 * i)) & 0xff); }
void putBig32 (std::string& out, juce::uint32 v) { for (int i = 3; i >= 0; --i) out += (char) ((v >> (8 * i)) & 0xff); }
void putBig16 (std::string& out, juce::uint16 v) { out += (char) (v >> 8); out += (char) (v & 0xff); }

/** The 16-bit value of frame `i`, channel `c`: never zero, so misplaced data shows. */
juce::int16 sampleAt (int i, int c) { return (juce::int16) (1 + (i * 7 + c * 3) % 20000); }

std::string littleEndianFrames (int channels, int frames, int bytesPerSample)
{
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const auto v = (juce::uint32) ((juce::int32) sampleAt (i, c) << (8 * (bytesPerSample - 2)));
            for (int b = 0; b < bytesPerSample; ++b)
                data += (char) ((v >> (8 * b)) & 0xff);
        }
    return data;
}

std::string fmtChunk (int channels, juce::uint32 rate, int bits)
{
    std::string fmt;
    put16 (fmt, 1);
    put16 (fmt, (juce::uint16) channels);
    put32 (fmt, rate);
    put32 (fmt, rate * (juce::uint32) (channels * bits / 8));
    put16 (fmt, (juce::uint16) (channels * bits / 8));
    put16 (fmt, (juce::uint16) bits);
    return chunk ("fmt ", fmt);
}

/** A RIFF WAV whose data chunk claims `claimedBytes` and holds `frames` frames, with chunks before
    and after the data. */
std::string riffClaiming (int channels, juce::uint32 rate, int bits, juce::uint32 claimedBytes, int frames,
                          const std::string& before = {}, const std::string& after = {})
{
    std::string body = "WAVE" + fmtChunk (channels, rate, bits) + before + "data";
    put32 (body, claimedBytes);
    const auto riffLength = juce::jmin ((juce::uint64) 0xffffffffu, (juce::uint64) body.size() + claimedBytes + after.size());
    body += littleEndianFrames (channels, frames, bits / 8) + after;
    std::string out = "RIFF";
    put32 (out, (juce::uint32) riffLength);
    return out + body;
}

/** An RF64 WAV whose ds64 chunk claims `claimedBytes` of data; it holds `frames` frames. */
std::string rf64Claiming (int channels, juce::uint32 rate, juce::uint64 claimedBytes, int frames)
{
    std::string ds64;
    put64 (ds64, claimedBytes + 100);
    put64 (ds64, claimedBytes);
    put64 (ds64, claimedBytes / (juce::uint64) (channels * 2));
    put32 (ds64, 0);
    std::string out = "RF64";
    put32 (out, 0xffffffffu);
    out += "WAVE" + chunk ("ds64", ds64) + fmtChunk (channels, rate, 16) + "data";
    put32 (out, 0xffffffffu);
    return out + littleEndianFrames (channels, frames, 2);
}

/** An AIFF whose COMM and SSND chunks claim `claimedFrames`; it holds `frames` frames. */
std::string aiffClaiming (int channels, juce::uint32 rate, juce::uint32 claimedFrames, int frames)
{
    std::string comm;
    putBig16 (comm, (juce::uint16) channels);
    putBig32 (comm, claimedFrames);
    putBig16 (comm, 16);
    int exponent = 0;
    while ((rate >> (exponent + 1)) != 0)
        ++exponent;
    putBig16 (comm, (juce::uint16) (16383 + exponent));
    const auto mantissa = (juce::uint64) rate << (63 - exponent);
    putBig32 (comm, (juce::uint32) (mantissa >> 32));
    putBig32 (comm, (juce::uint32) mantissa);

    std::string ssnd;
    putBig32 (ssnd, 0);
    putBig32 (ssnd, 0);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            putBig16 (ssnd, (juce::uint16) sampleAt (i, c));

    std::string body = "AIFF";
    body += "COMM";
    putBig32 (body, (juce::uint32) comm.size());
    body += comm + "SSND";
    putBig32 (body, 8 + claimedFrames * (juce::uint32) channels * 2);
    body += ssnd;
    std::string out = "FORM";
    putBig32 (out, (juce::uint32) body.size());
    return out + body;
}
/** A mono 44.1 kHz WAV of `frames` frames of silence in the encoding a format chunk names by
    `formatTag` and `bits`; for WAVE_FORMAT_EXTENSIBLE (0xfffe), `subFormat` is the tag its GUID
    carries (1 integer PCM, 3 floating point). */
std::string wavEncodedAs (juce::uint16 formatTag, juce::uint16 bits, juce::uint16 subFormat, int frames)
{
    const auto blockAlign = (juce::uint16) juce::jmax (1, bits / 8);
    std::string fmt;
    put16 (fmt, formatTag);
    put16 (fmt, 1);
    put32 (fmt, 44100);
    put32 (fmt, 44100u * blockAlign);
    put16 (fmt, blockAlign);
    put16 (fmt, bits);
    if (formatTag == 0xfffe)
    {
        put16 (fmt, 22);
        put16 (fmt, bits);
        put32 (fmt, 4); // front centre
        put32 (fmt, subFormat);
        put16 (fmt, 0x0000);
        put16 (fmt, 0x0010);
        fmt += std::string ("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
    }
    const auto body = "WAVE" + chunk ("fmt ", fmt) + chunk ("data", std::string ((size_t) frames * blockAlign, '\0'));
    std::string out = "RIFF";
    put32 (out, (juce::uint32) body.size());
    return out + body;
}
} // namespace

// A header can claim terabytes that a file of a few kilobytes does not hold (or a recorder never
// wrote the length): an uncompressed file is read as far as its bytes go, and those are its frames.
TEST (AudioFileInput, HeadersThatClaimMoreThanTheFileHoldsAreBelievedOnlyAsFarAsItsBytesGo)
{
    const auto folder = veltrane::test::makeScratchFolder ("lying-headers");
    const std::string list = chunk ("LIST", std::string (100, 'l'));

    struct Case { const char* name; const char* fileName; std::string bytes; int channels; juce::int64 frames; };
    const Case cases[] = {
        { "RIFF claiming 4 GB", "a.wav", riffClaiming (2, 192000, 16, 0xfffffff0u, 3000), 2, 3000 },
        { "RIFF whose recorder never wrote the length", "b.wav", riffClaiming (1, 48000, 24, 0xffffffffu, 1000), 1, 1000 },
        { "RIFF claiming more, cut inside a frame", "c.wav", riffClaiming (2, 44100, 16, 40000, 1200) + "xyz", 2, 1200 },
        { "RIFF claiming more, a chunk before its data", "d.wav", riffClaiming (2, 44100, 16, 400000, 900, chunk ("JUNK", std::string (31, 'j'))), 2, 900 },
        { "RF64 claiming 1 TB", "e.wav", rf64Claiming (2, 192000, 1ull << 40, 700), 2, 700 },
        { "AIFF claiming four billion frames", "f.aiff", aiffClaiming (2, 44100, 0xfffffff0u / 4, 500), 2, 500 },
        // Honest files keep their length, also with a chunk after the data.
        { "honest RIFF with a chunk after its data", "g.wav", riffClaiming (2, 44100, 16, 2000 * 4, 2000, {}, list), 2, 2000 },
        { "honest AIFF", "h.aiff", aiffClaiming (1, 22050, 800, 800), 1, 800 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / c.fileName;
        std::ofstream (path, std::ios::binary) << c.bytes;
        const auto reader = openAudioReader (juce::File (path.string()));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.frames);

        // And what is read is the file's own samples, up to the last one.
        const auto audio = readAudioStart (*reader, 1000.0);
        ASSERT_EQ (audio.getNumSamples(), c.frames);
        const auto last = (int) c.frames - 1;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            EXPECT_FLOAT_EQ (audio.getSample (ch, 0), sampleAt (0, ch) / 32768.0f);
            EXPECT_FLOAT_EQ (audio.getSample (ch, last), sampleAt (last, ch) / 32768.0f);
        }
    }
}

// The file is opened once, and judged by that descriptor: a link is followed to a regular file,
// and a link to a FIFO is refused without waiting for a writer.
TEST (AudioFileInput, LinksAreFollowedToRegularFilesOnly)
{
    const auto folder = veltrane::test::makeScratchFolder ("audio-links");
    std::ofstream (folder / "take.wav", std::ios::binary) << wavWith ("");
    std::filesystem::create_symlink (folder / "take.wav", folder / "link.wav");
    ASSERT_EQ (mkfifo ((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink (folder / "fifo", folder / "fifo-link.wav");

    const auto linked = openAudioReader (juce::File ((folder / "link.wav").string()));
    ASSERT_NE (linked, nullptr);
    EXPECT_EQ (linked->lengthInSamples, 4410);
    EXPECT_EQ (openAudioReader (juce::File ((folder / "fifo-link.wav").string())), nullptr);
}

// The WAV encodings a vocal may come in, as the README lists them: integer PCM and 32-bit floating
// point are read, plain or in the extensible layout; 64-bit floating point and the compressed
// encodings are refused, which the editor reports as a file it cannot read.
TEST (AudioFileInput, WavEncodingsAreReadOrRefusedAsDocumented)
{
    const auto folder = veltrane::test::makeScratchFolder ("wav-encodings");
    constexpr int frames = 800;

    struct Case { const char* name; juce::uint16 formatTag, bits, subFormat; bool read; };
    const Case cases[] = {
        { "8-bit integer", 1, 8, 0, true },
        { "16-bit integer", 1, 16, 0, true },
        { "24-bit integer", 1, 24, 0, true },
        { "32-bit integer", 1, 32, 0, true },
        { "32-bit float", 3, 32, 0, true },
        { "24-bit integer, extensible", 0xfffe, 24, 1, true },
        { "32-bit float, extensible", 0xfffe, 32, 3, true },
        { "64-bit float", 3, 64, 0, false },
        { "64-bit float, extensible", 0xfffe, 64, 3, false },
        { "mu-law", 7, 8, 0, false },
        { "A-law", 6, 8, 0, false },
        { "Microsoft ADPCM", 2, 4, 0, false },
        { "IMA ADPCM", 0x11, 4, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / (juce::String (c.name).replaceCharacters (" ,-", "___") + ".wav").toStdString();
        std::ofstream (path, std::ios::binary) << wavEncodedAs (c.formatTag, c.bits, c.subFormat, frames);
        const auto reader = openAudioReader (juce::File (path.string()));
        EXPECT_EQ (reader != nullptr, c.read);
        if (reader != nullptr)
            EXPECT_EQ (reader->lengthInSamples, frames);
    }
}
