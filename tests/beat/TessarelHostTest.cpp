// The built Tessarel bundle in our VST3 host: its 29 parameters as the host sees them, state round
// trip, the host bypass, stereo width, tempo from the host, a manual tempo and detection in an
// offline render (read back from the link file), and ducking under a vocal section in the link file.
#include "tests/beat/BeatTestSignals.h"
#include "tests/beat/DrumLoops.h"
#include "tests/beat/LinkTestFile.h"
#include "tests/support/Grooves.h"
#include "tests/support/HostTestHelpers.h"
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
constexpr double sampleRate = 48000.0;

enum class Kind { boolean, number, choice };

struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float min, max, defaultValue;
};

const ParameterRow parameterTable[] = {
    { "duckerEnabled", "Ducker Enabled", Kind::boolean, 0, 1, 1 },
    { "duckAmount", "Duck Amount", Kind::number, 0, 18, 2 },
    { "duckThreshold", "Duck Threshold", Kind::number, -60, 0, -36 },
    { "duckRatio", "Duck Ratio", Kind::number, 1, 10, 4 },
    { "duckAttack", "Duck Attack", Kind::number, 1, 100, 10 },
    { "duckRelease", "Duck Release", Kind::number, 10, 500, 50 },
    { "band1Duck", "Low Duck", Kind::number, 0, 18, 6 },
    { "band1Enabled", "Low Enabled", Kind::boolean, 0, 1, 1 },
    { "band2Duck", "Low-Mid Duck", Kind::number, 0, 18, 7 },
    { "band2Enabled", "Low-Mid Enabled", Kind::boolean, 0, 1, 1 },
    { "band3Duck", "Mid Duck", Kind::number, 0, 18, 8 },
    { "band3Enabled", "Mid Enabled", Kind::boolean, 0, 1, 1 },
    { "band4Duck", "High-Mid Duck", Kind::number, 0, 18, 7 },
    { "band4Enabled", "High-Mid Enabled", Kind::boolean, 0, 1, 1 },
    { "band5Duck", "High Duck", Kind::number, 0, 18, 5 },
    { "band5Enabled", "High Enabled", Kind::boolean, 0, 1, 1 },
    { "imagerEnabled", "Imager Enabled", Kind::boolean, 0, 1, 1 },
    { "imagerAuto", "Auto Width", Kind::boolean, 0, 1, 1 },
    { "imagerWidth", "Stereo Width", Kind::number, 0, 200, 130 },
    { "imagerMaxWidth", "Max Auto Width", Kind::number, 100, 200, 175 },
    { "imagerMinWidth", "Min Auto Width", Kind::number, 50, 100, 90 },
    { "imagerThreshold", "Center Threshold", Kind::number, 0, 12, 3 },
    { "bassMonoEnabled", "Bass Mono", Kind::boolean, 0, 1, 1 },
    { "bassMonoFreq", "Bass Mono Freq", Kind::number, 50, 400, 200 },
    { "tempoMode", "Tempo Mode", Kind::choice, 0, 2, 0 },
    { "manualBpm", "Manual BPM", Kind::number, 60, 200, 120 },
    { "bypass", "Bypass", Kind::boolean, 0, 1, 0 },
    { "outputGain", "Output Gain", Kind::number, -24, 12, 0 },
    { "autoGainEnabled", "Auto Gain", Kind::boolean, 0, 1, 1 },
};

float normalised (const ParameterRow& row, float plain)
{
    return (plain - row.min) / (row.max - row.min);
}

const ParameterRow& row (const char* id)
{
    for (auto& r : parameterTable)
        if (juce::String (r.id) == id)
            return r;
    throw std::runtime_error ("no such parameter");
}

/** Sets parameters through the host and runs one short block so the plug-in takes them. */
void set (HostedPlugin& plugin, std::initializer_list<std::pair<const char*, float>> plainValues)
{
    for (auto& [id, plain] : plainValues)
        ASSERT_TRUE (plugin.setParameter (id, normalised (row (id), plain))) << id;
    renderThrough (plugin, makeSilence (2, 64, plugin.getSampleRate()));
}

