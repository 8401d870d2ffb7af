// The built Quorvane bundle in our VST3 host: latency by impulse at several rates and lookaheads,
// latency changes reaching the host, the eight parameters plus the host bypass, state round trip,
// accepted bus layouts, the ceiling, and the alive flag in the link file.
#include "link/LinkClient.h"
#include "link/LinkRecord.h"
#include "platform/PlatformFolders.h"
#include "tests/support/HostTestHelpers.h"
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
// Normalised values of the lookahead parameter (linear 0.1..10 ms).
constexpr float shortestLookahead = 0.0f;
// Normalised 1.4 / 9.9 maps to 0.1 + 1.4 = 1.5 ms, the default lookahead used in the equivalence
// cases.
constexpr float defaultLookahead = 1.4f / 9.9f;
constexpr float longestLookahead = 1.0f;

std::optional<veltrane::LinkRecord> readLinkRecord()
{
    // The whole record file is read as bytes; a missing file gives an empty read, and parsing it
    // is left to fromBytes.
    const auto path = veltrane::platform::linkFolder() / veltrane::LinkClient::recordFileName;
    std::ifstream file (path, std::ios::binary);
    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    return veltrane::LinkRecord::fromBytes (bytes.data(), bytes.size());
}

void pumpMessages (int milliseconds = 300)
{
    // Runs the JUCE message loop for the given time so asynchronous notices such as latency
    // changes are delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Whether the host reads this latency within a generous time, with the message loop running and
// no audio processed.
bool latencyBecomes (HostedPlugin& plugin, int expected)
{
    // Polls every 20 ms for up to 10 seconds, giving up with the last latency seen.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (plugin.identity().latencySamples != expected && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages (20);
    return plugin.identity().latencySamples == expected;
}

// Parameter changes made through the host reach the processor with the next block, and a
// latency change reaches the host through the message thread: run a block, then the messages.
void settle (HostedPlugin& plugin)
{
    // A 64-sample silent block delivers pending parameter changes without adding any sound.
    renderThrough (plugin, makeSilence (2, 64, plugin.getSampleRate()));
    pumpMessages();
}
} // namespace

//==============================================================================
struct LatencyCase
{
    double sampleRate;
    float lookahead;
    int latency;
};

class QuorvaneBundleLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P (QuorvaneBundleLatency, ImpulseComesOutExactlyTheReportedLatencyLate)
{
    const auto param = GetParam();
    auto plugin = loadBundle ("Quorvane", param.sampleRate, 256);
    ASSERT_TRUE (plugin->setParameter ("lookahead", param.lookahead));
    // Hot mode off skips saturation, so the impulse comes through undistorted and can be found by
    // level.
    ASSERT_TRUE (plugin->setParameter ("hotMode", 0.0f));
    settle (*plugin);
    // Preparing again after the parameter change makes the reported latency come from prepare at
    // this rate.
    ASSERT_TRUE (plugin->prepare (param.sampleRate, 256));
    pumpMessages();

    EXPECT_EQ (plugin->identity().latencySamples, param.latency);

    const int position = 1000;
    const auto output = renderThrough (*plugin, makeImpulse (2, 4096, param.sampleRate, position, 0.5f));
    // The first sample above 1e-6 must sit exactly the reported latency after the impulse, and the
    // 0.5 must come back at full height on both channels.
    EXPECT_EQ (firstSampleAbove (output, 1.0e-6f), position + param.latency);
    EXPECT_FLOAT_EQ (output.channels[0][(size_t) (position + param.latency)], 0.5f);
    EXPECT_FLOAT_EQ (output.channels[1][(size_t) (position + param.latency)], 0.5f);
}

