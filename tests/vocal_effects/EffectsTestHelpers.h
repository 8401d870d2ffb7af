// Buffers and signals shared by the vocal effect tests.
#pragma once

#include "tests/support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace effectstest
{
    // Copies each channel of the test signal into a JUCE buffer with the same channel and sample
    // counts, so the generators below can feed effects that take juce::AudioBuffer.
    inline juce::AudioBuffer<float> toBuffer (const veltrane::test::Audio& audio)
    {
        juce::AudioBuffer<float> buffer (audio.numChannels(), audio.numSamples());

        for (int c = 0; c < audio.numChannels(); ++c)
            buffer.copyFrom (c, 0, audio.channels[(size_t) c].data(), audio.numSamples());

        return buffer;
    }

    inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, uint32_t seed)
    {
        // The generator's sample rate is fixed at 44100 Hz here, which is the rate the noise-based
        // tests prepare their effects with.
        return toBuffer (veltrane::test::makeNoise (channels, samples, 44100.0, amplitude, seed));
    }

    inline juce::AudioBuffer<float> sine (int channels, int samples, double sampleRate, double hz, float amplitude)
    {
        return toBuffer (veltrane::test::makeSine (channels, samples, sampleRate, hz, amplitude));
    }

    inline juce::AudioBuffer<float> constant (int channels, int samples, float value)
    {
        // JUCE does not promise that a newly built buffer is cleared, so every channel is filled
        // before the buffer is returned.
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);

        return buffer;
    }

    // Stops at the first NaN or infinity; a buffer with no channels or no samples counts as
    // finite.
    inline bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    inline float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        float worst = 0.0f;

        // Only a's length is walked, so b needs at least as many samples and both need the
        // channel; identical buffers give exactly 0, which the tests compare with EXPECT_EQ.
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

        return worst;
    }

    // First sample index at which the channel's magnitude exceeds the threshold, or -1.
    inline int firstAbove (const juce::AudioBuffer<float>& buffer, int channel, float threshold, int from = 0)
    {
        // The comparison is strict, so a sample equal to the threshold does not count; a nonzero
        // from lets a caller skip an impulse it placed itself.
        for (int i = from; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (channel, i)) > threshold)
                return i;

        return -1;
    }
}
