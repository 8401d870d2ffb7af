// Helpers for host tests: load a built bundle (failing the test if it cannot be loaded), move
// test audio in and out of JUCE buffers, play noise through a plug-in on an audio thread of its
// own, and read an editor's window until it shows what a test waits for.
#pragma once

#include "tests/support/Signals.h"
#include "tools/host/EditorSnapshot.h"
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

/** Noise (peaks of 0.25) through a plug-in on a thread of its own, a block about every
    millisecond, as a host plays. Clearing `playing` stops the blocks (a stopped host calls
    nothing); setting `deactivate` makes the thread deactivate the processor (JUCE's
    releaseResources: setProcessing (false), then setActive (false)) and send no more. */
class NoiseOnAnAudioThread
{
public:
    NoiseOnAnAudioThread (host::HostedPlugin& plugin, int blockSize, int seed)
        : thread ([this, &plugin, blockSize, seed]
          {
              juce::AudioBuffer<float> buffer (2, blockSize);
              juce::Random random (seed);
              while (! stop.load())
              {
                  if (deactivate.load())
                  {
                      plugin.instance().releaseResources();
                      return;
                  }
                  if (! playing.load())
                  {
                      std::this_thread::sleep_for (std::chrono::milliseconds (5));
                      continue;
                  }
                  for (int ch = 0; ch < 2; ++ch)
                      for (int i = 0; i < blockSize; ++i)
                          buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
                  plugin.processBlock (buffer);
                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
              }
          })
    {
    }

    ~NoiseOnAnAudioThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<bool> playing { true }, deactivate { false };

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** Reads the editor's window now and then (its meters keep moving) until `shows` holds for what
    it read, for at most some 20 seconds; `image` keeps the last read. */
inline bool readWindowUntil (host::EditorWindow& window, const std::function<bool (const juce::Image&)>& shows, juce::Image& image)
{
    juce::String error;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        image = window.readNow (error);
        if (image.isValid() && shows (image))
            return true;
        host::EditorWindow::runLoop (200);
    }
    return false;
}

inline Audio renderThrough (host::HostedPlugin& plugin, const Audio& input)
{
    return toAudio (plugin.render (toBuffer (input)), plugin.getSampleRate());
}

} // namespace veltrane::test