/** Stereo noise whose side signal is `sideDb` below its mid signal. */
Audio midSideNoise (int n, float sideDb, uint32_t seed)
{
    auto mid = makeNoise (1, n, sampleRate, 0.2f, seed);
    auto side = makeNoise (1, n, sampleRate, 0.2f * std::pow (10.0f, sideDb / 20.0f), seed + 1);
    Audio out = makeSilence (2, n, sampleRate);
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        out.channels[0][i] = mid.channels[0][i] + side.channels[0][i];
        out.channels[1][i] = mid.channels[0][i] - side.channels[0][i];
    }
    return out;
}

double sideRms (const Audio& a, int from)
{
    double sum = 0.0;
    for (size_t i = (size_t) from; i < (size_t) a.numSamples(); ++i)
    {
        const double s = (a.channels[0][i] - a.channels[1][i]) * 0.5;
        sum += s * s;
    }
    return std::sqrt (sum / (double) (a.numSamples() - from));
}

/** The host's saved state with the plug-in's own root tag replaced (same length) inside the
    base64 component state that the host keeps. Empty when the tag is not found. */
juce::MemoryBlock withRootTagRenamed (const juce::MemoryBlock& hostState, const char* tag, const char* replacement)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr)
        return {};

    int replaced = 0;
    for (auto* part : xml->getChildIterator())
    {
        juce::MemoryBlock bytes;
        if (! bytes.fromBase64Encoding (part->getAllSubText()))
            continue;
        auto* data = static_cast<char*> (bytes.getData());
        const auto length = std::strlen (tag);
        for (size_t i = 0; i + length <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, tag, length) == 0)
            {
                std::memcpy (data + i, replacement, length);
                ++replaced;
            }
        part->deleteAllTextElements();
        part->addTextElement (bytes.toBase64Encoding());
    }

    juce::MemoryBlock result;
    if (replaced > 0)
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

TEST (TessarelBundle, IdentityAndParameterTable)
{
    auto plugin = loadBundle ("Tessarel", sampleRate);
    const auto identity = plugin->identity();
    EXPECT_EQ (identity.name, "Tessarel");
    EXPECT_EQ (identity.vendor, "Veltrane");
    EXPECT_EQ (identity.version, "1.0.0");
    EXPECT_EQ (identity.latencySamples, 0);
    EXPECT_FALSE (identity.acceptsMidi);

    const auto parameters = plugin->parameters();
    ASSERT_EQ (parameters.size(), std::size (parameterTable)) << "bypass is the plug-in's own: no extra one";

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = parameterTable[i];
        const auto& seen = parameters[i];
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (seen.id, juce::String (vst3ParameterIdFor (expected.id)));
        EXPECT_EQ (seen.name, expected.name);
        EXPECT_EQ (seen.isBypass, juce::String (expected.id) == "bypass");
        EXPECT_NEAR (seen.defaultValue, normalised (expected, expected.defaultValue), 1.0e-4f);

        switch (expected.kind)
        {
            case Kind::number:
                EXPECT_NEAR (plugin->getParameterText (expected.id, 0.0f).getFloatValue(), expected.min, 1.0e-3f);
                EXPECT_NEAR (plugin->getParameterText (expected.id, 1.0f).getFloatValue(), expected.max, 1.0e-3f);
                break;
            case Kind::boolean:
                EXPECT_NE (plugin->getParameterText (expected.id, 0.0f), plugin->getParameterText (expected.id, 1.0f));
                break;
            case Kind::choice:
                EXPECT_EQ (plugin->getParameterText (expected.id, 0.0f), "Auto Detect");
                EXPECT_EQ (plugin->getParameterText (expected.id, 0.5f), "From DAW");
                EXPECT_EQ (plugin->getParameterText (expected.id, 1.0f), "Manual");
                break;
        }
    }
}

