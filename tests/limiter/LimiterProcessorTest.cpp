// Unit tests of the Quorvane processor: parameters, latency and its hand-over to the host, output
// gain, state, bus layouts, the host-bypass path, the ceiling through the processor, and the
// limiter's alive flag in the link file.
#include "LimiterTestSupport.h"
#include "limiter/LimiterParameterIds.h"
#include "limiter/PellarinLimiterProcessor.h"
#include "link/LinkRecord.h"
#include "platform/PlatformFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <limits>
#include <thread>

using namespace limitertest;
namespace ids = LimiterParameterIds;

namespace
{
// Looks a parameter up by its ID in the processor's tree and throws std::runtime_error naming the
// ID when none exists, so a mistyped ID fails the test loudly instead of dereferencing null.
juce::RangedAudioParameter& parameter (PellarinLimiterProcessor& processor, const char* id)
{
    auto* p = processor.getParameters().getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *p;
}

// Sets a parameter from a plain value: convertTo0to1 maps it through the parameter's own range
// first, so for example a lookahead of 4.2 ms is turned into its normalised position before
// setValueNotifyingHost stores it and tells the listeners.
void setPlain (PellarinLimiterProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Reads the current plain value from the atomic the parameter tree keeps for this ID; unlike
// parameter(), this does not check that the ID exists.
float plainValue (PellarinLimiterProcessor& processor, const char* id)
{
    return processor.getParameters().getRawParameterValue (id)->load();
}

// Builds a JUCE buffer with one channel per vector and takes the length from the first channel; an
// empty signal gives a buffer with zero channels and zero samples.
juce::AudioBuffer<float> toBuffer (const Planar& audio)
{
    juce::AudioBuffer<float> buffer ((int) audio.size(), audio.empty() ? 0 : (int) audio[0].size());
    for (size_t c = 0; c < audio.size(); ++c)
        buffer.copyFrom ((int) c, 0, audio[c].data(), (int) audio[c].size());
    return buffer;
}

// Copies every channel of the buffer back into a planar signal of the same channel count and
// length, the inverse of toBuffer.
Planar toPlanar (const juce::AudioBuffer<float>& buffer)
{
    Planar audio ((size_t) buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return audio;
}

// Selects which processing call run() makes for a given block.
enum class Path { processed, bypassed };

/** Runs the signal through the processor in blocks, choosing the path per block. */
Planar run (PellarinLimiterProcessor& processor, const Planar& input, int blockSize,
            std::function<Path (int blockIndex)> pathFor = {})
{
    // The output starts as a copy of the input, so it already has the right channel count and
    // length, and each block then overwrites its own range.
    Planar output = input;
    const auto numSamples = input.empty() ? 0 : (int) input[0].size();
    juce::MidiBuffer midi;

    // Blocks are cut back to back and the last one may be shorter: 10000 samples in blocks of 512
    // give 19 full blocks and a final block of 272.
    for (int start = 0, index = 0; start < numSamples; start += blockSize, ++index)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        juce::AudioBuffer<float> block ((int) input.size(), length);
        for (size_t c = 0; c < input.size(); ++c)
            block.copyFrom ((int) c, 0, input[c].data() + start, length);

        // Without a chooser every block goes through processBlock; the index counts blocks from
        // zero, so paths can switch only at block boundaries.
        if (pathFor && pathFor (index) == Path::bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        for (size_t c = 0; c < input.size(); ++c)
            std::copy (block.getReadPointer ((int) c), block.getReadPointer ((int) c) + length, output[c].begin() + start);
    }

    return output;
}

// Reads the whole link file as binary and parses it with LinkRecord::fromBytes; the path is the
// platform link folder joined with LinkClient's record file name, and a file that cannot be opened
// just gives an empty byte vector.
std::optional<veltrane::LinkRecord> readLinkRecord()
{
    const auto path = veltrane::platform::linkFolder() / veltrane::LinkClient::recordFileName;
    std::ifstream file (path, std::ios::binary);
    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    return veltrane::LinkRecord::fromBytes (bytes.data(), bytes.size());
}

// Counts only the change notifications that carry latencyChanged, so a test can check that one
// lookahead change leads to exactly one latency report.
struct LatencyListener : juce::AudioProcessorListener
{
    // Parameter changes are of no interest here; the override is only there to satisfy the
    // listener interface.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }

    int latencyChanges = 0;
};

// Whether the reported latency becomes this one within a generous time, with the message loop
// running (the audio thread hands it over by waking the message thread, not by a timer).
bool latencyBecomes (PellarinLimiterProcessor& processor, int expected)
{
    // Polls the reported latency while running the message loop 5 ms at a time, so work posted to
    // the message thread gets dispatched, and gives up after 10 s; the final comparison is
    // repeated so a value reached right at the deadline still counts.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (processor.getLatencySamples() != expected && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return processor.getLatencySamples() == expected;
}
} // namespace

//==============================================================================
TEST (LimiterProcessor, Identity)
{
    PellarinLimiterProcessor processor;
    EXPECT_EQ (processor.getName(), "Quorvane");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Quorvane");
    // 0.0215 s is the default 20 ms release plus the default 1.5 ms lookahead, the same sum that
    // ParameterChangesReachTheEngine checks with other values.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.0215, 1.0e-6);
    EXPECT_EQ (processor.getParameters().state.getType().toString(), "PellarinLimiterParams");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

// One expected row of the parameter layout; interval and skew are compared only for rows that are
// not switches.
struct ParameterCase
{
    const char* id;
    const char* name;
    float low, high, interval, skew, defaultValue;
    bool isSwitch;
};

class LimiterProcessorParameters : public ::testing::TestWithParam<std::pair<int, ParameterCase>> {};

TEST_P (LimiterProcessorParameters, LayoutRow)
{
    // The index is the parameter's position in the processor's list, so the rows also pin down the
    // order in which they are exposed.
    const auto [index, row] = GetParam();
    PellarinLimiterProcessor processor;
    const auto& all = processor.getParameters().processor.getParameters();
    // Asserting the count first keeps all[index] in bounds for every row.
    ASSERT_EQ (all.size(), 8);

    auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[index]);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getParameterID(), row.id);
    EXPECT_EQ (p->getName (100), row.name);
    EXPECT_EQ (p->getVersionHint(), 1);
    EXPECT_EQ (p->getLabel(), "");
    // A parameter must be an AudioParameterBool exactly when its row is marked as a switch.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr, row.isSwitch);

    const auto& range = p->getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, row.low);
    EXPECT_FLOAT_EQ (range.end, row.high);
    if (! row.isSwitch)
    {
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
    }
    // The default is checked twice: once as the parameter's own default converted to a plain
    // value, and once as the live value in the tree right after construction.
    EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, row.id), row.defaultValue, 1.0e-4f);
}

