// A chosen vocal is copied only as far as the analyses read it (its first 120 s), decoded into a
// WAV of floats: every analysis of the copy gives what it gives on the original; what cannot be
// analysed is refused without a copy; a copy stopped or cut short by a full disk leaves nothing.
// Also run under ASan/UBSan (the sources are other people's bytes).
#include "AnalysisTestHelpers.h"
#include "platform/PlatformFiles.h"
#include "vocal/analysis/AnalysedAudioCopy.h"
#include "vocal/analysis/AudioFileDecoding.h"
#include "vocal/analysis/ProfileAnalyser.h"
#include "vocal/analysis/VocalFileAnalysis.h"
#include "vocal/analysis/VoiceTypeDetector.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

using namespace melisorn;
namespace fs = std::filesystem;

namespace
{
// The voice is six harmonics at 1/n amplitude, swelled between 0 and 1 by a 0.7 Hz envelope and
// scaled by 0.2. The peak stays below full scale: 0.2 × 2.45 ≈ 0.49, plus noise of at most ±0.002.
// Channels after the first get 0.8 of the signal. The fixed seed makes every run write the same
// samples.
juce::AudioBuffer<float> voice (int channels, double rate, double seconds, double fundamentalHz = 140.0)
{
    juce::AudioBuffer<float> audio (channels, (int) (rate * seconds));
    juce::Random random (7);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        double x = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            x += std::sin (2.0 * juce::MathConstants<double>::pi * fundamentalHz * harmonic * t) / harmonic;
        const auto swell = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t);
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, (float) (0.2 * swell * x) * (ch == 0 ? 1.0f : 0.8f) + 0.004f * (random.nextFloat() - 0.5f));
    }
    return audio;
}

// The old file is deleted first because a juce::FileOutputStream writes after any existing
// contents. The stream passes to the writer only once the writer exists, since the writer then
// deletes it. If creation fails, the unique_ptr frees the stream and the file is returned, so the
// failure shows as a recorded expectation. Quality index 5 is used only by formats that offer
// quality options.
juce::File write (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(),
                                                                             bits, {}, format.getQualityOptions().isEmpty() ? 0 : 5));
    EXPECT_NE (writer, nullptr) << format.getFormatName();
    if (writer == nullptr)
        return file;
    stream.release();
    EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    return file;
}

/** Every entry of a folder, hidden ones too. */
std::vector<std::string> namesIn (const fs::path& folder)
{
    std::vector<std::string> names;
    // The tests use this to prove that a refused or failed copy leaves no partial or temporary
    // file behind.
    for (const auto& entry : fs::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    return names;
}

// A progress callback that never stops the copy.
bool keepGoing (float) { return true; }
} // namespace

