#include "AudioFileInput.h"

#include <cmath>

namespace veltrane::host
{
namespace
{
    // How many samples of an uncompressed file (WAV, RF64, AIFF) are really there: JUCE reads their
    // data at an offset the header gives and fills whatever lies past the file's end with silence,
    // for as long as the header says. A memory map of the data is clipped to the file's size,
    // which gives the samples present; formats without such a reader keep their decoder's length.
    juce::int64 samplesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (auto* format : formats)
        {
            if (format->getFormatName() != reader.getFormatName())
                continue;

            std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));
            if (mapped == nullptr)
                return reader.lengthInSamples;
            if (! mapped->mapEntireFile())
                return 0; // not one whole sample after the header
            return juce::jmin (reader.lengthInSamples, mapped->getMappedSection().getEnd());
        }
        return reader.lengthInSamples;
    }
}

std::unique_ptr<AudioFileInput> AudioFileInput::open (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = file.isDirectory() ? "it is a folder" : "no such file";
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<AudioFileInput> input (new AudioFileInput());
    input->reader.reset (formats.createReaderFor (file));
    if (input->reader == nullptr)
    {
        error = "not an audio file JUCE reads (WAV, AIFF, FLAC, Ogg Vorbis, MP3), or damaged";
        return nullptr;
    }

    auto& reader = *input->reader;
    if (reader.numChannels < 1 || ! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
    {
        error = "its header gives no channels or no sample rate";
        return nullptr;
    }

    input->claimedLength = reader.lengthInSamples;
    reader.lengthInSamples = samplesPresent (file, reader);
    if (reader.lengthInSamples <= 0)
    {
        error = input->claimedLength > 0 ? "it holds no audio data (its header claims "
                                               + describeDuration (input->claimedLength, reader.sampleRate) + ")"
                                         : "it holds no audio";
        return nullptr;
    }
    return input;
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

    const auto whole = (juce::int64) seconds;
    if (whole < 3600)
        return juce::String (whole / 60) + " min " + juce::String (whole % 60).paddedLeft ('0', 2) + " s";
    return juce::String (whole / 3600) + " h " + juce::String ((whole / 60) % 60).paddedLeft ('0', 2) + " min";
}

} // namespace veltrane::host