// Test names come from the parameter IDs. Release is the only row with skew 0.5, and both switches
// default to on.
INSTANTIATE_TEST_SUITE_P (Layout, LimiterProcessorParameters, ::testing::Values (
    std::pair { 0, ParameterCase { "threshold", "Threshold", -30.0f, 0.0f, 0.1f, 1.0f, 0.0f, false } },
    std::pair { 1, ParameterCase { "ceiling", "Ceiling", -30.0f, 0.0f, 0.1f, 1.0f, -0.1f, false } },
    std::pair { 2, ParameterCase { "release", "Release", 1.0f, 1000.0f, 1.0f, 0.5f, 20.0f, false } },
    std::pair { 3, ParameterCase { "lookahead", "Lookahead", 0.1f, 10.0f, 0.1f, 1.0f, 1.5f, false } },
    std::pair { 4, ParameterCase { "saturation", "Saturation", 0.0f, 100.0f, 1.0f, 1.0f, 25.0f, false } },
    std::pair { 5, ParameterCase { "hotMode", "Hot Mode", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, true } },
    std::pair { 6, ParameterCase { "outputGain", "Output Gain", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, false } },
    std::pair { 7, ParameterCase { "autoMakeup", "Auto Makeup", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, true } }),
    [] (const auto& info) { return std::string (info.param.second.id); });

// Every parameter except output gain is moved off its default, and the engine getters must follow
// at once, with no prepareToPlay and no audio block; a saturation of 60 reaches the engine as 0.6.
TEST (LimiterProcessor, ParameterChangesReachTheEngine)
{
    PellarinLimiterProcessor processor;
    setPlain (processor, ids::threshold, -12.5f);
    setPlain (processor, ids::ceiling, -1.0f);
    setPlain (processor, ids::release, 250.0f);
    setPlain (processor, ids::lookahead, 4.2f);
    setPlain (processor, ids::saturation, 60.0f);
    setPlain (processor, ids::hotMode, 0.0f);
    setPlain (processor, ids::autoMakeup, 0.0f);

    const auto& engine = processor.getEngine();
    EXPECT_NEAR (engine.getThresholdDb(), -12.5f, 1.0e-4f);
    EXPECT_NEAR (engine.getCeilingDb(), -1.0f, 1.0e-4f);
    EXPECT_NEAR (engine.getReleaseMs(), 250.0f, 1.0e-3f);
    EXPECT_NEAR (engine.getLookaheadMs(), 4.2f, 1.0e-4f);
    EXPECT_NEAR (engine.getSaturation(), 0.6f, 1.0e-6f);
    EXPECT_FALSE (engine.isHotMode());
    EXPECT_FALSE (engine.isAutoMakeup());
    // 0.2542 s is the 250 ms release plus the 4.2 ms lookahead.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.2542, 1.0e-5);
}

