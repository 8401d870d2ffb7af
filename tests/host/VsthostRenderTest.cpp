// `vsthost render` as a user runs it: the file is streamed (peak memory does not grow with its
// length), a --set of the bypass parameter stands unless --bypass is given, the progress line
// appears only on a terminal, for renders of more than a few seconds, and never with --quiet; a
// file at another rate is resampled, a header is not believed beyond the file's data, a mono file
// feeds both inputs, a compressed file is read as far as its data goes, a signal that ends a render
// leaves no file, and any name the file system takes can be written.
#include "VsthostTestSupport.h"
#include "tools/host/HostedPlugin.h"
#include "tests/support/HostTestHelpers.h"
#include "tests/support/Signals.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace veltrane::test;

namespace
{
constexpr double rate = 48000.0;

std::string writeSine (const std::string& name, double seconds, float peak)
{
    const auto path = makeScratchFolder ("audio-" + name) / (name + ".wav");
    return writeTone (path.string(), { rate, 2, seconds, 440.0, peak });
}

std::string bypassParameterId (const char* name)
{
    auto plugin = loadBundle (name);
    for (auto& p : plugin->parameters())
        if (p.isBypass)
            return p.id.toStdString();
    throw std::runtime_error ("no bypass parameter");
}
} // namespace

TEST (VsthostRender, PeakMemoryDoesNotGrowWithTheFilesLength)
{
    // Whole-file buffers of the long file (input and output as float) would take 230 MB more
    // than those of the short one; streaming takes the same few blocks for both.
    const auto shortInput = writeSine ("short", 10.0, 0.5f);
    const auto longInput = writeSine ("long", 300.0, 0.5f);
    const auto out = makeScratchFolder ("rendered");

    const auto shortRun = runVsthost ({ "render", bundle ("Quorvane"), shortInput, (out / "short.wav").string(), "--block", "4096" });
    const auto longRun = runVsthost ({ "render", bundle ("Quorvane"), longInput, (out / "long.wav").string(), "--block", "4096" });
    ASSERT_EQ (shortRun.exitCode, 0) << shortRun.errorText;
    ASSERT_EQ (longRun.exitCode, 0) << longRun.errorText;

    EXPECT_EQ (readRendered ((out / "long.wav").string()).length, (juce::int64) (300.0 * rate));
    EXPECT_LT (longRun.maxRssKb - shortRun.maxRssKb, 64 * 1024)
        << "short " << shortRun.maxRssKb << " kB, long " << longRun.maxRssKb << " kB";
}

TEST (VsthostRender, BypassSetByParameterStandsUnlessBypassIsGiven)
{
    // Four times full scale: the limiter brings it under its ceiling, a bypass passes it.
    const auto input = writeSine ("loud", 1.0, 4.0f);
    const auto bypassId = bypassParameterId ("Quorvane");
    const auto out = makeScratchFolder ("bypass");

    struct Case { std::vector<std::string> options; bool passesThrough; };
    const Case cases[] = {
        { {}, false },
        { { "--set", bypassId + "=0" }, false },
        { { "--set", bypassId + "=1" }, true },
        { { "--bypass" }, true },
        { { "--set", bypassId + "=0", "--bypass" }, true },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        const auto output = (out / ("out" + std::to_string (index++) + ".wav")).string();
        std::vector<std::string> args { "render", bundle ("Quorvane"), input, output };
        args.insert (args.end(), c.options.begin(), c.options.end());

        const auto run = runVsthost (args);
        ASSERT_EQ (run.exitCode, 0) << run.errorText;
        const auto peak = readRendered (output).peak;
        SCOPED_TRACE (::testing::PrintToString (c.options));
        if (c.passesThrough)
            EXPECT_GT (peak, 3.9f);
        else
            EXPECT_LE (peak, 1.0f);
    }
}

TEST (VsthostRender, ProgressLineOnlyOnATerminalForLongRendersWithoutQuiet)
{
    const auto longInput = writeSine ("progress-long", 30.0, 0.5f);
    const auto shortInput = writeSine ("progress-short", 1.0, 0.5f);
    const auto out = (makeScratchFolder ("progress") / "out.wav").string();

    struct Case { std::string input; bool terminal; bool quiet; bool shown; };
    const Case cases[] = {
        { longInput, true, false, true },
        { longInput, true, true, false },
        { longInput, false, false, false },
        { shortInput, true, false, false },
    };

    for (const auto& c : cases)
    {
        std::vector<std::string> args { "render", bundle ("Quorvane"), c.input, out };
        if (c.quiet)
            args.push_back ("--quiet");

        VsthostRunOptions options;
        options.stderrOnTerminal = c.terminal;
        const auto run = runVsthost (args, options);
        SCOPED_TRACE (c.input + (c.terminal ? " terminal" : " file") + (c.quiet ? " quiet" : ""));
        ASSERT_EQ (run.exitCode, 0) << run.errorText;
        if (c.shown)
        {
            EXPECT_NE (run.errorText.find ("rendering"), std::string::npos) << run.errorText;
            EXPECT_NE (run.errorText.find ("100 %"), std::string::npos) << run.errorText;
        }
        else
        {
            EXPECT_EQ (run.errorText.find ("rendering"), std::string::npos) << run.errorText;
        }
    }
}

