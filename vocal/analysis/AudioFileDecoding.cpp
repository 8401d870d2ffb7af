#include "AudioFileDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace melisorn
{
std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file)
{
    if (! file.existsAsFile())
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