//==============================================================================
struct LatencyCase
{
    double sampleRate;
    float lookaheadMs;
    int latency;
};

class LimiterProcessorLatency : public ::testing::TestWithParam<LatencyCase> {};

// The lookahead is set before prepare, which reports the latency directly. takePendingLatency then
// returns -1, as it does after the threaded handover below, so nothing is left waiting.
TEST_P (LimiterProcessorLatency, ReportedAtPrepare)
{
    PellarinLimiterProcessor processor;
    setPlain (processor, ids::lookahead, GetParam().lookaheadMs);
    processor.prepareToPlay (GetParam().sampleRate, 512);
    EXPECT_TRUE (processor.isPrepared());
    EXPECT_EQ (processor.getLatencySamples(), GetParam().latency);
    EXPECT_EQ (processor.takePendingLatency(), -1);
}

// Expected latency grows with lookahead and sample rate, but both 0.1 ms rows expect 63 samples,
// at 44.1 kHz and at 96 kHz alike; test names read like 44100Hz_latency65.
INSTANTIATE_TEST_SUITE_P (Rates, LimiterProcessorLatency, ::testing::Values (
    LatencyCase { 44100.0, 1.5f, 65 },
    LatencyCase { 44100.0, 0.1f, 63 },
    LatencyCase { 44100.0, 10.0f, 440 },
    LatencyCase { 48000.0, 1.5f, 71 },
    LatencyCase { 48000.0, 10.0f, 479 },
    LatencyCase { 96000.0, 0.1f, 63 },
    LatencyCase { 96000.0, 10.0f, 959 }),
    [] (const auto& info) { return std::to_string ((int) info.param.sampleRate) + "Hz_latency" + std::to_string (info.param.latency); });

TEST (LimiterProcessor, LookaheadChangeWhileRunningReachesTheHostWithoutAnEditor)
{
    PellarinLimiterProcessor processor;
    LatencyListener listener;
    processor.addListener (&listener);
    processor.prepareToPlay (44100.0, 256);
    // 65 samples is the 44.1 kHz row with the default 1.5 ms lookahead from the latency table.
    ASSERT_EQ (processor.getLatencySamples(), 65);
    const auto changesAtPrepare = listener.latencyChanges;

    // Automation arrives on the audio thread, which only leaves the value for the message thread.
    std::thread audioThread ([&]
    {
        // The parameter change and one block both happen on this thread, and no editor exists, so
        // only the processor itself can pass the new latency on.
        setPlain (processor, ids::lookahead, 10.0f);
        run (processor, Planar (2, std::vector<float> (256, 0.0f)), 256);
    });
    audioThread.join();
    // Right after the join, the latency is still the old 65, because the new value has only been
    // left for the message thread.
    EXPECT_EQ (processor.getLatencySamples(), 65);

    // Once the message loop runs, the latency must become 440, the 10 ms value at 44.1 kHz. The
    // listener must see exactly one latency change, and nothing may remain pending.
    EXPECT_TRUE (latencyBecomes (processor, 440)) << processor.getLatencySamples();
    EXPECT_EQ (listener.latencyChanges, changesAtPrepare + 1);
    EXPECT_EQ (processor.takePendingLatency(), -1);

    // Same for the bypassed path.
    std::thread bypassedAudioThread ([&]
    {
        setPlain (processor, ids::lookahead, 0.1f);
        // Same handover with every block sent through processBlockBypassed and the lookahead back
        // to 0.1 ms, which gives 63 samples.
        run (processor, Planar (2, std::vector<float> (256, 0.0f)), 256, [] (int) { return Path::bypassed; });
    });
    bypassedAudioThread.join();
    EXPECT_EQ (processor.getLatencySamples(), 440);
    EXPECT_TRUE (latencyBecomes (processor, 63)) << processor.getLatencySamples();

    // The listener is declared after the processor and so is destroyed first; removing it here
    // keeps the processor from holding a dangling pointer.
    processor.removeListener (&listener);
}

