#include "AudioFileDecoding.h"

#include "platform/XmlInputGuard.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

namespace melisorn
{
namespace
{
    // The framework's WAV reader parses every "iXML" and "axml" chunk with its recursive XML reader,
    // which also trusts the text to be valid UTF-8: a dropped file with one nested deep enough
    // crashes the host. Its chunk walk is followed here (RIFF and RF64) and such chunks are
    // checked first; files that are not WAV have nothing to check.
    bool wavXmlChunksAreSafe (const juce::File& file)
    {
        constexpr juce::int64 maxXmlChunkBytes = 8 * 1024 * 1024;
        const auto chunkName = [] (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); };

        juce::FileInputStream in (file);
        if (! in.openedOk())
            return true; // the framework cannot open it either

        const auto fileSize = in.getTotalLength();
        const auto first = in.readInt();
        bool isRF64 = false;
        juce::uint64 end = 0;
        juce::int64 dataLength = 0;

        if (first == chunkName ("RF64"))
        {
            in.skipNextBytes (4);
            isRF64 = true;
        }
        else if (first == chunkName ("RIFF"))
        {
            const auto length = (juce::uint64) (juce::uint32) in.readInt();
            end = length + (juce::uint64) in.getPosition();
        }
        else
        {
            return true;
        }

        const auto startOfRiffChunk = in.getPosition();
        if (in.readInt() != chunkName ("WAVE"))
            return true;

        if (isRF64)
        {
            if (in.readInt() != chunkName ("ds64"))
                return true;
            const auto length = (juce::uint32) in.readInt();
            if (length < 28)
                return true;
            const auto chunkEnd = in.getPosition() + length + (length & 1);
            const auto riffLength = (juce::uint64) in.readInt64();
            end = riffLength + (juce::uint64) startOfRiffChunk;
            dataLength = in.readInt64();
            in.setPosition (chunkEnd);
        }

        while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readInt();
            auto chunkEnd = in.getPosition() + length + (length & 1);

            if (type == chunkName ("data") && isRF64 && dataLength > 0)
                chunkEnd = in.getPosition() + dataLength + (dataLength & 1);

            if (type == chunkName ("iXML") || type == chunkName ("axml"))
            {
                const auto size = juce::jmin ((juce::int64) length, fileSize - in.getPosition());
                if (size > maxXmlChunkBytes)
                    return false;

                juce::MemoryBlock text;
                in.readIntoMemoryBlock (text, (ssize_t) size);
                if (! veltrane::platform::isXmlTextSafeToParse (static_cast<const char*> (text.getData()), text.getSize()))
                    return false;
            }

            in.setPosition (chunkEnd); // always past the header just read, so the walk ends

        }
        return true;
    }
}

std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file)
{
    // Only a regular file (a link to one is fine): opening a FIFO or a device would wait for ever.
    struct stat info {};
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return nullptr;

    if (! wavXmlChunksAreSafe (file))
        return nullptr;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // A header can claim anything: refuse rates and lengths no real vocal file has.
    if (reader != nullptr
        && (! std::isfinite (reader->sampleRate) || reader->sampleRate < 1000.0 || reader->sampleRate > 768000.0
            || reader->numChannels == 0 || reader->numChannels > 64 || reader->lengthInSamples < 0))
        return nullptr;

    return reader;
}

juce::AudioBuffer<float> readAudioStart (juce::AudioFormatReader& reader, double maxSeconds)
{
    const auto limit = (juce::int64) (reader.sampleRate * maxSeconds);
    const auto length = juce::jmin (limit, reader.lengthInSamples);
    if (length <= 0 || length > std::numeric_limits<int>::max())
        return {};

    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) length);
    audio.clear();
    reader.read (&audio, 0, (int) length, 0, true, true);
    return audio;
}

juce::String displayNameOf (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

} // namespace melisorn
