#include "SamplesPresent.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

namespace veltrane::host
{
namespace
{
    // JUCE reads the data of an uncompressed file at an offset the header gives and fills whatever
    // lies past the file's end with silence. A memory map of the data is clipped to the file's
    // size, which gives the samples present.
    std::optional<juce::int64> uncompressedSamples (const juce::File& file, const juce::AudioFormatReader& reader)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (auto* format : formats)
        {
            if (format->getFormatName() != reader.getFormatName())
                continue;

            std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));
            if (mapped == nullptr)
                return std::nullopt;
            if (! mapped->mapEntireFile())
                return 0; // not one whole sample after the header
            return juce::jmin (reader.lengthInSamples, mapped->getMappedSection().getEnd());
        }
        return std::nullopt;
    }

    // Every frame's block size, counted as libFLAC decodes them; a frame it cannot decode counts
    // nothing (JUCE's reader gives silence there).
    juce::int64 flacSamples (const juce::File& file)
    {
        struct Count
        {
            juce::int64 samples = 0;
        } count;

        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
        {
            static_cast<Count*> (data)->samples += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

        auto* decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return 0;
        if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK)
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
        FLAC__stream_decoder_finish (decoder);
        FLAC__stream_decoder_delete (decoder);
        return count.samples;
    }

    // The samples libvorbisfile decodes, up to the end of the data or the first damage past which
    // it cannot go on.
    juce::int64 oggVorbisSamples (const juce::File& file)
    {
        OggVorbis_File ogg {};
        if (ov_fopen (file.getFullPathName().toRawUTF8(), &ogg) != 0)
            return 0;

        juce::int64 samples = 0;
        for (;;)
        {
            float** pcm = nullptr;
            int section = 0;
            const auto got = ov_read_float (&ogg, &pcm, 4096, &section);
            if (got == OV_HOLE)
                continue; // a gap in the pages: decoding goes on after it
            if (got <= 0)
                break;
            samples += got;
        }
        ov_clear (&ogg);
        return samples;
    }

    // JUCE's own MP3 decoder, read frame by frame (576 samples, the shortest Layer III frame):
    // once the data ends it fails the read that goes past it. No frame carries more than 72
    // samples a byte (1152 samples in the 16 bytes of a header and the smallest side
    // information), which bounds the count should the decoder go on making up silence.
    juce::int64 mp3Samples (const juce::File& file)
    {
        const auto mostSamples = 72 * file.getSize();
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return 0;
        juce::MP3AudioFormat mp3;
        std::unique_ptr<juce::AudioFormatReader> reader (mp3.createReaderFor (stream.release(), true));
        if (reader == nullptr)
            return 0;

        constexpr int frame = 576;
        juce::HeapBlock<int> left (frame), right (frame);
        int* channels[] = { left.get(), right.get(), nullptr };
        juce::int64 samples = 0;
        while (samples < mostSamples && reader->read (channels, 2, samples, frame, false))
            samples += frame;
        return samples;
    }
}

juce::int64 samplesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (const auto uncompressed = uncompressedSamples (file, reader))
        return *uncompressed;

    const auto format = reader.getFormatName();
    if (format == juce::FlacAudioFormat().getFormatName())
        return flacSamples (file);
    if (format == juce::OggVorbisAudioFormat().getFormatName())
        return oggVorbisSamples (file);
    if (format == juce::MP3AudioFormat().getFormatName())
        return mp3Samples (file);
    return reader.lengthInSamples;
}

} // namespace veltrane::host
