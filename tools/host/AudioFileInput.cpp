/*
 * Opens an audio file for a render and reads it back in blocks at a chosen rate. open() takes the
 * file through InputFile, finds a JUCE reader for it and checks its header. It then sets the
 * reader's length to what samplesPresent finds in the file, and keeps the header's figure as
 * claimedLength. prepare() must come before any read(): it builds a fresh reader source from the
 * start, puts a resampler on top when the rates differ, and points `source` at whichever of the
 * two read() pulls from. Calling prepare() again releases the old chain and starts from the
 * beginning.
 */
#include "AudioFileInput.h"

#include "SamplesPresent.h"

#include <cmath>

namespace veltrane::host
{
std::unique_ptr<AudioFileInput> AudioFileInput::open (const juce::File& file, juce::String& error)
{
    std::unique_ptr<AudioFileInput> input (new AudioFileInput());
    input->file = InputFile::open (file, error);
    if (input->file == nullptr)
        return nullptr;

    // Everything below reads the file that was opened and found regular, by its descriptor.
    const auto opened = input->file->getOpenedFile();
    // The formats are chosen by the name's extension, as JUCE chooses them for a file.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The first format that both accepts the name and yields a reader wins. release() hands the
    // stream to createReaderFor, which deletes it when no reader comes of it.
    for (auto* format : formats)
        if (input->reader == nullptr && format->canHandleFile (file))
            if (auto stream = opened.createInputStream())
                input->reader.reset (format->createReaderFor (stream.release(), true));
    if (input->reader == nullptr)
    {
        error = "not an audio file JUCE reads (WAV, AIFF, FLAC, Ogg Vorbis, MP3), or damaged";
        return nullptr;
    }

    auto& reader = *input->reader;
    // Written as `! (rate > 0.0)` so that a NaN rate is refused too.
    if (reader.numChannels < 1 || ! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
    {
        error = "its header gives no channels or no sample rate";
        return nullptr;
    }

    // The header's figure is kept before it is overwritten. Every later getLength() and read sees
    // only the samples present.
    input->claimedLength = reader.lengthInSamples;
    reader.lengthInSamples = samplesPresent (opened, reader);
    if (reader.lengthInSamples <= 0)
    {
        error = input->claimedLength > 0 ? "it holds no audio data (its header claims "
                                               + describeDuration (input->claimedLength, reader.sampleRate) + ")"
                                         : "it holds no audio";
        return nullptr;
    }
    return input;
}

bool AudioFileInput::claimsMoreThanItHolds() const
{
    const auto estimated = reader->getFormatName() == juce::MP3AudioFormat().getFormatName();
    // An MP3 is allowed one second of slack. At 44100 Hz, a claim of 1,000,000 against 960,000
    // held passes, because 1,000,000 is not more than 1,004,100. Any other format fails on a
    // single missing sample.
    const auto tolerance = estimated ? (juce::int64) reader->sampleRate : 0;
    return claimedLength > getLength() + tolerance;
}

AudioFileInput::~AudioFileInput()
{
    if (source != nullptr)
        source->releaseResources();
}

juce::int64 AudioFileInput::prepare (double rate, int blockSize)
{
    if (source != nullptr)
        source->releaseResources();
    // The resampler points at the old reader source, so it goes first.
    resampler.reset();
    readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.get(), false);
    source = readerSource.get();

    const auto ratio = reader->sampleRate / rate;
    if (std::abs (ratio - 1.0) > 1.0e-9)
    {
        resampler = std::make_unique<juce::ResamplingAudioSource> (readerSource.get(), false, getNumChannels());
        resampler->setResamplingRatio (ratio);
        source = resampler.get();
    }

    source->prepareToPlay (blockSize, rate);
    // A 48000-sample file at 48 kHz, prepared at 44.1 kHz, has a ratio of about 1.088 and gives
    // llround(48000 / 1.088…) = 44100 samples.
    return resampler == nullptr ? getLength() : (juce::int64) std::llround ((double) getLength() / ratio);
}

void AudioFileInput::read (juce::AudioBuffer<float>& block, int numSamples)
{
    // The sources fill as many channels as the buffer they are given has: the file's own.
    juce::AudioBuffer<float> fileChannels (block.getArrayOfWritePointers(), getNumChannels(), numSamples);
    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&fileChannels, 0, numSamples));
}

juce::String describeDuration (juce::int64 samples, double sampleRate)
{
    const auto seconds = (double) samples / sampleRate;
    if (seconds < 60.0)
        return juce::String (seconds, 1) + " s";

    // 186 s gives "3 min 06 s", and 11160 s gives "3 h 06 min". The leftover seconds are dropped
    // past an hour.
    const auto whole = (juce::int64) seconds;
    if (whole < 3600)
        return juce::String (whole / 60) + " min " + juce::String (whole % 60).paddedLeft ('0', 2) + " s";
    return juce::String (whole / 3600) + " h " + juce::String ((whole / 60) % 60).paddedLeft ('0', 2) + " min";
}

} // namespace veltrane::host