TEST (TessarelBundle, StateRoundTripAndForeignStateIgnored)
{
    auto plugin = loadBundle ("Tessarel", sampleRate);
    set (*plugin, { { "duckAmount", 9.0f }, { "imagerWidth", 40.0f }, { "tempoMode", 2.0f } });
    const auto saved = plugin->saveState();

    set (*plugin, { { "duckAmount", 1.0f }, { "imagerWidth", 150.0f }, { "tempoMode", 0.0f } });
    plugin->loadState (saved);
    renderThrough (*plugin, makeSilence (2, 64, sampleRate));
    EXPECT_NEAR (plugin->getParameter ("duckAmount"), normalised (row ("duckAmount"), 9.0f), 1.0e-4f);
    EXPECT_NEAR (plugin->getParameter ("imagerWidth"), normalised (row ("imagerWidth"), 40.0f), 1.0e-4f);
    EXPECT_NEAR (plugin->getParameter ("tempoMode"), 1.0f, 1.0e-4f);

    // The same state under another root tag is somebody else's: nothing changes.
    const auto foreign = withRootTagRenamed (saved, "TessarelParams", "ForeignRootTag");
    ASSERT_GT (foreign.getSize(), 0u);
    set (*plugin, { { "duckAmount", 3.0f } });
    plugin->loadState (foreign);
    renderThrough (*plugin, makeSilence (2, 64, sampleRate));
    EXPECT_NEAR (plugin->getParameter ("duckAmount"), normalised (row ("duckAmount"), 3.0f), 1.0e-4f);

    juce::MemoryBlock garbage ("not a state", 11);
    plugin->loadState (garbage);
    EXPECT_NEAR (plugin->getParameter ("duckAmount"), normalised (row ("duckAmount"), 3.0f), 1.0e-4f);
}

TEST (TessarelBundle, HostBypassPassesAudioUnchanged)
{
    auto plugin = loadBundle ("Tessarel", sampleRate);
    plugin->setBypassed (true);
    renderThrough (*plugin, makeSilence (2, 64, sampleRate));
    const auto input = midSideNoise (48000, -6.0f, 3);
    const auto output = renderThrough (*plugin, input);
    EXPECT_EQ (maxDifference (input, output), 0.0f);

    plugin->setBypassed (false);
    renderThrough (*plugin, makeSilence (2, 64, sampleRate));
    EXPECT_GT (maxDifference (input, renderThrough (*plugin, input)), 1.0e-3f);
}

struct WidthCase
{
    bool automatic;
    float manualWidth;
    float inputSideDb;    // side relative to mid
    double expectedWidth; // percent
};

class TessarelBundleWidth : public testing::TestWithParam<WidthCase> {};