// A host loads a state on its own thread, which may or may not be the message thread; either way
// the latency it reads right afterwards, before any block, follows the loaded lookahead.
TEST (LimiterProcessor, StateLoadReportsTheLatencyAtOnceOnTheHostsThread)
{
    // The state comes from a separate processor with a 5 ms lookahead, built in its own scope so
    // only the saved bytes outlive it.
    juce::MemoryBlock state;
    {
        PellarinLimiterProcessor source;
        setPlain (source, ids::lookahead, 5.0f);
        source.getStateInformation (state);
    }

    // The first pass loads on this thread and the second on a fresh std::thread, each into a new
    // processor prepared at 48 kHz, where the default latency is 71 samples.
    for (const bool onAnotherThread : { false, true })
    {
        PellarinLimiterProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        ASSERT_EQ (processor.getLatencySamples(), 71);

        auto load = [&] { processor.setStateInformation (state.getData(), (int) state.getSize()); };
        if (onAnotherThread)
            std::thread (load).join();
        else
            load();

        // 239 samples follows the loaded 5 ms lookahead at 48 kHz. It is read straight after the
        // load, with no message loop run and no block processed, and nothing may be left pending.
        EXPECT_EQ (processor.getLatencySamples(), 239) << (onAnotherThread ? "another thread" : "the message thread");
        EXPECT_EQ (processor.takePendingLatency(), -1);
    }
}

//==============================================================================
struct InvalidPrepareCase
{
    double sampleRate;
    int blockSize;
};

class LimiterProcessorInvalidPrepare : public ::testing::TestWithParam<InvalidPrepareCase> {};

// Without a prepared engine the audio still leaves finite and, unless bypassed, at or below the
// ceiling: clipped there, with non-finite samples silenced.
Planar heldWithoutEngine (Planar audio, float ceilingLinear)
{
    for (auto& channel : audio)
        for (auto& sample : channel)
            sample = std::isfinite (sample) ? juce::jlimit (-ceilingLinear, ceilingLinear, sample) : 0.0f;
    return audio;
}

TEST_P (LimiterProcessorInvalidPrepare, StaysUnpreparedAndHoldsTheCeiling)
{
    PellarinLimiterProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    // A valid prepare comes first, so the test proves that a bad second prepare leaves the
    // processor unprepared rather than keeping the earlier engine.
    processor.prepareToPlay (GetParam().sampleRate, GetParam().blockSize);
    EXPECT_FALSE (processor.isPrepared());

    auto input = noise (2, 512, 3.0f, 7);
    // The NaN in channel 1 at sample 100 checks that non-finite samples come out as zero on both
    // paths.
    input[1][100] = std::numeric_limits<float>::quiet_NaN();
    // -0.1 dB is the default ceiling from the layout table.
    const auto ceiling = LimiterEngine::ceilingToLinear (-0.1f);
    // Exact equality means the fallback neither delays nor scales the audio; it only clamps and
    // silences samples in place.
    EXPECT_EQ (run (processor, input, 512), heldWithoutEngine (input, ceiling));
    EXPECT_EQ (run (processor, input, 512, [] (int) { return Path::bypassed; }),
               heldWithoutEngine (input, std::numeric_limits<float>::max()));
}

// Covers zero, negative, NaN and a huge 1e12 sample rate, and a zero block size.
INSTANTIATE_TEST_SUITE_P (BadArguments, LimiterProcessorInvalidPrepare, ::testing::Values (
    InvalidPrepareCase { 0.0, 512 },
    InvalidPrepareCase { 44100.0, 0 },
    InvalidPrepareCase { -48000.0, 512 },
    InvalidPrepareCase { std::numeric_limits<double>::quiet_NaN(), 512 },
    InvalidPrepareCase { 1.0e12, 512 }));

TEST (LimiterProcessor, AfterReleaseHoldsTheCeilingWithoutTheEngine)
{
    PellarinLimiterProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto input = noise (2, 2048, 3.0f, 8);
    // With an engine the output must differ from the input, so the identical comparison after
    // release really shows the fallback.
    EXPECT_NE (run (processor, input, 512), input);

    processor.releaseResources();
    EXPECT_FALSE (processor.isPrepared());
    // After releaseResources, the processor behaves the same as one that was never prepared.
    EXPECT_EQ (run (processor, input, 512), heldWithoutEngine (input, LimiterEngine::ceilingToLinear (-0.1f)));
}

//==============================================================================
TEST (LimiterProcessor, PositiveOutputGainLiftsAboveTheCeilingButNotTheMeter)
{
    PellarinLimiterProcessor processor;
    setPlain (processor, ids::outputGain, 6.0f);
    processor.prepareToPlay (44100.0, 512);

    // One second of noise at amplitude 4 runs with 6 dB of output gain applied.
    const auto output = run (processor, noise (2, 44100, 4.0f, 9), 512);
    // The expected peak is 5.9 dB: the -0.1 dB ceiling plus the 6 dB gain, within 0.02 dB.
    EXPECT_NEAR (toDb (peakOf (output)), 5.9f, 0.02f);
    // The output meter reads before the gain is applied. It stays at or under the ceiling and
    // above -1 dB, while the input meter tracks amplitude 4 and more than 3 dB of gain reduction
    // is reported.
    EXPECT_LE (processor.getOutputLevelDb(), -0.1f + 1.0e-4f);
    EXPECT_GT (processor.getOutputLevelDb(), -1.0f);
    EXPECT_NEAR (processor.getInputLevelDb(), toDb (4.0f), 0.1f);
    EXPECT_LT (processor.getGainReductionDb(), -3.0f);
}

