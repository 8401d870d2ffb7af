// The vocal chain's frame seen by a host through the built bundle: pending mute after a state
// load while playing and its cancellation when stopped, bit-exact bypass, and finite bounded
// output for non-finite input with every block switched on, stereo and mono.
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Loads the built bundle at 48 kHz with 512-sample blocks and the given channel count. It uses
// EXPECT_NE rather than ASSERT_NE because gtest's ASSERT macros can only be used in functions
// returning void. On failure it records the loader's error text and returns null, so every caller
// follows up with its own ASSERT_NE.
std::unique_ptr<veltrane::host::HostedPlugin> loadMelisorn (int numChannels = 2)
{
    juce::String error;
    auto plugin = veltrane::host::HostedPlugin::load (veltrane::host::bundlePath ("Melisorn"), 48000.0, 512, error, numChannels);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// A fixed seed makes each block reproducible from run to run. Every channel draws in turn from the
// same generator, so the channels of one block differ from each other. Samples are uniform in
// [-amplitude, amplitude).
juce::AudioBuffer<float> noiseBlock (int numChannels, int numSamples, float amplitude, unsigned seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-amplitude, amplitude);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, noise (random));
    return buffer;
}

// Reads the whole transport, flips only the playing flag and writes it back, so tempo and any
// other transport fields keep their values.
void playing (veltrane::host::HostedPlugin& plugin, bool isPlaying)
{
    auto transport = plugin.getTransport();
    transport.playing = isPlaying;
    plugin.setTransport (transport);
}
} // namespace

// The state is the plugin's own saved state, so the mute comes from the load itself, not from any
// change of settings. Blocks 0 to 7 must be exactly silent and blocks 8 and 9 must not be. That is
// 8 × 512 = 4096 samples, about 85 ms at 48 kHz.
TEST (MelisornHostChain, StateLoadWhilePlayingMutesEightBlocksOf512)
{
    auto plugin = loadMelisorn();
    ASSERT_NE (plugin, nullptr);
    playing (*plugin, true);

    plugin->loadState (plugin->saveState());

    for (int block = 0; block < 10; ++block)
    {
        auto buffer = noiseBlock (2, 512, 0.3f, (unsigned) block);
        plugin->processBlock (buffer);
        // getMagnitude is the peak absolute sample over every channel in the range 0 to 511, so
        // 0.0f means every sample is exactly zero.
        if (block < 8)
            EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << "block " << block;
        else
            EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f) << "block " << block;
    }
}

TEST (MelisornHostChain, StoppedTransportCancelsThePendingMute)
{
    auto plugin = loadMelisorn();
    ASSERT_NE (plugin, nullptr);
    playing (*plugin, true);
    plugin->loadState (plugin->saveState());

    auto buffer = noiseBlock (2, 512, 0.3f, 1);
    plugin->processBlock (buffer);
    // Only one of the pending muted blocks has been used up here.
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    // All three blocks after stopping must carry sound, so stopping removes the pending mute
    // immediately rather than letting it finish.
    playing (*plugin, false);
    for (int block = 0; block < 3; ++block)
    {
        buffer = noiseBlock (2, 512, 0.3f, 2 + (unsigned) block);
        plugin->processBlock (buffer);
        EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f) << "block " << block;
    }

    // Playing again: the mute is gone for good.
    playing (*plugin, true);
    // Had the mute only been paused, this block would still fall inside the remaining seven muted
    // blocks; hearing sound shows it was cancelled.
    buffer = noiseBlock (2, 512, 0.3f, 9);
    plugin->processBlock (buffer);
    EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
}

TEST (MelisornHostChain, BypassPassesAudioBitExactly)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        auto plugin = loadMelisorn (channels);
        ASSERT_NE (plugin, nullptr);
        playing (*plugin, true);
        // Reverb and modulator are off by default, so they are switched on to make bypass skip
        // every block, not just the default ones.
        plugin->setParameter ("reverbEnabled", 1.0f);
        plugin->setParameter ("modulatorEnabled", 1.0f);
        plugin->setBypassed (true);

        // ASSERT_EQ on floats demands bit-identical samples across six consecutive blocks, so
        // bypass may not even add rounding.
        for (int block = 0; block < 6; ++block)
        {
            const auto input = noiseBlock (channels, 512, 0.8f, 40 + (unsigned) block);
            auto buffer = input;
            plugin->processBlock (buffer);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "block " << block << " sample " << i;
        }

        // The chain really is there when not bypassed (compressors and gate change the signal).
        plugin->setBypassed (false);
        const auto input = noiseBlock (channels, 512, 0.8f, 77);
        auto buffer = input;
        plugin->processBlock (buffer);
        float difference = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                difference = std::max (difference, std::abs (buffer.getSample (ch, i) - input.getSample (ch, i)));
        // A peak difference above 0.001 at amplitude 0.8 shows that the bypass comparison above is
        // not passing trivially.
        EXPECT_GT (difference, 1.0e-3f);
    }
}

TEST (MelisornHostChain, NonFiniteInputGivesFiniteOutputWithinTwo)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        auto plugin = loadMelisorn (channels);
        ASSERT_NE (plugin, nullptr);
        playing (*plugin, true);
        // Every value is normalised 1.0: on for the switches, and the top of the range for the
        // makeup gains, brightness and band 5. This drives the chain to its loudest settings.
        for (auto* id : { "gateEnabled", "preCompEnabled", "eqEnabled", "deEsserEnabled", "compEnabled", "airEnabled",
                          "delayEnabled", "reverbEnabled", "modulatorEnabled", "compMakeupGain", "preCompMakeupGain",
                          "eqBrightness", "eqBand5" })
            plugin->setParameter (id, 1.0f);

        for (int block = 0; block < 30; ++block)
        {
            // An amplitude of 5.0 is far above full scale, so the bound checked below must come
            // from the chain itself.
            auto buffer = noiseBlock (channels, 512, 5.0f, 100 + (unsigned) block);
            // The NaN moves through channel 0 as block × 7: sample 0 in block 0 and sample 203 in
            // block 29.
            buffer.setSample (0, block * 7, std::nanf (""));
            // The infinity goes into the last channel, which is channel 0 in mono, at 511 − block:
            // from 511 down to 482. Its sign alternates each block. It never lands on the NaN's
            // sample, because block × 7 = 511 − block has no whole-number solution.
            buffer.setSample (channels - 1, 511 - block, block % 2 == 0 ? INFINITY : -INFINITY);
            plugin->processBlock (buffer);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    const auto x = buffer.getSample (ch, i);
                    // The check covers every sample, not just the corrupted ones, so a non-finite
                    // value spreading through filter or delay state would also fail it. The bound
                    // is 2.0 (about +6 dBFS).
                    ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 2.0f) << "block " << block << " ch " << ch << " i " << i << " = " << x;
                }
        }
    }
}
