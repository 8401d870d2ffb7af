#include "AudioFileDecoding.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "platform/XmlInputGuard.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace melisorn
{
namespace
{
    // The one descriptor a dropped file is read through (the framework's file streams open it by
    // name again). It also notes how far the decoder has read, which only the stream can see.
    class DescriptorInputStream final : public juce::InputStream
    {
    public:
        explicit DescriptorInputStream (int descriptor)
            : fd (descriptor), gate (veltrane::platform::environmentValue (audioReadGateVariable))
        {
            struct stat info {};
            length = fstat (fd, &info) == 0 ? (juce::int64) info.st_size : 0;
        }

        ~DescriptorInputStream() override { close (fd); }

        juce::int64 getTotalLength() override { return length; }
        juce::int64 getPosition() override { return position; }

        bool isExhausted() override
        {
            const bool atEnd = position >= length;
            if (atEnd)
                ++askedPastTheEnd; // decoders ask this when they want more
            return atEnd;
        }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, length, newPosition);
            return true;
        }

        int read (void* destination, int bytes) override
        {
            if (bytes <= 0)
                return 0;
            if (position >= length)
            {
                ++askedPastTheEnd;
                return 0;
            }

            if (! gate.empty())
                waitAtTheGate();

            const auto wanted = (size_t) juce::jmin ((juce::int64) bytes, length - position);
            const auto got = veltrane::platform::readBytesAt (fd, position, destination, wanted);
            position += (juce::int64) got;
            return (int) got;
        }

        juce::int64 getTimesAskedPastTheEnd() const noexcept { return askedPastTheEnd; }

    private:
        void waitAtTheGate() const
        {
            const int gateFd = open (gate.c_str(), O_RDONLY | O_CLOEXEC);
            if (gateFd >= 0)
                close (gateFd);
        }

        const int fd;
        const std::string gate;
        juce::int64 length = 0, position = 0;
        juce::int64 askedPastTheEnd = 0;
    };

    int chunkName (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); }

    struct WavLayout
    {
        bool xmlChunksSafe = true;
        std::optional<juce::int64> dataStart;
    };

    // The framework's WAV reader parses every "iXML" and "axml" chunk with its recursive XML reader,
    // which also trusts the text to be valid UTF-8: a dropped file with one nested deep enough
    // crashes the host. Its chunk walk is followed here (RIFF and RF64), such chunks are checked
    // first, and the start of the audio data is noted as the reader will find it. Files that are
    // not WAV have nothing to check.
    WavLayout walkWavChunks (juce::InputStream& in)
    {
        constexpr juce::int64 maxXmlChunkBytes = 8 * 1024 * 1024;

        WavLayout layout;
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
            return layout;
        }

        const auto startOfRiffChunk = in.getPosition();
        if (in.readInt() != chunkName ("WAVE"))
            return layout;

        if (isRF64)
        {
            if (in.readInt() != chunkName ("ds64"))
                return layout;
            const auto length = (juce::uint32) in.readInt();
            if (length < 28)
                return layout;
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

            if (type == chunkName ("data"))
            {
                layout.dataStart = in.getPosition();
                if (isRF64 && dataLength > 0)
                    chunkEnd = in.getPosition() + dataLength + (dataLength & 1);
            }

            if (type == chunkName ("iXML") || type == chunkName ("axml"))
            {
                const auto size = juce::jmin ((juce::int64) length, fileSize - in.getPosition());
                if (size > maxXmlChunkBytes)
                    return { false, {} };

                juce::MemoryBlock text;
                in.readIntoMemoryBlock (text, (ssize_t) size);
                if (! veltrane::platform::isXmlTextSafeToParse (static_cast<const char*> (text.getData()), text.getSize()))
                    return { false, {} };
            }

            in.setPosition (chunkEnd); // always past the header just read, so the walk ends
        }
        return layout;
    }

    // Where the framework's AIFF reader finds the samples: the "SSND" chunk's data after its
    // offset and block-size fields, plus the offset.
    std::optional<juce::int64> aiffDataStart (juce::InputStream& in)
    {
        if (in.readInt() != chunkName ("FORM"))
            return std::nullopt;
        in.readIntBigEndian();
        const auto kind = in.readInt();
        if (kind != chunkName ("AIFF") && kind != chunkName ("AIFC"))
            return std::nullopt;

        std::optional<juce::int64> start;
        while (! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readIntBigEndian();
            const auto chunkEnd = in.getPosition() + length + (length & 1);

            if (type == chunkName ("SSND"))
            {
                const auto offset = (juce::uint32) in.readIntBigEndian();
                start = in.getPosition() + 4 + (juce::int64) offset;
            }
            in.setPosition (chunkEnd);
        }
        return start;
    }

    // Uncompressed samples lie at a fixed size each from the data's start: a header that claims
    // more frames than the file's bytes hold is cut back to them (the framework's readers would
    // hand out silence for the rest, up to terabytes of it).
    void believeOnlyTheBytesThere (juce::AudioFormatReader& reader, std::optional<juce::int64> dataStart, juce::int64 fileSize)
    {
        const auto format = reader.getFormatName();
        if (format != juce::WavAudioFormat().getFormatName() && format != juce::AiffAudioFormat().getFormatName())
            return;

        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
        if (bytesPerFrame <= 0)
            return;

        const auto bytesThere = juce::jmax ((juce::int64) 0, fileSize - dataStart.value_or (0));
        reader.lengthInSamples = juce::jlimit ((juce::int64) 0, reader.lengthInSamples, bytesThere / bytesPerFrame);
    }

}

std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file)
{
    // Only a regular file (a link to one is fine): opening a FIFO or a device would wait for ever.
    const int fd = veltrane::platform::openChosenFile (file.getFullPathName().toStdString());
    if (fd < 0)
        return nullptr;

    auto stream = std::make_unique<DescriptorInputStream> (fd);
    const auto fileSize = stream->getTotalLength();
    const auto wav = walkWavChunks (*stream);
    if (! wav.xmlChunksSafe)
        return nullptr;
    std::optional<juce::int64> dataStart = wav.dataStart;
    if (! dataStart.has_value())
    {
        stream->setPosition (0);
        dataStart = aiffDataStart (*stream);
    }
    stream->setPosition (0);

    // The formats whose extension the file has, in turn, as the framework's own open by name does.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;
        reader.reset (format->createReaderFor (stream.get(), false));
        if (reader != nullptr)
            stream.release(); // the reader owns it now
        else
            stream->setPosition (0);
    }

    // A header can claim anything: refuse rates and lengths no real vocal file has.
    if (reader == nullptr
        || ! std::isfinite (reader->sampleRate) || reader->sampleRate < 1000.0 || reader->sampleRate > 768000.0
        || reader->numChannels == 0 || reader->numChannels > 64 || reader->lengthInSamples < 0)
        return nullptr;

    believeOnlyTheBytesThere (*reader, dataStart, fileSize);
    return reader;
}

juce::int64 timesAskedPastTheEnd (const juce::AudioFormatReader& reader)
{
    if (const auto* stream = dynamic_cast<const DescriptorInputStream*> (reader.input))
        return stream->getTimesAskedPastTheEnd();
    return 0;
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