TEST (LimiterProcessor, ChannelsPastTheSecondAreNotLimitedButTakeTheOutputGain)
{
    PellarinLimiterProcessor processor;
    setPlain (processor, ids::outputGain, -6.0f);
    processor.prepareToPlay (44100.0, 1024);

    const auto input = noise (4, 1024, 3.0f, 10);
    const auto output = run (processor, input, 1024);
    // -6 dB as a linear factor, about 0.501.
    const auto gain = std::pow (10.0f, -6.0f / 20.0f);

    // Channels 2 and 3 must equal the input times the gain, sample by sample, with no delay and no
    // limiting.
    for (size_t c = 2; c < 4; ++c)
        for (size_t i = 0; i < 1024; ++i)
            ASSERT_FLOAT_EQ (output[c][i], input[c][i] * gain);
    // The first two channels are limited and then scaled, so their peak may reach the ceiling
    // times the gain but not beyond it.
    EXPECT_LE (peakOf ({ output[0], output[1] }), LimiterEngine::ceilingToLinear (-0.1f) * gain);
    // The first limited sample is exactly zero, in line with the processed channels being delayed
    // while channels 2 and 3 are not.
    EXPECT_EQ (output[0][0], 0.0f);
}

TEST (LimiterProcessor, NonFiniteInputNeverReachesTheOutput)
{
    PellarinLimiterProcessor processor;
    setPlain (processor, ids::threshold, -12.0f);
    processor.prepareToPlay (44100.0, 512);

    auto input = noise (2, 44100, 2.0f, 11);
    // Positive infinity, NaN and negative infinity sit at different channels and positions,
    // including two on neighbouring samples across the two channels.
    input[0][1000] = std::numeric_limits<float>::infinity();
    input[1][1001] = std::numeric_limits<float>::quiet_NaN();
    input[0][30000] = -std::numeric_limits<float>::infinity();

    // The same processor runs both paths in turn, so whatever state the first pass leaves carries
    // into the second.
    for (auto path : { Path::processed, Path::bypassed })
    {
        const auto output = run (processor, input, 512, [path] (int) { return path; });
        for (const auto& channel : output)
            for (auto x : channel)
                ASSERT_TRUE (std::isfinite (x));
    }

    // A third processed pass must still report more than 6 dB of gain reduction against the -12 dB
    // threshold after all the non-finite input.
    run (processor, input, 512);
    EXPECT_LT (processor.getGainReductionDb(), -6.0f);
}

//==============================================================================
TEST (LimiterProcessor, BypassDelaysByTheLatencySoTogglingKeepsTheTrackInTime)
{
    PellarinLimiterProcessor processor;
    // With hot mode off and threshold and ceiling at 0 dB, noise at amplitude 0.9 stays under the
    // threshold, so the processed path is expected to act as a pure delay.
    setPlain (processor, ids::hotMode, 0.0f);
    setPlain (processor, ids::threshold, 0.0f);
    setPlain (processor, ids::ceiling, 0.0f);
    processor.prepareToPlay (48000.0, 256);
    ASSERT_EQ (processor.getLatencySamples(), 71);

    // Below the threshold the processed path is a pure delay, so toggling between the two paths
    // must give one continuous delayed signal.
    const auto input = noise (2, 256 * 40, 0.9f, 12);
    // Paths alternate every three blocks (0 to 2 processed, 3 to 5 bypassed, and so on), so the 40
    // blocks switch 13 times.
    const auto output = run (processor, input, 256, [] (int block) { return (block / 3) % 2 == 0 ? Path::processed : Path::bypassed; });
    // Exact equality with a 71-sample delay means the bypassed path delays by the reported
    // latency, and no switch drops or repeats a sample.
    EXPECT_EQ (output, delayed (input, 71));
}

TEST (LimiterProcessor, LeavingBypassDoesNotReplayWhatPrecededIt)
{
    PellarinLimiterProcessor processor;
    setPlain (processor, ids::hotMode, 0.0f);
    setPlain (processor, ids::ceiling, 0.0f);
    processor.prepareToPlay (44100.0, 512);

    // Loud, then a bypassed stretch of silence, then processed silence: nothing of the loud part
    // may come back after the bypass.
    Planar input = noise (2, 512 * 12, 1.0f, 13);
    for (auto& channel : input)
        std::fill (channel.begin() + 512 * 4, channel.end(), 0.0f);

    const auto output = run (processor, input, 512, [] (int block) { return block >= 4 && block < 8 ? Path::bypassed : Path::processed; });
    // The check starts 65 samples after the silence begins, 65 being the default latency at 44.1
    // kHz, which leaves out the delayed end of the loud part; everything after that must be
    // exactly zero.
    EXPECT_EQ (peakOf (output, 512 * 4 + 65), 0.0f);
}