// The shortest lookahead gives 63 samples at every rate, while the default and longest scale with
// the rate.
INSTANTIATE_TEST_SUITE_P (RatesAndLookaheads, QuorvaneBundleLatency, ::testing::Values (
    LatencyCase { 44100.0, shortestLookahead, 63 },
    LatencyCase { 44100.0, defaultLookahead, 65 },
    LatencyCase { 44100.0, longestLookahead, 440 },
    LatencyCase { 48000.0, shortestLookahead, 63 },
    LatencyCase { 48000.0, defaultLookahead, 71 },
    LatencyCase { 48000.0, longestLookahead, 479 },
    LatencyCase { 96000.0, shortestLookahead, 63 },
    LatencyCase { 96000.0, defaultLookahead, 143 },
    LatencyCase { 96000.0, longestLookahead, 959 }),
    [] (const auto& info) { return std::to_string ((int) info.param.sampleRate) + "Hz_latency" + std::to_string (info.param.latency); });

TEST (QuorvaneBundle, LookaheadAutomationReachesTheHostLatencyWithoutAnEditor)
{
    auto plugin = loadBundle ("Quorvane", 48000.0, 512);
    pumpMessages();
    // 71 is the default 1.5 ms lookahead at 48 kHz, reported without any change.
    ASSERT_EQ (plugin->identity().latencySamples, 71);

    // The change goes in through the host with no editor open; settle runs a block and the
    // messages so the host hears of it.
    plugin->setParameter ("lookahead", longestLookahead);
    settle (*plugin);
    EXPECT_EQ (plugin->identity().latencySamples, 479);

    // The new latency is the real one: an impulse now comes out 479 samples late.
    plugin->setParameter ("hotMode", 0.0f);
    const auto output = renderThrough (*plugin, makeImpulse (2, 4096, 48000.0, 500, 0.5f));
    EXPECT_EQ (firstSampleAbove (output, 1.0e-6f), 500 + 479);
}

TEST (QuorvaneBundle, BypassWithLongLookaheadDelaysByTheLatency)
{
    auto plugin = loadBundle ("Quorvane", 96000.0, 512);
    plugin->setParameter ("lookahead", longestLookahead);
    settle (*plugin);
    ASSERT_TRUE (plugin->prepare (96000.0, 512));
    pumpMessages();
    ASSERT_EQ (plugin->identity().latencySamples, 959);
    // With the host bypass on, the dry signal must still be delayed by the full 959 samples so it
    // stays in time with processed audio.
    plugin->setBypassed (true);

    const auto input = makeNoise (2, 9600, 96000.0, 0.9f, 5);
    const auto output = renderThrough (*plugin, input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.numSamples(); ++i)
            ASSERT_EQ (output.channels[(size_t) ch][(size_t) i], i < 959 ? 0.0f : input.channels[(size_t) ch][(size_t) (i - 959)]) << i;
}

//==============================================================================
TEST (QuorvaneBundle, ShowsEightParametersAndTheHostBypass)
{
    auto plugin = loadBundle ("Quorvane");
    const auto parameters = plugin->parameters();
    // Nine parameters: the eight of the limiter plus the host bypass.
    ASSERT_EQ (parameters.size(), 9u);

    const char* names[] = { "Threshold", "Ceiling", "Release", "Lookahead", "Saturation", "Hot Mode", "Output Gain", "Auto Makeup" };
    const char* ids[] = { "threshold", "ceiling", "release", "lookahead", "saturation", "hotMode", "outputGain", "autoMakeup" };
    int bypassCount = 0;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (parameters[i].isBypass)
        {
            ++bypassCount;
            continue;
        }
        // Limiter parameters must take indices 0 to 7 in this order, so the bypass parameter can
        // only be the ninth.
        ASSERT_LT (i, 8u);
        EXPECT_EQ (parameters[i].name, names[i]);
        EXPECT_EQ (parameters[i].id, juce::String (vst3ParameterIdFor (ids[i])));
    }
    EXPECT_EQ (bypassCount, 1);

    // The default threshold reads the same as the top of its range.
    EXPECT_EQ (plugin->getParameterText ("threshold"), plugin->getParameterText ("threshold", 1.0f));
    EXPECT_NEAR (plugin->identity().tailSeconds, 0.0215, 1.0e-4);
}