TEST_P (TessarelBundleWidth, ScalesTheSideSignal)
{
    const auto c = GetParam();
    auto plugin = loadBundle ("Tessarel", sampleRate);
    set (*plugin, { { "autoGainEnabled", 0.0f }, { "imagerAuto", c.automatic ? 1.0f : 0.0f }, { "imagerWidth", c.manualWidth } });

    const auto input = midSideNoise (3 * 48000, c.inputSideDb, 5);
    const auto output = renderThrough (*plugin, input);
    const int tail = 2 * 48000; // after the 200 ms fall has long settled
    EXPECT_NEAR (sideRms (output, tail) / sideRms (input, tail), c.expectedWidth / 100.0, 0.02);

    // The mid signal is never touched.
    double worstMid = 0.0;
    for (size_t i = (size_t) tail; i < (size_t) input.numSamples(); ++i)
        worstMid = std::max (worstMid, std::abs ((double) (output.channels[0][i] + output.channels[1][i])
                                                 - (double) (input.channels[0][i] + input.channels[1][i])));
    EXPECT_LT (worstMid, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (ManualAndAuto, TessarelBundleWidth,
                          testing::Values (WidthCase { false, 0.0f, -6.0f, 0.0 },     // mono
                                           WidthCase { false, 200.0f, -6.0f, 200.0 }, // side doubled
                                           WidthCase { false, 130.0f, -6.0f, 130.0 },
                                           WidthCase { true, 130.0f, -5.0f, 120.0 },  // 5 dB centre: +20 %
                                           WidthCase { true, 130.0f, -12.0f, 175.0 }, // limited to the maximum
                                           WidthCase { true, 130.0f, 5.0f, 90.0 },    // strong side: raised to the minimum
                                           WidthCase { true, 130.0f, -2.0f, 100.0 })); // inside the dead band

struct PublishedTempoCase
{
    int tempoMode;       // 1 From DAW, 2 Manual
    double hostBpm;
    float manualBpm;
    float publishedBpm;
};

class TessarelBundleTempo : public testing::TestWithParam<PublishedTempoCase> {};

TEST_P (TessarelBundleTempo, PublishesTheFoldedTempo)
{
    const auto c = GetParam();
    auto plugin = loadBundle ("Tessarel", sampleRate);
    Transport transport;
    transport.bpm = c.hostBpm;
    transport.playing = true;
    plugin->setTransport (transport);
    set (*plugin, { { "tempoMode", (float) c.tempoMode }, { "manualBpm", c.manualBpm } });
    renderThrough (*plugin, makeNoise (2, 48000, sampleRate, 0.1f, 2));

    std::optional<veltrane::LinkRecord> record;
    EXPECT_TRUE (beattest::waitFor ([&] { record = beattest::readRecord(); return record && record->beatBpm == c.publishedBpm; }))
        << "published " << (record ? record->beatBpm : -1.0f);
    ASSERT_TRUE (record.has_value());
    EXPECT_TRUE (record->beatAlive);
    EXPECT_TRUE (record->beatPlaying) << "the host plays";
}

INSTANTIATE_TEST_SUITE_P (FoldingTable, TessarelBundleTempo,
                          testing::Values (PublishedTempoCase { 1, 200.0, 120.0f, 100.0f }, PublishedTempoCase { 1, 45.0, 120.0f, 90.0f },
                                           PublishedTempoCase { 1, 151.0, 120.0f, 76.0f }, PublishedTempoCase { 1, 128.0, 120.0f, 128.0f },
                                           PublishedTempoCase { 2, 120.0, 97.4f, 97.0f }, PublishedTempoCase { 2, 120.0, 180.0f, 150.0f }));

struct RenderCase
{
    double bpm;
    int blockSize;
};

class TessarelBundleDetection : public testing::TestWithParam<RenderCase> {};

TEST_P (TessarelBundleDetection, OfflineRenderFindsAndLocksTheTempo)
{
    // render() runs far faster than real time: the tempo comes from the audio's own clock.
    const auto c = GetParam();
    auto plugin = loadBundle ("Tessarel", sampleRate, c.blockSize);
    beattest::ClickTrackSpec spec;
    spec.sampleRate = sampleRate;
    spec.bpm = c.bpm;
    spec.seconds = 30.0;
    const auto clicks = beattest::makeAccentedClicks (spec);
    Audio input = makeSilence (2, (int) clicks.size(), sampleRate);
    input.channels[0] = clicks;
    input.channels[1] = clicks;

    const auto started = std::chrono::steady_clock::now();
    renderThrough (*plugin, input);
    const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    EXPECT_LT (took, spec.seconds) << "the render is offline, not paced by the clock";

    std::optional<veltrane::LinkRecord> record;
    // The file may still hold a publication from the middle of the render for a few ms.
    EXPECT_TRUE (beattest::waitFor ([&]
    {
        record = beattest::readRecord();
        return record && record->beatBpm == (float) c.bpm && record->beatBarCount > 4;
    })) << "published " << (record ? record->beatBpm : -1.0f) << " BPM, bar " << (record ? record->beatBarCount : -1)
        << " (the bar clock runs once calibrated)";
    ASSERT_TRUE (record.has_value());
    EXPECT_GE (record->beatPhaseCorrected, 0.0f);
    EXPECT_LT (record->beatPhaseCorrected, 4.0f);
}

INSTANTIATE_TEST_SUITE_P (TemposAndBlocks, TessarelBundleDetection,
                          testing::Values (RenderCase { 120.0, 64 }, RenderCase { 120.0, 4096 }, RenderCase { 96.0, 512 },
                                           RenderCase { 135.0, 1024 }));

struct LoopRenderCase
{
    double bpm;
    drumloops::Pattern pattern;
    int hats;
    int blockSize;
};

class TessarelBundleDrumLoops : public testing::TestWithParam<LoopRenderCase> {};

TEST_P (TessarelBundleDrumLoops, PublishesTheLoopTempoAtAnyBlockSize)
{
    const auto c = GetParam();
    constexpr double loopRate = 44100.0;
    const drumloops::Kit kit (loopRate);
    ASSERT_TRUE (kit.isComplete()) << "drum hit " << kit.missingHit() << " missing in " << drumloops::kitFolder();

    drumloops::LoopSpec spec;
    spec.bpm = c.bpm;
    spec.pattern = c.pattern;
    spec.hatSubdivision = c.hats;
    spec.seconds = 20.0;
    const auto loop = drumloops::makeLoop (kit, spec);

    auto plugin = loadBundle ("Tessarel", loopRate, c.blockSize);
    Audio input = makeSilence (2, (int) loop.size(), loopRate);
    input.channels[0] = loop;
    input.channels[1] = loop;
    renderThrough (*plugin, input);

    std::optional<veltrane::LinkRecord> record;
    EXPECT_TRUE (beattest::waitFor ([&]
    {
        record = beattest::readRecord();
        return record && std::abs (record->beatBpm - (float) c.bpm) <= 1.0f;
    })) << "published " << (record ? record->beatBpm : -1.0f) << " BPM for a " << c.bpm << " BPM loop";
}

INSTANTIATE_TEST_SUITE_P (LoopsAndBlocks, TessarelBundleDrumLoops,
                          testing::Values (LoopRenderCase { 72.0, drumloops::Pattern::rock, 2, 1024 },
                                           LoopRenderCase { 124.0, drumloops::Pattern::fourOnFloor, 2, 1024 },
                                           LoopRenderCase { 124.0, drumloops::Pattern::fourOnFloor, 2, 512 },
                                           LoopRenderCase { 148.0, drumloops::Pattern::rock, 2, 512 },
                                           LoopRenderCase { 108.0, drumloops::Pattern::fourOnFloor, 4, 4096 }));

struct GrooveRenderCase
{
    size_t groove; // index into the standard groove set
    int blockSize;
};

class TessarelBundleGrooves : public testing::TestWithParam<GrooveRenderCase> {};

TEST_P (TessarelBundleGrooves, PublishesTheGrooveTempo)
{
    // Real grooves (swing, syncopation, bass and chords) through the built bundle: the tempo the
    // vocal plug-in reads from the link file is the groove's.
    const auto c = GetParam();
    constexpr double grooveRate = 48000.0;
    const grooves::KitLibrary kits (grooveRate);
    ASSERT_TRUE (kits.missing().empty()) << "drum hit " << kits.missing() << " missing";
    const auto spec = grooves::standardSet().at (c.groove);
    const auto audio = grooves::render (kits, spec);

    auto plugin = loadBundle ("Tessarel", grooveRate, c.blockSize);
    Audio input = makeSilence (2, (int) audio.size(), grooveRate);
    input.channels[0] = audio;
    input.channels[1] = audio;
    renderThrough (*plugin, input);

    std::optional<veltrane::LinkRecord> record;
    EXPECT_TRUE (beattest::waitFor ([&]
    {
        record = beattest::readRecord();
        return record && std::abs (record->beatBpm - (float) spec.bpm) <= 1.0f && record->beatBarCount > 4;
    })) << "published " << (record ? record->beatBpm : -1.0f) << " BPM for " << spec.name;
}

INSTANTIATE_TEST_SUITE_P (GroovesAndBlocks, TessarelBundleGrooves,
                          testing::Values (GrooveRenderCase { 0, 256 }, GrooveRenderCase { 10, 1024 },
                                           GrooveRenderCase { 22, 4096 }));

TEST (TessarelBundle, DucksUnderALiveVocalOnly)
{
    auto plugin = loadBundle ("Tessarel", sampleRate);
    set (*plugin, { { "autoGainEnabled", 0.0f }, { "imagerEnabled", 0.0f }, { "duckAmount", 14.0f } });
    const auto input = makeNoise (2, 24000, sampleRate, 0.2f, 7);

    auto levelChange = [&]
    {
        const auto output = renderThrough (*plugin, input);
        return toDecibels ((float) (rmsOf (output.channels[0], 12000) / rmsOf (input.channels[0], 12000)));
    };

    EXPECT_NEAR (levelChange(), 0.0f, 1.0e-3f) << "no vocal plug-in: nothing ducks";

    {
        beattest::FakeVocalPeer vocal (-10.0f);
        float change = 0.0f;
        EXPECT_TRUE (beattest::waitFor ([&] { change = levelChange(); return change < -6.0f; }))
            << "amount 14 doubles every depth; change " << change;
    }

    // The vocal plug-in went away: 500 ms after its last heartbeat it is no longer followed.
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    EXPECT_NEAR (levelChange(), 0.0f, 1.0e-3f) << "a stale vocal plug-in is not followed";

    beattest::FakeVocalPeer quiet (-50.0f);
    float change = -100.0f;
    EXPECT_TRUE (beattest::waitFor ([&] { change = levelChange(); return std::abs (change) < 0.05f; }))
        << "a quiet vocal below the threshold does not duck; change " << change;
}
// A DAW with its transport stopped runs an idle Tessarel on silent blocks at the pace of the audio
// clock. Its beat clock keeps running (the vocal plug-in's gate and effects follow it), but the
// link record is rewritten only for the heartbeat (about 3 times a second) and at the bar, not with
// every fourth block (about 23 times a second) as the phase moves on: the record says how fast
// the phase runs, and a peer moves it on itself.
TEST (TessarelBundle, AnIdleInstanceRewritesTheLinkRecordOnlyForItsHeartbeatAndItsBars)
{
    constexpr int blockSize = 512;
    auto plugin = loadBundle ("Tessarel", sampleRate, blockSize);
    veltrane::LinkClient vocal (veltrane::LinkRole::vocal);
    ASSERT_TRUE (vocal.start());

    juce::AudioBuffer<float> block (2, blockSize);
    const auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    int late = 0;
    // Blocks at the audio clock's pace; the ones that come late (a busy machine) are counted, as
    // each may put the phase off the wall clock by more than the tolerance and cost a write.
    auto runFor = [&] (double seconds, bool countLate) {
        const auto blocks = (int64_t) (seconds * sampleRate / blockSize);
        for (int64_t i = 0; i < blocks; ++i, ++n)
        {
            const auto due = start + std::chrono::microseconds ((int64_t) ((double) n * blockSize * 1.0e6 / sampleRate));
            std::this_thread::sleep_until (due);
            if (countLate && std::chrono::steady_clock::now() - due > std::chrono::milliseconds (5))
                ++late;
            block.clear();
            plugin->processBlock (block);
        }
    };

    runFor (1.0, false);
    ASSERT_TRUE (beattest::waitFor ([&] { return vocal.isBeatPluginAlive() && vocal.getBeatPhaseRateBpm() > 0.0f; }, 10000));
    const auto rateBpm = vocal.getBeatPhaseRateBpm();
    EXPECT_NEAR (rateBpm, 70.0f, 0.1f) << "silence: the detector's clock runs at 70 BPM";

    beattest::RecordVersionCounter versions;
    ASSERT_TRUE (versions.isWatching());
    const auto heartbeatBefore = vocal.getBeatHeartbeatMs();
    constexpr double seconds = 4.0;
    runFor (seconds, true);
    const auto written = versions.count();

    // Bar wraps of the phase: one each (the corrected phase is the phase itself while nothing
    // is detected).
    const auto bars = (int) std::ceil (seconds * rateBpm / 240.0);
    EXPECT_LE (written, (int) (seconds * 1000.0 / (veltrane::LinkClient::beatHeartbeatWriteIntervalMs / 2)) + bars + 2 * late + 3)
        << late << " late blocks";
    EXPECT_GE (written, 4) << "the heartbeat keeps it alive";
    // The peer kept taking its heartbeats (how fresh the last one is when looked at depends on
    // how soon a loaded machine looks).
    EXPECT_TRUE (vocal.getBeatAlive());
    EXPECT_GT (vocal.getBeatHeartbeatMs(), heartbeatBefore);
    vocal.stop();
}
} // namespace