TEST (LimiterProcessor, OversizedBypassedBlocksGoThroughInPieces)
{
    PellarinLimiterProcessor processor;
    // Prepared for 64-sample blocks and then fed a single bypassed block of 10000 samples.
    processor.prepareToPlay (44100.0, 64);

    const auto input = noise (2, 10000, 0.5f, 14);
    const auto output = run (processor, input, 10000, [] (int) { return Path::bypassed; });
    // The whole oversized block must come out as an exact 65-sample delay of the input.
    EXPECT_EQ (output, delayed (input, 65));
}

//==============================================================================
TEST (LimiterProcessor, StateRoundTripRestoresEveryParameterAndTheEngineFollows)
{
    // One non-default value for each of the eight parameters, so a parameter that failed to
    // restore would show up.
    const std::vector<std::pair<const char*, float>> values {
        { ids::threshold, -7.3f }, { ids::ceiling, -0.8f }, { ids::release, 140.0f }, { ids::lookahead, 6.6f },
        { ids::saturation, 71.0f }, { ids::hotMode, 0.0f }, { ids::outputGain, -3.5f }, { ids::autoMakeup, 0.0f } };

    juce::MemoryBlock state;
    {
        PellarinLimiterProcessor source;
        for (const auto& [id, value] : values)
            setPlain (source, id, value);
        source.getStateInformation (state);
    }

    // The state is XML in JUCE's binary wrapper. Its root tag is the state type, with one child
    // per parameter, eight in all.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PellarinLimiterParams"));
    EXPECT_EQ (xml->getNumChildElements(), 8);

    PellarinLimiterProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    for (const auto& [id, value] : values)
        EXPECT_NEAR (plainValue (restored, id), value, 1.0e-4f) << id;

    const auto& engine = restored.getEngine();
    EXPECT_NEAR (engine.getThresholdDb(), -7.3f, 1.0e-4f);
    EXPECT_NEAR (engine.getCeilingDb(), -0.8f, 1.0e-4f);
    EXPECT_NEAR (engine.getReleaseMs(), 140.0f, 1.0e-3f);
    EXPECT_NEAR (engine.getLookaheadMs(), 6.6f, 1.0e-4f);
    EXPECT_NEAR (engine.getSaturation(), 0.71f, 1.0e-5f);
    EXPECT_FALSE (engine.isHotMode());
    EXPECT_FALSE (engine.isAutoMakeup());

    // The output gain follows too: a quiet signal comes out delayed and 3.5 dB down.
    restored.prepareToPlay (44100.0, 512);
    const auto input = sine (2, 4096, 44100.0, 300.0, 0.1f);
    const auto output = run (restored, input, 512);
    // The expected output is the input delayed by the reported latency and scaled by -3.5 dB,
    // about 0.668, within 1e-6 on channel 0.
    const auto expected = delayed (input, restored.getLatencySamples());
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR (output[0][i], expected[0][i] * std::pow (10.0f, -3.5f / 20.0f), 1.0e-6f);
}

class LimiterProcessorForeignState : public ::testing::TestWithParam<std::string> {};

