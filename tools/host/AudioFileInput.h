// An audio file read block by block for a render: a regular file only, its real length (a header
// that claims more audio than the file holds is not believed: only the data that is there is
// read, see SamplesPresent.h), and its blocks at the rate the plug-in runs at (resampled when the
// file's rate differs).
#pragma once

#include "InputFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace veltrane::host
{
class AudioFileInput
{
public:
    /** Opens `file` (any format JUCE reads); nothing, with `error` set, when it is no regular
        file, cannot be read or holds no audio. */
    static std::unique_ptr<AudioFileInput> open (const juce::File& file, juce::String& error);
    ~AudioFileInput();

    double getFileRate() const noexcept { return reader->sampleRate; }
    int getNumChannels() const noexcept { return (int) reader->numChannels; }
    /** Samples (at the file's rate) that the file holds. */
    juce::int64 getLength() const noexcept { return reader->lengthInSamples; }
    /** Samples its header claims; more than getLength() when the header lies or the file was cut. */
    juce::int64 getClaimedLength() const noexcept { return claimedLength; }
    /** Whether the header claims more than the file holds, beyond what a length estimated from
        the file's size can be off by (an MP3 without a Xing header states no length: JUCE
        reckons one from the size of the file and of its first frame). */
    bool claimsMoreThanItHolds() const;

    /** Reads from the start again at `rate` in blocks of at most `blockSize`; returns how many
        samples at that rate the file gives. */
    juce::int64 prepare (double rate, int blockSize);
    bool isResampled() const noexcept { return resampler != nullptr; }

    /** The next `numSamples` samples into the first getNumChannels() channels of `block`. */
    void read (juce::AudioBuffer<float>& block, int numSamples);

private:
    AudioFileInput() = default;

    std::unique_ptr<InputFile> file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 claimedLength = 0;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioSource* source = nullptr;
};

/** A length in samples as people read it: "2.2 s", "3 min 06 s", "3 h 06 min". */
juce::String describeDuration (juce::int64 samples, double sampleRate);

} // namespace veltrane::host
