#include "AnalysedAudioCopy.h"

#include "AudioFileDecoding.h"
#include "platform/PlatformFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace melisorn
{
namespace
{
    // No more than a decoder holds decoded ahead of what it hands out (the framework's Ogg Vorbis
    // reader: 4096 frames), so that after a file's real end the next piece is all padding.
    constexpr int framesPerPiece = 4096;

    bool isSilent (const juce::AudioBuffer<float>& piece, int count)
    {
        for (int ch = 0; ch < piece.getNumChannels(); ++ch)
            if (piece.getMagnitude (ch, 0, count) != 0.0f)
                return false;
        return true;
    }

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

AnalysedAudioCopyResult copyAnalysedAudio (const juce::File& source, const juce::File& copy, const AnalysedAudioLimits& limits,
                                           const std::function<bool (float done)>& carryOn)
{
    if (! carryOn (0.0f))
        return { AnalysedAudioCopy::abandoned };

    auto reader = openAudioReader (source);
    if (reader == nullptr || copy == juce::File())
        return { reader == nullptr ? AnalysedAudioCopy::unreadable : AnalysedAudioCopy::notWritten };

    AnalysedAudioCopyResult result { AnalysedAudioCopy::notWritten, (int) reader->numChannels, reader->sampleRate };

    // As many frames as readAudioStart takes from the original.
    const auto frames = juce::jmin ((juce::int64) (reader->sampleRate * limits.maxSeconds), reader->lengthInSamples);
    const auto channels = (int) reader->numChannels;
    if (frames * channels > limits.maxSamples)
    {
        result.outcome = AnalysedAudioCopy::tooLarge;
        return result;
    }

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
        const auto opened = timesAskedPastTheEnd (*reader);
        for (juce::int64 done = 0; done < frames;)
        {
            const auto before = timesAskedPastTheEnd (*reader);
            const auto count = (int) juce::jmin ((juce::int64) piece.getNumSamples(), frames - done);
            piece.clear();
            reader->read (&piece, 0, count, done, true, true);

            // A compressed file whose header claimed more than it holds: once its decoder has run
            // dry, a piece of nothing but silence is the framework's padding, not the file. (The
            // last piece the header promised is kept: an honest file's own silence may end there.)
            const bool ranDry = before > opened;
            if (ranDry && done + count < frames && isSilent (piece, count))
                break;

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

    result.outcome = written ? AnalysedAudioCopy::copied : abandoned ? AnalysedAudioCopy::abandoned : AnalysedAudioCopy::notWritten;
    return result;
}

} // namespace melisorn