TEST_P (LimiterProcessorForeignState, ChangesNothing)
{
    PellarinLimiterProcessor processor;
    // Non-default values, so any part of the foreign data that got applied would be visible.
    setPlain (processor, ids::threshold, -4.0f);
    setPlain (processor, ids::release, 77.0f);

    juce::MemoryBlock data;
    const auto& kind = GetParam();
    // "empty" matches no branch, so an empty block is loaded.
    if (kind == "otherRoot")
    {
        // The structure is right but the root tag is not this processor's state type.
        juce::XmlElement other ("TessarelParams");
        auto* child = other.createNewChildElement ("PARAM");
        child->setAttribute ("id", "threshold");
        child->setAttribute ("value", -20.0);
        juce::AudioProcessor::copyXmlToBinary (other, data);
    }
    else if (kind == "truncated")
    {
        PellarinLimiterProcessor source;
        setPlain (source, ids::threshold, -20.0f);
        source.getStateInformation (data);
        // Halving the size cuts the saved binary state off partway.
        data.setSize (data.getSize() / 2);
    }
    else if (kind == "garbage")
    {
        // 300 bytes from a fixed seed, so the failing case can be reproduced.
        Random random (99);
        for (int i = 0; i < 300; ++i)
        {
            const auto byte = (char) random.between (0, 255);
            data.append (&byte, 1);
        }
    }
    else if (kind == "plainXml")
    {
        // XML that looks valid but is plain text, without the binary wrapper that copyXmlToBinary
        // adds.
        const juce::String text ("<PellarinLimiterParams><PARAM id=\"threshold\" value=\"-20\"/></PellarinLimiterParams>");
        data.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Every kind of data must leave both stored values and the engine's threshold as they were.
    processor.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_NEAR (plainValue (processor, ids::threshold), -4.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, ids::release), 77.0f, 1.0e-3f);
    EXPECT_NEAR (processor.getEngine().getThresholdDb(), -4.0f, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Data, LimiterProcessorForeignState, ::testing::Values ("empty", "otherRoot", "truncated", "garbage", "plainXml"));

TEST (LimiterProcessor, NonFiniteValuesInStateKeepTheCurrentValues)
{
    PellarinLimiterProcessor processor;
    setPlain (processor, ids::threshold, -4.0f);
    setPlain (processor, ids::ceiling, -2.0f);

    juce::XmlElement xml ("PellarinLimiterParams");
    const std::vector<std::pair<const char*, const char*>> entries {
        { "threshold", "nan" }, { "ceiling", "inf" }, { "release", "300" }, { "outputGain", "-inf" } };
    for (const auto& [id, value] : entries)
    {
        auto* child = xml.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    processor.setStateInformation (data.getData(), (int) data.getSize());

    // Each entry is judged on its own: the valid release is applied even though the other entries
    // in the same state are refused, and output gain stays at its default 0.
    EXPECT_NEAR (plainValue (processor, ids::threshold), -4.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, ids::ceiling), -2.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, ids::release), 300.0f, 1.0e-3f);
    EXPECT_NEAR (plainValue (processor, ids::outputGain), 0.0f, 1.0e-4f);
    EXPECT_NEAR (processor.getEngine().getThresholdDb(), -4.0f, 1.0e-4f);
    EXPECT_NEAR (processor.getEngine().getReleaseMs(), 300.0f, 1.0e-3f);
}

//==============================================================================
struct LayoutCase
{
    juce::AudioChannelSet in, out;
    bool supported;
};

class LimiterProcessorLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (LimiterProcessorLayouts, OnlyMatchingMonoOrStereo)
{
    PellarinLimiterProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().in);
    layout.outputBuses.add (GetParam().out);
    // Only mono to mono and stereo to stereo are accepted; mismatched counts, 5.1 and a disabled
    // input are all rejected.
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), GetParam().supported);
}

