// Shared by the sound tests: a fixed voice-like test signal, host-sized block rendering and the
// comparison with a render stored in references/ from the code whose sound must be kept.
// VELTRANE_WRITE_SOUND_REFERENCES=1 writes the references that do not exist yet (a new block's
// render, made from its code before the rework); existing ones are never rewritten by it.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

namespace soundtest
{
constexpr double sampleRate = 48000.0;
constexpr int numFrames = 48000;
constexpr int blockSize = 512;

// A second of a voice-like signal: a tone with harmonics and a sibilant noise burst, in
// phrases that rise, fall and stop, so that every detector crosses its thresholds both ways.
inline juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> signal (2, numFrames);
    std::mt19937 random (17);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto phrase = std::fmod (t, 0.25);
        const auto envelope = phrase < 0.15 ? std::sin (juce::MathConstants<double>::pi * phrase / 0.15) : 0.0;
        const auto voice = 0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                         + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t);
        const auto sibilance = phrase > 0.1 && phrase < 0.14 ? 0.3 : 0.0;
        for (int c = 0; c < 2; ++c)
            signal.setSample (c, i, (float) (envelope * voice * (c == 0 ? 1.0 : 0.8)) + (float) sibilance * noise (random));
    }
    return signal;
}

using Renderer = std::function<void (juce::AudioBuffer<float>&)>;

// A named render of the test signal, compared with the stored render of the same name.
struct Case
{
    const char* name;
    Renderer render;
};

// Runs a block's process over the signal in host-sized pieces.
inline void inBlocks (juce::AudioBuffer<float>& audio, const std::function<void (float* const*, int)>& process, int pieceSize = blockSize)
{
    for (int start = 0; start < audio.getNumSamples(); start += pieceSize)
    {
        const auto count = std::min (pieceSize, audio.getNumSamples() - start);
        float* channels[2] = { audio.getWritePointer (0) + start, audio.getWritePointer (1) + start };
        process (channels, count);
    }
}

inline juce::File referenceFile (const char* name)
{
    return juce::File (VELTRANE_SOUND_REFERENCES).getChildFile (juce::String (name).replaceCharacter (' ', '-') + ".f32");
}

// Error energy over signal energy, in dB; identical renders give -400.
inline double errorDb (const juce::AudioBuffer<float>& actual, const juce::MemoryBlock& stored)
{
    const auto* expected = static_cast<const float*> (stored.getData());
    double error = 0.0, signal = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numFrames; ++i)
        {
            const auto e = (double) expected[c * numFrames + i];
            const auto d = (double) actual.getSample (c, i) - e;
            error += d * d;
            signal += e * e;
        }
    return error == 0.0 ? -400.0 : 10.0 * std::log10 (error / std::max (signal, 1.0e-30));
}

// Renders the test signal through `render` and compares it with the stored render `name`: the
// error has to stay `limitDb` below the signal, and the block must have changed the signal.
inline void expectSoundsAsStored (const char* name, const Renderer& render, double limitDb = -100.0)
{
    SCOPED_TRACE (name);
    auto audio = testSignal();
    render (audio);

    const auto file = referenceFile (name);
    if (std::getenv ("VELTRANE_WRITE_SOUND_REFERENCES") != nullptr && ! file.existsAsFile())
    {
        juce::MemoryBlock data;
        for (int ch = 0; ch < 2; ++ch)
            data.append (audio.getReadPointer (ch), sizeof (float) * (size_t) numFrames);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return;
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (file.loadFileAsData (stored)) << file.getFullPathName();
    ASSERT_EQ (stored.getSize(), sizeof (float) * 2 * (size_t) numFrames);

    // The block must have done something, or the comparison would prove nothing.
    ASSERT_GT (errorDb (testSignal(), stored), -60.0);

    const auto error = errorDb (audio, stored);
    ::testing::Test::RecordProperty (juce::String (name).replaceCharacter (' ', '_').toStdString() + "_error_db", juce::String (error, 1).toStdString());
    EXPECT_LT (error, limitDb);
}
} // namespace soundtest
