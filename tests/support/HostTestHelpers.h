// Helpers for host tests: load a built bundle (failing the test if it cannot be loaded) and
// move test audio in and out of JUCE buffers.
#pragma once

#include "tests/support/Signals.h"
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>

namespace veltrane::test
{
inline juce::AudioBuffer<float> toBuffer (const Audio& audio)
{
    juce::AudioBuffer<float> buffer (audio.numChannels(), audio.numSamples());
    for (int ch = 0; ch < audio.numChannels(); ++ch)
        buffer.copyFrom (ch, 0, audio.channels[(size_t) ch].data(), audio.numSamples());
    return buffer;
}

inline Audio toAudio (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        audio.channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    return audio;
}

/** Loads one of the suite's built bundles; throws (failing the test) if it cannot. */
inline std::unique_ptr<host::HostedPlugin> loadBundle (const juce::String& name, double sampleRate = 48000.0,
                                                       int blockSize = 512, int numChannels = 2)
{
    juce::String error;
    auto plugin = host::HostedPlugin::load (host::bundlePath (name), sampleRate, blockSize, error, numChannels);
    if (plugin == nullptr)
        throw std::runtime_error (("cannot load " + name + ": " + error).toStdString());
    return plugin;
}

/** Makes this process's own JUCE timer thread exist (it starts with the first timer), so that a
    thread that appears after a bundle loads is one the plug-in started. */
inline void startHostTimerThread()
{
    struct Once : juce::Timer
    {
        void timerCallback() override { fired = true; }
        bool fired = false;
    } once;
    once.startTimer (1);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (! once.fired && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    once.stopTimer();
}

inline Audio renderThrough (host::HostedPlugin& plugin, const Audio& input)
{
    return toAudio (plugin.render (toBuffer (input)), plugin.getSampleRate());
}

} // namespace veltrane::test