// Test names come from channel counts, such as 2in2out or 0in2out for the disabled input.
INSTANTIATE_TEST_SUITE_P (Layouts, LimiterProcessorLayouts, ::testing::Values (
    LayoutCase { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
    LayoutCase { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
    LayoutCase { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
    LayoutCase { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
    LayoutCase { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
    LayoutCase { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(), false },
    LayoutCase { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false }),
    [] (const auto& info) { return std::to_string (info.param.in.size()) + "in" + std::to_string (info.param.out.size()) + "out"; });

TEST (LimiterProcessor, MonoLayoutLimitsTheOneChannel)
{
    PellarinLimiterProcessor processor;
    // ASSERT stops the test if the mono layout is refused, so the rest never runs on the stereo
    // default.
    ASSERT_TRUE (processor.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono()));
    ASSERT_TRUE (processor.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono()));
    processor.prepareToPlay (44100.0, 512);

    const auto output = run (processor, noise (1, 44100, 5.0f, 15), 512);
    EXPECT_LE (peakOf (output), LimiterEngine::ceilingToLinear (-0.1f));
    // The peak must be above 0.5, so the output is limited rather than silenced.
    EXPECT_GT (peakOf (output), 0.5f);
}

//==============================================================================
class LimiterProcessorCeiling : public ::testing::TestWithParam<double> {};

TEST_P (LimiterProcessorCeiling, HoldsUnderAutomationAndHostBlockSizes)
{
    const auto sampleRate = GetParam();
    PellarinLimiterProcessor processor;
    processor.prepareToPlay (sampleRate, 512);
    // The random generator is seeded with the sample rate, so each instantiation is reproducible
    // but different from the others.
    Random random ((uint64_t) sampleRate);
    juce::MidiBuffer midi;
    float loudest = 0.0f;

    for (int done = 0; done < (int) sampleRate * 3;)
    {
        // Before each block, each parameter may be randomised with its own chance. Output gain is
        // drawn only from -12 to 0 dB, because positive gain lifts the output above the ceiling,
        // as another test shows.
        if (random.chance (0.3)) setPlain (processor, ids::threshold, random.between (-30.0f, 0.0f));
        if (random.chance (0.3)) setPlain (processor, ids::ceiling, random.between (-30.0f, 0.0f));
        if (random.chance (0.2)) setPlain (processor, ids::release, random.between (1.0f, 1000.0f));
        if (random.chance (0.2)) setPlain (processor, ids::lookahead, random.between (0.1f, 10.0f));
        if (random.chance (0.2)) setPlain (processor, ids::saturation, random.between (0.0f, 100.0f));
        if (random.chance (0.1)) setPlain (processor, ids::hotMode, random.chance (0.5) ? 1.0f : 0.0f);
        if (random.chance (0.1)) setPlain (processor, ids::autoMakeup, random.chance (0.5) ? 1.0f : 0.0f);
        if (random.chance (0.2)) setPlain (processor, ids::outputGain, random.between (-12.0f, 0.0f));

        // Host blocks may exceed the size given to prepare.
        const auto numSamples = juce::jlimit (1, 4096, (int) std::pow (2.0, random.unit() * 12.0));
        // The amplitude runs from 10^-2 to 10^3, that is from -40 dB to +60 dB.
        const auto amplitude = std::pow (10.0f, random.between (-2.0f, 3.0f));
        auto block = toBuffer (noise (2, numSamples, amplitude, (uint32_t) random.next()));

        // The ceiling is read as a plain value just before the block, so a change made in this
        // iteration is the one checked.
        const auto ceiling = std::pow (10.0, (double) plainValue (processor, ids::ceiling) / 20.0);
        processor.processBlock (block, midi);

        for (const auto& channel : toPlanar (block))
            for (auto x : channel)
            {
                ASSERT_LE ((double) std::abs (x), ceiling) << "after " << done << " samples";
                loudest = std::max (loudest, std::abs (x));
            }

        done += numSamples;
    }

    // The loudest sample must exceed 0.03, so the ceiling check cannot pass on silence alone.
    EXPECT_GT (loudest, 0.03f);
}

INSTANTIATE_TEST_SUITE_P (Rates, LimiterProcessorCeiling, ::testing::Values (44100.0, 48000.0, 96000.0));

//==============================================================================
TEST (LimiterProcessorLink, AliveFlagSetAfterPrepareAndClearedAfterRelease)
{
    PellarinLimiterProcessor processor;
    EXPECT_FALSE (processor.getLinkClient().isOpen());

    processor.prepareToPlay (44100.0, 512);
    // Prepare opens the link client and writes a record with limiterAlive set and a zero
    // heartbeat.
    ASSERT_TRUE (processor.getLinkClient().isOpen());
    auto record = readLinkRecord();
    ASSERT_TRUE (record.has_value());
    EXPECT_TRUE (record->limiterAlive);
    EXPECT_EQ (record->limiterHeartbeatMs, 0);

    // Audio does not stamp a heartbeat: nobody is meant to see the limiter as a live peer. A stamp
    // would be written at the poll round that takes it, or at the next once its interval is due.
    run (processor, noise (2, 4096, 1.0f, 16), 512);
    // Waits until three more poll rounds have run, in up to 30000 sleeps of 1 ms, then asserts
    // they did, so the heartbeat check that follows is not empty.
    const auto rounds = processor.getLinkClient().getFileActivity().pollRounds + 3;
    for (int wait = 0; wait < 30000 && processor.getLinkClient().getFileActivity().pollRounds < rounds; ++wait)
        juce::Thread::sleep (1);
    ASSERT_GE (processor.getLinkClient().getFileActivity().pollRounds, rounds);
    record = readLinkRecord();
    ASSERT_TRUE (record.has_value());
    EXPECT_EQ (record->limiterHeartbeatMs, 0);

    // releaseResources closes the client and clears limiterAlive in the file, and a second prepare
    // sets it again.
    processor.releaseResources();
    EXPECT_FALSE (processor.getLinkClient().isOpen());
    record = readLinkRecord();
    ASSERT_TRUE (record.has_value());
    EXPECT_FALSE (record->limiterAlive);

    processor.prepareToPlay (48000.0, 512);
    record = readLinkRecord();
    ASSERT_TRUE (record.has_value());
    EXPECT_TRUE (record->limiterAlive);
}

TEST (LimiterProcessorLink, DestructionClearsTheAliveFlag)
{
    {
        // The processor is destroyed at the end of this scope without releaseResources, yet the
        // flag must still be cleared.
        PellarinLimiterProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        ASSERT_TRUE (readLinkRecord().has_value());
        ASSERT_TRUE (readLinkRecord()->limiterAlive);
    }

    const auto record = readLinkRecord();
    ASSERT_TRUE (record.has_value());
    EXPECT_FALSE (record->limiterAlive);
}
