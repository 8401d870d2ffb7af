#include "AnalysedAudioCopy.h"

#include "AudioFileDecoding.h"
#include "platform/PlatformFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace melisorn
{
namespace
{
    constexpr int framesPerPiece = 65536;

    // The framework's writers take an output stream (and own it); this one goes to the checked
    // temporary file and remembers a failed write, which the writers do not always pass on.
    class CheckedWriterStream : public juce::OutputStream
    {
    public:
        CheckedWriterStream (veltrane::platform::CheckedFileWriter& out, bool& failedFlag) : file (out), failed (failedFlag) {}

        void flush() override {}
        juce::int64 getPosition() override { return file.getPosition(); }

        bool setPosition (juce::int64 position) override
        {
            failed = failed || ! file.seek (position);
            return ! failed;
        }

        bool write (const void* data, size_t size) override
        {
            failed = failed || ! file.write (data, size);
            return ! failed;
        }

    private:
        veltrane::platform::CheckedFileWriter& file;
        bool& failed;
    };
}

AnalysedAudioCopy copyAnalysedAudio (const juce::File& source, const juce::File& copy, const AnalysedAudioLimits& limits,
                                     const std::function<bool (float done)>& carryOn)
{
    auto reader = openAudioReader (source);
    if (reader == nullptr || copy == juce::File())
        return reader == nullptr ? AnalysedAudioCopy::unreadable : AnalysedAudioCopy::notWritten;

    // As many frames as readAudioStart takes from the original.
    const auto frames = juce::jmin ((juce::int64) (reader->sampleRate * limits.maxSeconds), reader->lengthInSamples);
    const auto channels = (int) reader->numChannels;
    if (frames * channels > limits.maxSamples)
        return AnalysedAudioCopy::tooLarge;

    bool failed = false, abandoned = false;
    const bool written = veltrane::platform::replaceFileAtomicallyWith (copy.getFullPathName().toStdString(),
                                                                         [&] (veltrane::platform::CheckedFileWriter& file)
    {
        auto stream = std::make_unique<CheckedWriterStream> (file, failed);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels, 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        juce::AudioBuffer<float> piece (channels, (int) juce::jmin ((juce::int64) framesPerPiece, juce::jmax ((juce::int64) 1, frames)));
        for (juce::int64 done = 0; done < frames;)
        {
            const auto count = (int) juce::jmin ((juce::int64) piece.getNumSamples(), frames - done);
            piece.clear();
            reader->read (&piece, 0, count, done, true, true);
            if (! writer->writeFromAudioSampleBuffer (piece, 0, count) || failed)
                return false;

            done += count;
            if (! carryOn ((float) ((double) done / (double) frames)))
            {
                abandoned = true;
                return false;
            }
        }

        writer.reset(); // writes the header with the final lengths
        return ! failed;
    });

    if (written)
        return AnalysedAudioCopy::copied;
    return abandoned ? AnalysedAudioCopy::abandoned : AnalysedAudioCopy::notWritten;
}

} // namespace melisorn