TEST (AnalysedAudioCopy, AnalysesOfTheCopyGiveWhatTheOriginalGives)
{
    const auto folder = veltrane::test::makeScratchFolder ("copy-sources");
    const juce::File here (folder.string());
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::AiffAudioFormat aiff;

    struct Case { const char* name; juce::File file; int channels; double rate; };
    // The cases vary format, bit depth, channel count and sample rate, so the copy must keep each
    // source's channels and rate while converting to floats.
    const Case cases[] = {
        { "16-bit stereo WAV", write (wav, here.getChildFile ("a.wav"), voice (2, 44100.0, 3.0), 44100.0, 16), 2, 44100.0 },
        { "24-bit mono WAV at 48 kHz", write (wav, here.getChildFile ("b.wav"), voice (1, 48000.0, 2.5, 240.0), 48000.0, 24), 1, 48000.0 },
        { "FLAC", write (flac, here.getChildFile ("c.flac"), voice (2, 44100.0, 2.0), 44100.0, 16), 2, 44100.0 },
        { "Ogg Vorbis", write (ogg, here.getChildFile ("d.ogg"), voice (2, 44100.0, 2.0), 44100.0, 16), 2, 44100.0 },
        { "AIFF", write (aiff, here.getChildFile ("e.aiff"), voice (2, 22050.0, 2.0), 22050.0, 16), 2, 22050.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto copy = here.getChildFile (c.file.getFileNameWithoutExtension() + "-copy.wav");
        ASSERT_EQ (copyAnalysedAudio (c.file, copy, {}, keepGoing).outcome, AnalysedAudioCopy::copied);

        auto reader = openAudioReader (copy);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_TRUE (reader->usesFloatingPointData);

        ProfileAnalyser first, second;
        const auto original = analyseVocalFile (c.file, first);
        const auto copied = analyseVocalFile (copy, second);
        ASSERT_TRUE (original.profile.valid);
        EXPECT_EQ (copied.profile.valid, original.profile.valid);
        // Exact equality rather than a tolerance: the decoded floats must feed every analysis the
        // same values it gets from the source.
        EXPECT_EQ (copied.profile.levels, original.profile.levels);
        EXPECT_EQ (copied.profile.overallLevel, original.profile.overallLevel);
        EXPECT_EQ (copied.stats.valid, original.stats.valid);
        EXPECT_EQ (copied.stats.p10, original.stats.p10);
        EXPECT_EQ (copied.stats.p90, original.stats.p90);
        EXPECT_EQ (copied.stats.mean, original.stats.mean);
        EXPECT_EQ (copied.stats.lowBandActive, original.stats.lowBandActive);

        // What the match reads: the vocal through its pre-compressor.
        EXPECT_EQ (first.analyseFileCompressed (copy, {}).levels, first.analyseFileCompressed (c.file, {}).levels);

        VoiceTypeDetector onOriginal, onCopy;
        EXPECT_EQ (onCopy.analyseFile (copy), onOriginal.analyseFile (c.file));
        EXPECT_EQ (onCopy.getConfidence(), onOriginal.getConfidence());
    }
}

TEST (AnalysedAudioCopy, OnlyWhatTheAnalysesReadIsCopiedAndItsProgressIsReported)
{
    // 130 s at 8 kHz, mono: the copy holds exactly the first 120 s.
    const auto folder = veltrane::test::makeScratchFolder ("long-source");
    // 130 s at 8 kHz is 1,040,000 frames; 120 × 8000 = 960,000 of them must reach the copy.
    const juce::File source ((folder / "long.wav").string());
    juce::WavAudioFormat wav;
    write (wav, source, voice (1, 8000.0, 130.0), 8000.0, 16);

    std::vector<float> reports;
    const juce::File copy ((folder / "copy.wav").string());
    ASSERT_EQ (copyAnalysedAudio (source, copy, {}, [&] (float done) { reports.push_back (done); return true; }).outcome, AnalysedAudioCopy::copied);

    auto reader = openAudioReader (copy);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 120 * 8000);
    ASSERT_FALSE (reports.empty());
    // Progress never goes backwards and starts at exactly 0 and ends at exactly 1.
    EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()));
    EXPECT_EQ (reports.front(), 0.0f);
    EXPECT_EQ (reports.back(), 1.0f);

    // The copy and the original hold the same first 120 s.
    auto original = openAudioReader (source);
    const auto a = readAudioStart (*original, 120.0);
    const auto b = readAudioStart (*reader, 120.0);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (AnalysedAudioCopy, WhatCannotBeAnalysedIsRefusedWithoutACopy)
{
    const auto folder = veltrane::test::makeScratchFolder ("refused-sources");
    const auto copies = veltrane::test::makeScratchFolder ("refused-copies");

    // A real file of 8 channels at 192 kHz for a minute (sparse: its samples take no room).
    const auto wide = [&]
    {
        // 8 × 2 bytes × 192,000 × 60 = 184,320,000 bytes, which fits in 32 bits.
        const juce::uint32 bytes = 8u * 2 * 192000 * 60;
        std::ofstream (folder / "wide.wav", std::ios::binary) << veltrane::test::pcm16WavHeader (8, 192000, bytes);
        // resize_file extends the file to the header plus the claimed data size. The added bytes
        // read as zeros, and the header's claim is then true.
        fs::resize_file (folder / "wide.wav", 44 + (std::uintmax_t) bytes);
        return folder / "wide.wav";
    };

    struct Case { const char* name; std::function<fs::path()> make; AnalysedAudioCopy expected; juce::int64 framesCopied; };
    const Case cases[] = {
        { "text with an audio name", [&] { std::ofstream (folder / "notes.wav") << "plain words"; return folder / "notes.wav"; },
          AnalysedAudioCopy::unreadable, 0 },
        { "a FIFO", [&] { mkfifo ((folder / "pipe.wav").c_str(), 0600); return folder / "pipe.wav"; }, AnalysedAudioCopy::unreadable, 0 },
        { "an empty file", [&] { std::ofstream { folder / "empty.wav" }; return folder / "empty.wav"; }, AnalysedAudioCopy::unreadable, 0 },
        // More than the analyses would have to hold: 8 channels at 192 kHz for a minute.
        { "8 channels at 192 kHz", wide, AnalysedAudioCopy::tooLarge, 0 },
        // The same claimed by a header whose file holds 64 bytes: only those are there to copy.
        { "8 channels at 192 kHz claimed", [&] { std::ofstream (folder / "claim8.wav", std::ios::binary) << veltrane::test::pcm16WavHeader (8, 192000, 8u * 2 * 192000 * 60) + std::string (64, '\1');
                                                 // 64 bytes of 16-bit samples over 8 channels are 64
                                                 // / (8 × 2) = 4 whole frames.
                                                 return folder / "claim8.wav"; }, AnalysedAudioCopy::copied, 4 },
        { "stereo at 192 kHz claimed", [&] { std::ofstream (folder / "stereo.wav", std::ios::binary) << veltrane::test::pcm16WavHeader (2, 192000, 2u * 2 * 192000 * 60) + std::string (64, '\1');
                                             // Over 2 channels the same 64 bytes are 64 / (2 × 2)
                                             // = 16 frames.
                                             return folder / "stereo.wav"; }, AnalysedAudioCopy::copied, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::File copy ((copies / "copy.wav").string());
        // Deleted first so that a copy left by an earlier case cannot make the folder non-empty or
        // be read as this case's result.
        copy.deleteFile();
        const auto result = copyAnalysedAudio (juce::File (c.make().string()), copy, {}, keepGoing);
        EXPECT_EQ (result.outcome, c.expected);
        if (c.expected == AnalysedAudioCopy::tooLarge)
        {
            // A refusal for size still reports the source's channel count and rate.
            EXPECT_EQ (result.channels, 8);
            EXPECT_EQ (result.sampleRate, 192000.0);
        }
        if (c.expected != AnalysedAudioCopy::copied)
        {
            // A refused source leaves the copies folder with no entry at all, hidden ones
            // included.
            EXPECT_TRUE (namesIn (copies).empty()) << "nothing written";
        }
        else
        {
            auto reader = openAudioReader (copy);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, c.framesCopied);
        }
    }
}

