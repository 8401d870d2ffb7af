// Shared helpers for the analysis tests: JUCE buffers of test signals and WAV files.
#pragma once

#include "tests/support/Signals.h"
#include "tests/support/TestEnvironment.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace melisorn::test
{
inline juce::AudioBuffer<float> toBuffer (const veltrane::test::Audio& audio)
{
    juce::AudioBuffer<float> buffer (audio.numChannels(), audio.numSamples());
    for (int ch = 0; ch < audio.numChannels(); ++ch)
        buffer.copyFrom (ch, 0, audio.channels[(size_t) ch].data(), audio.numSamples());
    return buffer;
}

inline juce::File writeTestWav (const std::string& fileName, const veltrane::test::Audio& audio,
                                veltrane::test::WavFormat format = veltrane::test::WavFormat::pcm16)
{
    const auto path = veltrane::test::makeScratchFolder ("wav") / fileName;
    if (! veltrane::test::writeWav (path, audio, format))
        throw std::runtime_error ("cannot write " + path.string());
    return juce::File (path.string());
}

/** A constant (DC) level per 50 ms window, one window per entry, at the given rate. */
inline veltrane::test::Audio makeWindowLevels (const std::vector<float>& levelsDb, double sampleRate)
{
    const int window = (int) (sampleRate * 50.0 / 1000.0);
    auto audio = veltrane::test::makeSilence (1, window * (int) levelsDb.size(), sampleRate);
    for (size_t w = 0; w < levelsDb.size(); ++w)
        for (int i = 0; i < window; ++i)
            audio.channels[0][w * (size_t) window + (size_t) i] = std::pow (10.0f, levelsDb[w] / 20.0f);
    return audio;
}
} // namespace melisorn::test
