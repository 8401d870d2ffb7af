// Every bundle of the suite, loaded through our VST3 host: identity, audio through the host
// bypass, silence in stays silence out, a saved state restores into a fresh instance, states load
// while blocks run, and instances close right after a change.
#include "tools/host/HostedPlugin.h"
#include "tests/support/HostTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
struct Expected
{
    const char* name;
    const char* category;
};

const Expected bundles[] = {
    { "Melisorn", "Fx|Analyzer|Delay|Distortion|Dynamics|EQ|Reverb|Tools" },
    { "Tessarel", "Fx|Analyzer|Dynamics|Tools" },
    { "Quorvane", "Fx|Analyzer|Dynamics|Mastering|Tools" },
};

class SuiteBundle : public ::testing::TestWithParam<Expected> {};
}

TEST_P (SuiteBundle, ReportsItsIdentity)
{
    const auto expected = GetParam();
    auto plugin = loadBundle (expected.name);
    const auto id = plugin->identity();

    EXPECT_EQ (id.name, expected.name);
    EXPECT_EQ (id.vendor, "Veltrane");
    EXPECT_EQ (id.version, "1.0.0");
    EXPECT_EQ (id.category, expected.category);
    EXPECT_EQ (id.numInputChannels, 2);
    EXPECT_EQ (id.numOutputChannels, 2);
    EXPECT_FALSE (id.acceptsMidi);
    EXPECT_FALSE (id.producesMidi);

    int bypassCount = 0;
    for (auto& p : plugin->parameters())
        bypassCount += p.isBypass ? 1 : 0;
    EXPECT_EQ (bypassCount, 1) << "exactly one host bypass";

    // Validators reject a program without a name.
    EXPECT_EQ (plugin->programNames(), juce::StringArray (expected.name));
}

TEST_P (SuiteBundle, BypassPassesASineThroughDelayedOnlyByTheLatency)
{
    for (int blockSize : { 64, 512 })
    {
        auto plugin = loadBundle (GetParam().name, 48000.0, blockSize);
        plugin->setBypassed (true);
        const auto latency = plugin->identity().latencySamples;

        const auto input = makeSine (2, 48000, 48000.0, 440.0, 0.5f);
        const auto output = renderThrough (*plugin, input);

        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < input.numSamples(); ++i)
                worst = std::max (worst, std::abs (output.channels[(size_t) ch][(size_t) i] - input.channels[(size_t) ch][(size_t) (i - latency)]));
        EXPECT_EQ (worst, 0.0f) << GetParam().name << " block " << blockSize;
    }
}

TEST_P (SuiteBundle, SilenceStaysSilent)
{
    auto plugin = loadBundle (GetParam().name);
    const auto output = renderThrough (*plugin, makeSilence (2, 48000, 48000.0));
    EXPECT_TRUE (allFinite (output));
    EXPECT_LT (peakOf (output), 1.0e-6f);
}

TEST_P (SuiteBundle, SavedStateRestoresIntoAFreshInstance)
{
    auto first = loadBundle (GetParam().name);
    // move every non-bypass parameter away from its default
    for (auto& p : first->parameters())
        if (! p.isBypass)
            first->setParameter (p.id, p.defaultValue > 0.5f ? 0.2f : 0.8f);

    const auto state = first->saveState();
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadBundle (GetParam().name);
    second->loadState (state);

    for (auto& p : first->parameters())
        if (! p.isBypass)
            EXPECT_EQ (second->getParameterText (p.id), first->getParameterText (p.id)) << p.name;

    const auto again = second->saveState();
    EXPECT_EQ (again, state);
}

TEST_P (SuiteBundle, GarbageStateIsIgnoredSafely)
{
    auto plugin = loadBundle (GetParam().name);
    const auto before = plugin->saveState();

    juce::Random random (1234);
    for (int size : { 0, 1, 4, 13, 200, 5000 })
    {
        juce::MemoryBlock garbage ((size_t) size);
        for (int i = 0; i < size; ++i)
            static_cast<char*> (garbage.getData())[i] = (char) random.nextInt (256);
        plugin->loadState (garbage);
    }

    const auto output = renderThrough (*plugin, makeSine (2, 4800, 48000.0, 440.0, 0.5f));
    EXPECT_TRUE (allFinite (output));
}

// A host loads states (presets, undo) on its own thread while the audio thread runs blocks. Every
// block stays finite and the last state loaded is the one that holds.
TEST_P (SuiteBundle, StatesLoadWhileBlocksRun)
{
    auto plugin = loadBundle (GetParam().name);
    std::vector<juce::MemoryBlock> states;
    for (const float value : { 0.2f, 0.8f })
    {
        for (auto& p : plugin->parameters())
            if (! p.isBypass)
                plugin->setParameter (p.id, value);
        states.push_back (plugin->saveState());
    }
    std::map<juce::String, juce::String> expected;
    for (auto& p : plugin->parameters())
        if (! p.isBypass)
            expected[p.id] = plugin->getParameterText (p.id);

    std::atomic<bool> stop { false }, allFiniteOut { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        const auto sine = toBuffer (makeSine (2, plugin->getBlockSize(), 48000.0, 440.0, 0.5f));
        juce::AudioBuffer<float> block (2, plugin->getBlockSize());
        while (! stop.load())
        {
            block.makeCopyOf (sine, true);
            plugin->processBlock (block);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample (ch, i)))
                        allFiniteOut = false;
            ++blocks;
        }
    });

    for (int load = 0; load < 40; ++load)
    {
        plugin->loadState (states[(size_t) load % 2]);
        // Let a few blocks run on the loaded state before the next load.
        const auto target = blocks.load() + 3;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (blocks.load() < target && juce::Time::getMillisecondCounterHiRes() < deadline)
            HostedPlugin::pumpMessages (1);
    }
    stop = true;
    audio.join();

    EXPECT_TRUE (allFiniteOut.load());
    for (const auto& [id, text] : expected)
        EXPECT_EQ (plugin->getParameterText (id), text) << "the last state loaded holds: " << id;
}

// A host closes an instance right after a change that the plug-in reports from its own message
// thread (a parameter, Quorvane's latency), and opens a new one: nothing of the closed instance
// may still run, and the new one works.
TEST_P (SuiteBundle, ClosesRightAfterAChangeAndOpensAgain)
{
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        auto plugin = loadBundle (GetParam().name);
        for (auto& p : plugin->parameters())
            if (! p.isBypass)
                plugin->setParameter (p.id, cycle % 2 == 0 ? 0.9f : 0.1f);
        juce::AudioBuffer<float> block (2, plugin->getBlockSize());
        block.clear();
        plugin->processBlock (block);
    }

    auto plugin = loadBundle (GetParam().name);
    const auto output = renderThrough (*plugin, makeSine (2, 4800, 48000.0, 440.0, 0.5f));
    EXPECT_TRUE (allFinite (output));
}

INSTANTIATE_TEST_SUITE_P (AllBundles, SuiteBundle, ::testing::ValuesIn (bundles),
                          [] (const auto& info) { return std::string (info.param.name); });