namespace
{
/** `file`, a FLAC, with its stream information claiming `frames` (the most it can say: 2^36 - 1). */
void claimInFlacHeader (const juce::File& file, juce::uint64 frames)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    ASSERT_EQ (std::memcmp (data, "fLaC", 4), 0);
    // The low 7 bits of the first metadata block's header give its type; 0 is STREAMINFO. The
    // frame count lies at a fixed offset only in that block.
    ASSERT_EQ (data[4] & 0x7f, 0) << "stream information first";
    // Bytes 18..25: rate (20 bits), channels - 1 (3), bits - 1 (5), total frames (36).
    juce::uint64 packed = 0;
    for (int i = 0; i < 8; ++i)
        packed = (packed << 8) | data[18 + i];
    // The upper 28 bits (rate, channels, bits) are kept and the low 36 are replaced. A larger
    // frames value keeps only its low 36 bits.
    packed = (packed & ~((1ull << 36) - 1)) | (frames & ((1ull << 36) - 1));
    // The 64 bits are written back big-endian, from byte 25 down to byte 18.
    for (int i = 7; i >= 0; --i, packed >>= 8)
        data[18 + i] = (juce::uint8) (packed & 0xff);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
}

// A header that claims far more than its file holds (a few seconds of voice said to be hours): the
// copy holds what the file holds, with at most a few milliseconds of the readers' padding for a
// compressed file, not 120 s of silence.
TEST (AnalysedAudioCopy, AHeaderClaimingMoreThanTheFileHoldsIsCopiedOnlyAsFarAsItsAudioGoes)
{
    const auto folder = veltrane::test::makeScratchFolder ("claiming-sources");
    const juce::File here (folder.string());
    juce::FlacAudioFormat flac;
    juce::WavAudioFormat wav;
    const auto audio = voice (2, 48000.0, 2.0);

    const auto lyingFlac = write (flac, here.getChildFile ("long.flac"), audio, 48000.0, 16);
    // 2^36 − 1 = 68,719,476,735 frames, about 16.5 days at 48 kHz, while the file holds 96,000.
    claimInFlacHeader (lyingFlac, (1ull << 36) - 1);

    const auto lyingWav = write (wav, here.getChildFile ("long.wav"), audio, 48000.0, 16);
    // About 4.29 GB of 16-bit stereo is about 1.07 billion frames, or roughly 6.2 hours at 48 kHz.
    ASSERT_TRUE (veltrane::test::claimInWavDataChunk (lyingWav.getFullPathName().toStdString(), 0xfffffff0u));

    struct Case { const char* name; juce::File file; juce::int64 atMostPadding; };
    const Case cases[] = {
        { "FLAC claiming 2^36 frames", lyingFlac, 4096 },
        { "WAV claiming 4 GB", lyingWav, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto claimed = openAudioReader (c.file);
        ASSERT_NE (claimed, nullptr);

        const auto copy = here.getChildFile (c.file.getFileName() + "-copy.wav");
        ASSERT_EQ (copyAnalysedAudio (c.file, copy, {}, keepGoing).outcome, AnalysedAudioCopy::copied);
        auto reader = openAudioReader (copy);
        ASSERT_NE (reader, nullptr);
        EXPECT_GE (reader->lengthInSamples, audio.getNumSamples());
        // The copy's length must lie between 96,000 frames and 96,000 plus the case's padding.
        EXPECT_LE (reader->lengthInSamples, audio.getNumSamples() + c.atMostPadding);

        // The voice itself is all there.
        const auto copied = readAudioStart (*reader, 10.0);
        // The last real sample must survive. The 1e-4 tolerance covers 16-bit quantisation, whose
        // step is 1/32768 ≈ 3.05e-5.
        EXPECT_NEAR (copied.getSample (0, audio.getNumSamples() - 1), audio.getSample (0, audio.getNumSamples() - 1), 1.0e-4f);
    }
}

TEST (AnalysedAudioCopy, ACopyStoppedOrCutShortLeavesNothing)
{
    const auto folder = veltrane::test::makeScratchFolder ("stopped-source");
    const auto copies = veltrane::test::makeScratchFolder ("stopped-copies");
    const juce::File source ((folder / "take.wav").string());
    juce::WavAudioFormat wav;
    write (wav, source, voice (2, 44100.0, 5.0), 44100.0, 16);
    const juce::File copy ((copies / "copy.wav").string());

    int pieces = 0;
    // The callback returns true on its first call (pieces 1) and false on its second (pieces 2).
    // pieces staying at 2 shows the copy asks nothing more once told to stop.
    EXPECT_EQ (copyAnalysedAudio (source, copy, {}, [&] (float) { return ++pieces < 2; }).outcome, AnalysedAudioCopy::abandoned);
    EXPECT_EQ (pieces, 2);
    EXPECT_TRUE (namesIn (copies).empty());

    // A disk with 100 kB left: the copy (1.7 MB) cannot be written whole.
    veltrane::platform::simulateFullDiskForTests (copies, 100 * 1024);
    EXPECT_EQ (copyAnalysedAudio (source, copy, {}, keepGoing).outcome, AnalysedAudioCopy::notWritten);
    // The simulation is switched off before the next copy, which must succeed on the same folder.
    veltrane::platform::simulateFullDiskForTests ({}, 0);
    EXPECT_TRUE (namesIn (copies).empty());

    EXPECT_EQ (copyAnalysedAudio (source, copy, {}, keepGoing).outcome, AnalysedAudioCopy::copied);
    // A successful copy leaves exactly its target in the folder and nothing beside it.
    EXPECT_EQ (namesIn (copies), std::vector<std::string> { "copy.wav" });

    // Stopped before it began: not even the source is opened.
    copy.deleteFile();
    // The callback refuses at once, so a source that does not exist is reported as abandoned
    // rather than unreadable: the stop comes before any attempt to open it.
    EXPECT_EQ (copyAnalysedAudio (juce::File ("/nonexistent/take.wav"), copy, {}, [] (float) { return false; }).outcome,
               AnalysedAudioCopy::abandoned);
    EXPECT_TRUE (namesIn (copies).empty());
}