namespace
{
// The frequency of a steady tone from its rising zero crossings over the middle half of a channel.
double measuredFrequency (const juce::AudioBuffer<float>& audio, int channel, double sampleRate)
{
    const int start = audio.getNumSamples() / 4, end = 3 * audio.getNumSamples() / 4;
    int first = -1, last = -1, crossings = 0;
    for (int i = start + 1; i < end; ++i)
        if (audio.getSample (channel, i - 1) < 0.0f && audio.getSample (channel, i) >= 0.0f)
        {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}
} // namespace

TEST (VsthostRender, AFileAtAnotherRateIsResampledToTheRenderRate)
{
    // 2 s of a 1 kHz tone at 44.1 kHz. Taken as 48 kHz samples unchanged, it would last 1.84 s and
    // sound at 1088 Hz; resampled, it keeps its length and its pitch.
    const auto input = writeTone ((makeScratchFolder ("rates") / "in-44k.wav").string(), { 44100.0, 2, 2.0, 1000.0, 0.25f });
    const auto out = makeScratchFolder ("resampled");

    struct Case { std::vector<std::string> rate; double expectedRate; bool noted; };
    for (const auto& c : { Case { { "--rate", "48000" }, 48000.0, true },
                           Case { { "--rate", "22050" }, 22050.0, true },
                           Case { {}, 44100.0, false } })
    {
        SCOPED_TRACE (c.expectedRate);
        const auto output = (out / ("out-" + std::to_string ((int) c.expectedRate) + ".wav")).string();
        std::vector<std::string> args { "render", bundle ("Quorvane"), input, output, "--bypass" };
        args.insert (args.end(), c.rate.begin(), c.rate.end());
        const auto run = runVsthost (args);
        ASSERT_EQ (run.exitCode, 0) << run.errorText;

        const auto rendered = readRendered (output);
        EXPECT_EQ (rendered.rate, c.expectedRate);
        EXPECT_NEAR ((double) rendered.length, 2.0 * c.expectedRate, 1.0);
        EXPECT_NEAR (measuredFrequency (rendered.audio, 0, rendered.rate), 1000.0, 5.0);
        EXPECT_EQ (run.errorText.find ("resampled to") != std::string::npos, c.noted) << run.errorText;
    }
}

TEST (VsthostRender, AHeaderThatClaimsMoreThanTheFileHoldsIsReadAsFarAsItsDataGoes)
{
    const auto folder = makeScratchFolder ("lying");

    // 384 KB of audio (2 s of 16-bit stereo at 48 kHz) whose RIFF and data sizes claim 2 GB: it
    // would render as 3 h of 32-bit float, 4.29 GB, if the header were believed.
    const auto lying = writeTone ((folder / "lying.wav").string(), { rate, 2, 2.0, 440.0, 0.25f });
    {
        const juce::uint32 claimed = 0x7fff0000u;
        ASSERT_TRUE (claimInWavDataChunk (lying, claimed));
        std::fstream file (lying, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp (4);
        file.write (reinterpret_cast<const char*> (&claimed), 4);
    }

    // An RF64 file whose 64-bit sizes claim a terabyte of 16-bit stereo, with 1 s of it there.
    const auto rf64 = (folder / "lying.rf64.wav").string();
    {
        juce::MemoryOutputStream out;
        const juce::uint64 claimed = 1ull << 40;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        out.writeInt (28);
        out.writeInt64 ((juce::int64) claimed + 36);
        out.writeInt64 ((juce::int64) claimed);
        out.writeInt64 ((juce::int64) claimed / 4);
        out.writeInt (0);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (-1);
        for (int i = 0; i < (int) rate; ++i)
        {
            out.writeShort ((short) (8000.0 * std::sin (0.05 * i)));
            out.writeShort ((short) (8000.0 * std::sin (0.05 * i)));
        }
        ASSERT_TRUE (juce::File (rf64).replaceWithData (out.getData(), out.getDataSize()));
    }

    // A WAV and an AIFF cut to their first half: their headers still say 2 s.
    const auto cutWav = writeTone ((folder / "cut.wav").string(), { rate, 2, 2.0, 440.0, 0.25f });
    std::filesystem::resize_file (cutWav, std::filesystem::file_size (cutWav) - 192000);
    const auto cutAiff = (folder / "cut.aiff").string();
    {
        juce::File file (cutAiff);
        auto stream = file.createOutputStream();
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> tone (2, (int) (2.0 * rate));
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * (float) std::sin (0.05 * i)), tone.setSample (1, i, tone.getSample (0, i));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    std::filesystem::resize_file (cutAiff, std::filesystem::file_size (cutAiff) - 192000);

    struct Case { std::string input; juce::int64 samples; };
    for (const auto& c : { Case { lying, (juce::int64) (2.0 * rate) }, Case { rf64, (juce::int64) rate },
                           Case { cutWav, (juce::int64) rate }, Case { cutAiff, (juce::int64) rate } })
    {
        SCOPED_TRACE (c.input);
        const auto output = (folder / "out.wav").string();
        const auto run = runVsthost ({ "render", bundle ("Quorvane"), c.input, output });
        ASSERT_EQ (run.exitCode, 0) << run.errorText;
        EXPECT_EQ (readRendered (output).length, c.samples);
        EXPECT_LT (std::filesystem::file_size (output), 1024u * 1024u);
        EXPECT_NE (run.errorText.find ("its header claims"), std::string::npos) << run.errorText;
    }

    // A header with no data after it at all: the file ends with the data chunk's header.
    const auto empty = (folder / "empty.wav").string();
    std::filesystem::copy_file (lying, empty);
    const auto whole = contentOf (lying);
    std::filesystem::resize_file (empty, whole.find ("data") + 8);
    const auto run = runVsthost ({ "render", bundle ("Quorvane"), empty, (folder / "none.wav").string() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.errorText.find ("holds no audio"), std::string::npos) << run.errorText;
    EXPECT_FALSE (std::filesystem::exists (folder / "none.wav"));
}

TEST (VsthostRender, AMonoFileFeedsBothInputsOfAStereoPlugin)
{
    const auto input = writeTone ((makeScratchFolder ("mono") / "mono.wav").string(), { rate, 1, 1.0, 440.0, 0.25f });
    const auto output = (makeScratchFolder ("mono-out") / "out.wav").string();
    for (const char* plugin : { "Quorvane", "Melisorn" })
    {
        SCOPED_TRACE (plugin);
        const auto run = runVsthost ({ "render", bundle (plugin), input, output, "--bypass" });
        ASSERT_EQ (run.exitCode, 0) << run.errorText;
        EXPECT_NE (run.errorText.find ("feeds both inputs"), std::string::npos) << run.errorText;

        const auto rendered = readRendered (output);
        ASSERT_EQ (rendered.channels, 2);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (rendered.audio.getMagnitude (ch, 0, rendered.audio.getNumSamples()), 0.25f, 0.01f) << "channel " << ch;
    }
}

namespace
{
juce::AudioBuffer<float> toneBuffer (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> tone (2, (int) (seconds * sampleRate));
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate));
    return tone;
}

// Writes 2 s of a tone at 48 kHz through one of JUCE's writers (FLAC, Ogg Vorbis).
std::string writeCompressed (juce::AudioFormat& format, const std::filesystem::path& path, int bits)
{
    std::filesystem::remove (path);
    auto stream = juce::File (path.string()).createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (stream == nullptr ? nullptr : format.createWriterFor (stream.get(), rate, 2, bits, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error ("cannot write " + path.string());
    stream.release();
    const auto tone = toneBuffer (rate, 2.0);
    if (! writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()))
        throw std::runtime_error ("cannot write " + path.string());
    return path.string();
}

std::string bytesOf (const std::string& path)
{
    return contentOf (path);
}

void writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary | std::ios::trunc) << bytes;
}

// A FLAC stream's STREAMINFO (the first metadata block) with its 36-bit total sample count at
// its largest, 2^36 - 1.
std::string claimingAllSamples (std::string flac)
{
    if (flac.compare (0, 4, "fLaC") != 0)
        throw std::runtime_error ("no FLAC stream");
    constexpr size_t totalSamples = 8 + 13; // after the marker, the block header and 13 bytes of STREAMINFO
    flac[totalSamples] = (char) ((unsigned char) flac[totalSamples] | 0x0f);
    for (size_t i = 1; i <= 4; ++i)
        flac[totalSamples + i] = (char) 0xff;
    return flac;
}

// An Ogg stream whose last page's granule position (the sample count it gives the stream) is
// `granule`, its checksum made again.
std::string lastGranuleAt (std::string ogg, juce::int64 granule)
{
    const auto page = ogg.rfind ("OggS");
    if (page == std::string::npos)
        throw std::runtime_error ("no Ogg page");
    for (int i = 0; i < 8; ++i)
        ogg[page + 6 + (size_t) i] = (char) ((granule >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i)
        ogg[page + 22 + (size_t) i] = 0;

    juce::uint32 crc = 0;
    for (size_t i = page; i < ogg.size(); ++i)
    {
        crc ^= (juce::uint32) (unsigned char) ogg[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        ogg[page + 22 + (size_t) i] = (char) ((crc >> (8 * i)) & 0xff);
    return ogg;
}

// MPEG-1 Layer III frames at 44.1 kHz and 128 kbit/s, 417 bytes each, whose side information and
// data are zeros (silence); the first carries a Xing header that claims `claimedFrames`.
constexpr int mp3Frames = 80;
std::string mp3ClaimingFrames (juce::uint32 claimedFrames)
{
    const auto frame = [] (const std::string& payload)
    {
        std::string bytes (417, '\0');
        const unsigned char header[] = { 0xff, 0xfb, 0x90, 0x04 };
        bytes.replace (0, 4, reinterpret_cast<const char*> (header), 4);
        bytes.replace (4 + 32, payload.size(), payload); // after the header and the side information
        return bytes;
    };
    const auto bigEndian = [] (juce::uint32 value)
    {
        return std::string { (char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value };
    };

    auto mp3 = frame ("Xing" + bigEndian (1) + bigEndian (claimedFrames)); // flag 1: the frame count
    for (int i = 0; i < mp3Frames; ++i)
        mp3 += frame ({});
    return mp3;
}
} // namespace

TEST (VsthostRender, ACompressedFileIsReadAsFarAsItsDataGoes)
{
    const auto folder = makeScratchFolder ("compressed");
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    const auto flac = writeCompressed (flacFormat, folder / "tone.flac", 16);
    const auto ogg = writeCompressed (oggFormat, folder / "tone.ogg", 16);

    // 2 s of audio in each, whose headers claim 2^36 - 1 samples (a day and more at 48 kHz: JUCE
    // reads 2^32 - 1 of them), 2^32 - 1 samples, and 2^31 - 1 MP3 frames (15,000 hours).
    const auto lyingFlac = (folder / "lying.flac").string();
    writeBytes (lyingFlac, claimingAllSamples (bytesOf (flac)));
    const auto lyingOgg = (folder / "lying.ogg").string();
    writeBytes (lyingOgg, lastGranuleAt (bytesOf (ogg), 0xffffffffll));
    const auto lyingMp3 = (folder / "lying.mp3").string();
    writeBytes (lyingMp3, mp3ClaimingFrames (0x7fffffffu));

    // Vorbis decodes whole blocks where its last granule does not cut the stream short, and
    // JUCE's MP3 decoder gives the frame with the Xing header as one of silence.
    struct Case { std::string input; double seconds; double tolerance; bool noted; };
    const Case cases[] = {
        { flac, 2.0, 0.0, false },
        { lyingFlac, 2.0, 0.0, true },
        { ogg, 2.0, 0.0, false },
        { lyingOgg, 2.0, 0.05, true },
        { lyingMp3, mp3Frames * 1152 / 44100.0, 1152 / 44100.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto output = (folder / "out.wav").string();
        VsthostRunOptions options;
        options.fileSizeLimit = 16 * 1024 * 1024; // a render that believed the header fails here at once
        const auto run = runVsthost ({ "render", bundle ("Quorvane"), c.input, output, "--bypass" }, options);
        ASSERT_EQ (run.exitCode, 0) << run.errorText;

        const auto rendered = readRendered (output);
        EXPECT_NEAR ((double) rendered.length / rendered.rate, c.seconds, c.tolerance + 1.0e-9);
        EXPECT_EQ (run.errorText.find ("its header claims") != std::string::npos, c.noted) << run.errorText;
        if (c.noted)
            EXPECT_NE (run.errorText.find ("but the file holds 2."), std::string::npos) << run.errorText;
    }
}

TEST (VsthostRender, EverySignalThatEndsARenderLeavesNoFile)
{
    // In blocks of 4 samples a minute of audio takes seconds to render, far longer than the signal
    // takes to come once the render's temporary file is there, even on a loaded machine; the
    // render stops at the next block.
    const auto input = writeSine ("interrupted", 60.0, 0.5f);

    // Each signal ends it as it ends any process (a shell shows 128 + its number: 130 for Ctrl-C).
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM })
    {
        SCOPED_TRACE (strsignal (signal));
        const auto folder = makeScratchFolder ("interrupted-out-" + std::to_string (signal));
        VsthostRunOptions options;
        options.interruptOnceExists = signal;
        options.interruptPath = folder.string();
        options.noCoreFile = true;
        const auto run = runVsthost ({ "render", bundle ("Quorvane"), input, (folder / "out.wav").string(), "--block", "4" }, options);

        EXPECT_EQ (run.exitCode, 128 + signal) << run.errorText;
        EXPECT_NE (run.errorText.find ("interrupted ("), std::string::npos) << run.errorText;
        EXPECT_NE (run.errorText.find ("out.wav was not written"), std::string::npos) << run.errorText;
        EXPECT_TRUE (std::filesystem::is_empty (folder));
    }
}

TEST (VsthostRender, ASignalItWasStartedWithIgnoredStaysIgnoredButTheStopKeys)
{
    // A shell starts the commands of a script's background jobs with SIGINT and SIGQUIT ignored:
    // a render still stops on them. nohup starts it with SIGHUP ignored: it renders on.
    const auto input = writeSine ("ignored", 60.0, 0.5f);
    struct Case { int signal; bool stops; };
    for (const auto& c : { Case { SIGINT, true }, Case { SIGQUIT, true }, Case { SIGHUP, false } })
    {
        SCOPED_TRACE (strsignal (c.signal));
        const auto folder = makeScratchFolder ("ignored-out-" + std::to_string (c.signal));
        VsthostRunOptions options;
        options.interruptOnceExists = c.signal;
        options.interruptPath = folder.string();
        options.ignoredSignals = { c.signal };
        options.noCoreFile = true;
        const auto run = runVsthost ({ "render", bundle ("Quorvane"), input, (folder / "out.wav").string(), "--block", "4" }, options);

        if (c.stops)
        {
            EXPECT_EQ (run.exitCode, 128 + c.signal) << run.errorText;
            EXPECT_TRUE (std::filesystem::is_empty (folder));
        }
        else
        {
            EXPECT_EQ (run.exitCode, 0) << run.errorText;
            EXPECT_EQ (readRendered ((folder / "out.wav").string()).length, (juce::int64) (60.0 * rate));
        }
    }
}

TEST (VsthostRender, AnyOutputNameTheFileSystemTakesIsWritten)
{
    // The longest name a file system takes is 255 bytes; the render's temporary file beside it
    // has a longer one to make of it.
    const auto input = writeSine ("names", 0.5, 0.25f);
    const auto folder = makeScratchFolder ("long-names");
    const auto named = [] (size_t bytes, const std::string& filler)
    {
        std::string name;
        while (name.size() + filler.size() + 4 <= bytes)
            name += filler;
        name += std::string (bytes - 4 - name.size(), 'x');
        return name + ".wav";
    };

    // Names of two- and three-byte characters, cut where the temporary name is shortened.
    for (const auto& name : { named (200, "a"), named (241, "a"), named (250, "a"), named (255, "a"),
                              named (255, "\xc3\xa9"), named (254, "\xe6\xbc\xa2") })
    {
        SCOPED_TRACE (name.size());
        const auto output = folder / name;
        const auto run = runVsthost ({ "render", bundle ("Quorvane"), input, output.string() });
        ASSERT_EQ (run.exitCode, 0) << run.errorText;
        EXPECT_EQ (readRendered (output.string()).length, (juce::int64) (0.5 * rate));

        std::vector<std::string> left;
        for (auto& entry : std::filesystem::directory_iterator (folder))
            left.push_back (entry.path().filename().string());
        EXPECT_EQ (left, std::vector<std::string> { name }) << "the output alone, no temporary file";
        std::filesystem::remove (output);
    }

    // One byte more is refused by the file system, and so before any work.
    const auto tooLong = runVsthost ({ "render", bundle ("Quorvane"), input, (folder / named (256, "a")).string() });
    EXPECT_EQ (tooLong.exitCode, 1);
    EXPECT_NE (tooLong.errorText.find ("File name too long"), std::string::npos) << tooLong.errorText;
    EXPECT_TRUE (std::filesystem::is_empty (folder));
}