TEST (QuorvaneBundle, StateRoundTripRestoresEveryParameter)
{
    // Values on each parameter's step grid: -21 dB, -3 dB, 361 ms, 5 ms, 80 %, off, -6 dB, off.
    const std::vector<std::pair<const char*, float>> values {
        { "threshold", 0.3f }, { "ceiling", 0.9f }, { "release", std::sqrt (360.0f / 999.0f) }, { "lookahead", 4.9f / 9.9f },
        { "saturation", 0.8f }, { "hotMode", 0.0f }, { "outputGain", 0.25f }, { "autoMakeup", 0.0f } };

    auto first = loadBundle ("Quorvane");
    for (const auto& [id, value] : values)
        ASSERT_TRUE (first->setParameter (id, value));
    // Settling before saving lets the processor take the new values, so the saved state holds
    // them.
    settle (*first);
    const auto state = first->saveState();

    auto second = loadBundle ("Quorvane");
    second->loadState (state);
    for (const auto& [id, value] : values)
    {
        // Normalised values come back within 1e-5 and their text must read the same as on the
        // first instance.
        EXPECT_NEAR (second->getParameter (id), value, 1.0e-5f) << id;
        EXPECT_EQ (second->getParameterText (id), first->getParameterText (id)) << id;
    }

    // The restored lookahead drives the latency at once: 5 ms at 48 kHz.
    EXPECT_TRUE (latencyBecomes (*second, 239));
}

// A host may read the latency right after opening a project, before any audio has run (an
// export started at once): a loaded lookahead, or one changed while nothing plays, is already
// the reported latency, and it is the real one.
TEST (QuorvaneBundle, LatencyFollowsALoadOrLookaheadChangeBeforeAnyBlock)
{
    struct Case
    {
        const char* what;
        bool throughState;
        float lookahead;
        int latency;
    };

    const Case cases[] = {
        { "state with 5 ms", true, 4.9f / 9.9f, 239 },
        { "state with 10 ms", true, longestLookahead, 479 },
        { "state with 0.1 ms", true, shortestLookahead, 63 },
        { "lookahead set to 5 ms", false, 4.9f / 9.9f, 239 },
        { "lookahead set to 10 ms", false, longestLookahead, 479 },
    };

    for (const auto& c : cases)
    {
        auto plugin = loadBundle ("Quorvane", 48000.0, 512);
        // Each case starts from the default 71 samples, so any later value comes from the load or
        // the change.
        ASSERT_TRUE (latencyBecomes (*plugin, 71)) << c.what;

        if (c.throughState)
        {
            // The state is made by a second instance, so the loaded lookahead differs from the one
            // already running.
            auto saved = loadBundle ("Quorvane", 48000.0, 512);
            ASSERT_TRUE (saved->setParameter ("lookahead", c.lookahead));
            plugin->loadState (saved->saveState());
        }
        else
        {
            ASSERT_TRUE (plugin->setParameter ("lookahead", c.lookahead));
        }

        // The latency must change before any audio runs, only with the message loop turning.
        EXPECT_TRUE (latencyBecomes (*plugin, c.latency)) << c.what << ": " << plugin->identity().latencySamples;

        plugin->setParameter ("hotMode", 0.0f);
        const auto output = renderThrough (*plugin, makeImpulse (2, 4096, 48000.0, 500, 0.5f));
        // The impulse check proves the newly reported latency is the one the audio really has.
        EXPECT_EQ (firstSampleAbove (output, 1.0e-6f), 500 + c.latency) << c.what;
    }
}

//==============================================================================
struct LayoutCase
{
    juce::AudioChannelSet in, out;
    bool supported;
};

class QuorvaneBundleLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (QuorvaneBundleLayouts, OnlyMonoToMonoAndStereoToStereo)
{
    auto plugin = loadBundle ("Quorvane");
    // Resources are released first, so the layout question is asked of an instance that is not
    // prepared.
    plugin->instance().releaseResources();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().in);
    layout.outputBuses.add (GetParam().out);
    EXPECT_EQ (plugin->instance().checkBusesLayoutSupported (layout), GetParam().supported)
        << GetParam().in.getDescription() << " -> " << GetParam().out.getDescription();
}

// Only matching mono or stereo buses are accepted; mono to stereo, stereo to mono and 5.1 are
// refused.
INSTANTIATE_TEST_SUITE_P (Layouts, QuorvaneBundleLayouts, ::testing::Values (
    LayoutCase { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
    LayoutCase { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
    LayoutCase { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
    LayoutCase { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
    LayoutCase { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false }),
    [] (const auto& info) { return std::to_string (info.param.in.size()) + "in" + std::to_string (info.param.out.size()) + "out"; });

TEST (QuorvaneBundle, MonoInstanceLimitsToTheCeiling)
{
    // The last argument loads a mono instance, which must show one input and one output channel.
    auto plugin = loadBundle ("Quorvane", 44100.0, 512, 1);
    EXPECT_EQ (plugin->identity().numInputChannels, 1);
    EXPECT_EQ (plugin->identity().numOutputChannels, 1);

    const auto output = renderThrough (*plugin, makeNoise (1, 44100, 44100.0, 8.0f, 6));
    EXPECT_TRUE (allFinite (output));
    // Noise at amplitude 8 drives the limiter hard; the peak must stay at or under -0.1 dB.
    EXPECT_LE ((double) peakOf (output), std::pow (10.0, -0.1 / 20.0));
    // A peak above 0.5 shows the output is limited, not silenced.
    EXPECT_GT (peakOf (output), 0.5f);
}

TEST (QuorvaneBundle, OverdrivenStereoStaysUnderTheCeiling)
{
    // Block sizes from 1 to 4096, including the odd 37, must all keep the ceiling.
    for (const int blockSize : { 1, 37, 512, 4096 })
    {
        auto plugin = loadBundle ("Quorvane", 48000.0, blockSize);
        // The ceiling is set to the normalised value checked below as -3 dB.
        plugin->setParameter ("ceiling", 1.0f - 3.0f / 30.0f);
        plugin->setParameter ("threshold", 0.5f);
        settle (*plugin);
        const auto output = renderThrough (*plugin, makeNoise (2, 48000, 48000.0, 20.0f, 7));
        EXPECT_LE ((double) peakOf (output), std::pow (10.0, -3.0 / 20.0)) << blockSize;
        EXPECT_GT (peakOf (output), 0.5f) << blockSize;
    }
}

//==============================================================================
TEST (QuorvaneBundle, SetsTheAliveFlagWhilePreparedAndClearsIt)
{
    {
        // Loading the bundle prepares it, which must mark the limiter alive in the link record
        // with a zero heartbeat.
        auto plugin = loadBundle ("Quorvane");
        auto record = readLinkRecord();
        ASSERT_TRUE (record.has_value());
        EXPECT_TRUE (record->limiterAlive);
        EXPECT_EQ (record->limiterHeartbeatMs, 0);

        // Releasing resources must clear the flag, and preparing again must set it.
        plugin->instance().releaseResources();
        record = readLinkRecord();
        ASSERT_TRUE (record.has_value());
        EXPECT_FALSE (record->limiterAlive);

        ASSERT_TRUE (plugin->prepare (48000.0, 512));
        record = readLinkRecord();
        ASSERT_TRUE (record.has_value());
        EXPECT_TRUE (record->limiterAlive);
    }

    // Once the instance is destroyed at the end of the scope, the record must show the limiter no
    // longer alive.
    const auto record = readLinkRecord();
    ASSERT_TRUE (record.has_value());
    EXPECT_FALSE (record->limiterAlive);
}
