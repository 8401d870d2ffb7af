// Small helpers shared by the reverb tests: deterministic buffers and a prepared reverb.
#pragma once

#include "vocal/processor/reverb/QuillmarReverbAudioProcessor.h"
#include "vocal/processor/reverb/ReverbParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace reverb_test
{
// Each sample is (nextFloat() * 2 - 1) * amplitude, so values lie in [-amplitude, amplitude); a
// juce::Random seeded the same way repeats its sequence, so equal arguments give identical buffers
// on every run.
inline juce::AudioBuffer<float> noise (int channels, int samples, int seed, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
    return buffer;
}

inline juce::AudioBuffer<float> silence (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // JUCE's AudioBuffer constructor leaves the samples uninitialised, so this clear is what makes
    // the buffer silent.
    buffer.clear();
    return buffer;
}

inline void process (QuillmarReverbAudioProcessor& reverb, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    // processBlock needs a MIDI buffer, and an empty one is passed on each call.
    reverb.processBlock (buffer, midi);
}

/** Runs enough silence for the 50 ms level ramps to settle. */
inline void settle (QuillmarReverbAudioProcessor& reverb, double sampleRate = 44100.0)
{
    // At 44100 Hz this is 2646 stereo samples (60 ms, 10 ms past the ramp time), processed as a
    // single block.
    auto quiet = silence (2, (int) (sampleRate * 0.06));
    process (reverb, quiet);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

inline float peak (const juce::AudioBuffer<float>& buffer, int channel)
{
    float p = 0.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        p = std::max (p, std::abs (buffer.getSample (channel, i)));
    return p;
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

inline juce::MemoryBlock stateFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML (xmlText);
    // Text that fails to parse leaves the block empty instead of failing; otherwise
    // copyXmlToBinary stores the XML in the binary form that getXmlFromBinary reads back.
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}
} // namespace reverb_test
