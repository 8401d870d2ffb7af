// Tests of the Tessarel processor driven directly: tempo sources, link reads and commands against
// a vocal (and limiter) section written into this test's own link folder, publication, state,
// bad input, and that processBlock never allocates.
#include "beat/TessarelParameterIds.h"
#include "beat/TessarelProcessor.h"
#include "platform/PlatformFiles.h"
#include "tests/beat/LinkTestFile.h"
#include "tests/support/Grooves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>

// Counts heap allocations made by the thread that asked for it (the test's "audio thread").
namespace
{
// Only the thread that sets this flag counts its allocations, so the link's poll thread and any
// other thread can allocate while a block is measured without failing the test.
thread_local bool countingAllocations = false;
// Shared by every thread that counts; each measuring test sets it to 0 before turning counting on
// and reads it after turning counting off.
std::atomic<int> allocations { 0 };
} // namespace

// Replaces the global allocator for the whole test binary, so each plain or array new in any code
// linked here comes through malloc. A request for 0 bytes asks malloc for 1 so that it still gets
// a distinct, non-null block instead of a null that would be reported as bad_alloc.
void* operator new (std::size_t size)
{
    if (countingAllocations)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form so array allocations are counted under the same flag.
void* operator new[] (std::size_t size) { return operator new (size); }
// Every delete form frees with free because every new above takes its memory from malloc; the
// sized forms ignore the size for the same reason.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
namespace ids = TessarelParameterIds;
using veltrane::LinkRecord;
using veltrane::LinkRole;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// Quiet NaN written into link fields and input samples to check that no such value reaches the
// audio, the meters or the parameters.
const float nan = std::numeric_limits<float>::quiet_NaN();

using beattest::recordFile;
using beattest::testNowMs;
using beattest::useTestClock;
using beattest::vocalSection;
using beattest::waitFor;
using beattest::writeSection;

/** A heartbeat a little later than the last one on the test's clock, so that each section the
    test writes can be told apart from the one before. */
int64_t nextHeartbeat()
{
    // Pre-increment returns the advanced value, so each call gives a new, strictly larger stamp
    // and moves the test clock itself. Callers that subtract from it, such as nextHeartbeat() -
    // 600, get a stamp that many milliseconds old on that same clock.
    return ++testNowMs;
}

/** Writes a vocal section and waits until the processor's link cache holds it. */
void publishVocal (TessarelProcessor& p, const LinkRecord& vocal)
{
    // The wait checks both the heartbeat and the tempo command, so the blocks that follow never
    // run on the section written before; this needs each call to carry a fresh heartbeat from
    // nextHeartbeat.
    writeSection (vocal, LinkRole::vocal);
    ASSERT_TRUE (waitFor ([&] { return p.linkClient.getVocalHeartbeatMs() == vocal.vocalHeartbeatMs
                                       && p.linkClient.getTempoCommand() == vocal.tempoCommand; }));
}

void setParameter (TessarelProcessor& p, const char* id, float plainValue)
{
    // An unknown id fails the assertion and returns from this function, so no parameter is
    // touched.
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    // The plain value is mapped to 0..1 by the parameter's own range; for example 2 on tempoMode's
    // 0..2 range becomes 1.0. The processor takes the new value on its next processBlock, not
    // here.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float plainValue (TessarelProcessor& p, const char* id)
{
    // Reads the plain value stored for the id, not the 0..1 value, so tests compare against
    // numbers in the parameter's own units.
    return p.parameters.getRawParameterValue (id)->load();
}

struct FakePlayHead : juce::AudioPlayHead
{
    // Returns the stored position as is; an empty Optional (info = {}) stands for a host that
    // gives no position at all.
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};

// Each sample is uniform in [-amplitude, amplitude). The generator is taken by reference, so
// successive blocks built from one generator differ.
juce::AudioBuffer<float> noiseBlock (int channels, int n, float amplitude, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// A new generator seeded with 1 on each call, so every call feeds the same sequence of blocks. The
// buffer for each block is created inside the loop; tests that count allocations build their
// blocks in advance instead.
void processBlocks (TessarelProcessor& p, int count, float amplitude = 0.1f, int n = blockSize)
{
    juce::Random random (1);
    juce::MidiBuffer midi;
    for (int b = 0; b < count; ++b)
    {
        auto buffer = noiseBlock (2, n, amplitude, random);
        p.processBlock (buffer, midi);
    }
}

struct TessarelPrepared : testing::Test
{
    void SetUp() override
    {
        // Every fixture test starts prepared at 48 kHz with 512-sample blocks; the link must be
        // open after this, or the test stops in SetUp.
        processor.prepareToPlay (sampleRate, blockSize);
        ASSERT_TRUE (processor.linkClient.isOpen());
    }
    TessarelProcessor processor;
};

TEST (TessarelProcessorBasics, IdentityAndTwentyNineParametersInOrder)
{
    TessarelProcessor p;
    EXPECT_EQ (p.getName(), "Tessarel");
    EXPECT_EQ (p.getParameters().size(), 29);
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter (ids::bypass));
    EXPECT_EQ (p.parameters.state.getType().toString(), "TessarelParams");

    const char* order[] = { "duckerEnabled", "duckAmount", "duckThreshold", "duckRatio", "duckAttack", "duckRelease",
                            "band1Duck", "band1Enabled", "band2Duck", "band2Enabled", "band3Duck", "band3Enabled",
                            "band4Duck", "band4Enabled", "band5Duck", "band5Enabled", "imagerEnabled", "imagerAuto",
                            "imagerWidth", "imagerMaxWidth", "imagerMinWidth", "imagerThreshold", "bassMonoEnabled",
                            "bassMonoFreq", "tempoMode", "manualBpm", "bypass", "outputGain", "autoGainEnabled" };
    // Checks the host-visible order by paramID and that each parameter carries version hint 1.
    for (int i = 0; i < 29; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, order[i]) << "index " << i;
        EXPECT_EQ (withId->getVersionHint(), 1);
    }
    // Construction alone leaves the link closed; only prepareToPlay opens it.
    EXPECT_FALSE (p.linkClient.isOpen()) << "the link opens in prepareToPlay";
}

TEST (TessarelProcessorBasics, UnpreparedOddRateOrEmptyBlocksPassUntouched)
{
    TessarelProcessor p;
    juce::Random random (3);
    juce::MidiBuffer midi;
    auto buffer = noiseBlock (2, 256, 0.5f, random);
    const auto copy = buffer;
    // Unprepared, the block must come back bit for bit the same and no input level may be
    // measured, so the meter stays at its -60 dB floor.
    p.processBlock (buffer, midi);
    EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (0), copy.getReadPointer (0), 256 * sizeof (float)));
    EXPECT_FLOAT_EQ (p.inputLevelDb.load(), -60.0f) << "no level is measured";

    // A sample rate of 0 or NaN leaves the processor unprepared, and such a block again passes
    // untouched.
    p.prepareToPlay (0.0, 512);
    EXPECT_FALSE (p.prepared);
    p.processBlock (buffer, midi);
    EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (1), copy.getReadPointer (1), 256 * sizeof (float)));

    p.prepareToPlay (std::numeric_limits<double>::quiet_NaN(), 512);
    EXPECT_FALSE (p.prepared);

    // A block size of 0 is still accepted and prepares the processor.
    p.prepareToPlay (sampleRate, 0);
    EXPECT_TRUE (p.prepared) << "a block size of 0 falls back to a usable one";
    juce::AudioBuffer<float> empty (2, 0);
    // An empty buffer must be handled, and blocks of 2048 samples, larger than any prepared size,
    // must still be metered.
    p.processBlock (empty, midi);
    processBlocks (p, 3, 0.1f, 2048);
    EXPECT_GT (p.inputLevelDb.load(), -60.0f);

    // Releasing clears the prepared flag but leaves the link client open.
    p.releaseResources();
    EXPECT_FALSE (p.prepared);
    EXPECT_TRUE (p.linkClient.isOpen()) << "the link stays open until destruction";
}

TEST_F (TessarelPrepared, ManualTempoIsRoundedAndLimited)
{
    struct Case { float manual, expected; };
    // Manual BPM is rounded to a whole number and held to at most 150: 97.4 gives 97, 120.05 gives
    // 120 and 180 gives 150, while 60 is kept.
    for (const auto c : { Case { 97.4f, 97.0f }, Case { 180.0f, 150.0f }, Case { 60.0f, 60.0f }, Case { 120.05f, 120.0f } })
    {
        setParameter (processor, ids::tempoMode, 2.0f);
        setParameter (processor, ids::manualBpm, c.manual);
        // Two blocks so the audio thread has taken both the mode and the BPM before they are
        // checked.
        processBlocks (processor, 2);
        EXPECT_FLOAT_EQ (processor.currentBpm.load(), c.expected) << c.manual;
        // Samples per beat is the truncated beat length at the published tempo: 60 / 97 × 48000 =
        // 29690.7, so 29690; at 150 BPM it is 19200.
        EXPECT_EQ (processor.tempoDetector.getSamplesPerBeat(), (int) (60.0 / c.expected * sampleRate));
    }
}

struct HostTempoCase
{
    double hostBpm;
    float expectedBpm;
};

class TessarelFromDaw : public testing::TestWithParam<HostTempoCase> {};

TEST_P (TessarelFromDaw, FoldsTheHostTempo)
{
    TessarelProcessor p;
    p.prepareToPlay (sampleRate, blockSize);
    FakePlayHead head;
    p.setPlayHead (&head);
    setParameter (p, ids::tempoMode, 1.0f);

    juce::AudioPlayHead::PositionInfo start;
    // A first block at 128 BPM sets a tempo in force, so the ignored cases below can show that it
    // stays.
    start.setBpm (128.0);
    head.info = start;
    processBlocks (p, 1);
    ASSERT_FLOAT_EQ (p.currentBpm.load(), 128.0f);

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (GetParam().hostBpm);
    head.info = info;
    processBlocks (p, 1);
    EXPECT_FLOAT_EQ (p.currentBpm.load(), GetParam().expectedBpm);
    // The play head is declared after p and so destroyed first; clearing it keeps p from holding a
    // pointer to it when p is destroyed.
    p.setPlayHead (nullptr);
}

// Host tempos are halved or doubled into a range: 200 gives 100, 45 gives 90, and 151 gives 75.5,
// published as 76. Zero, negative, NaN, infinite and huge tempos leave the last tempo in force.
INSTANTIATE_TEST_SUITE_P (Table, TessarelFromDaw,
                          testing::Values (HostTempoCase { 200.0, 100.0f }, HostTempoCase { 45.0, 90.0f },
                                           HostTempoCase { 151.0, 76.0f }, HostTempoCase { 120.0, 120.0f },
                                           // ignored: the tempo in force stays
                                           HostTempoCase { 0.0, 128.0f }, HostTempoCase { -90.0, 128.0f },
                                           HostTempoCase { std::numeric_limits<double>::quiet_NaN(), 128.0f },
                                           HostTempoCase { std::numeric_limits<double>::infinity(), 128.0f },
                                           HostTempoCase { 1.0e300, 128.0f }));

TEST_F (TessarelPrepared, FromDawPhaseAndHeldDownbeat)
{
    FakePlayHead head;
    processor.setPlayHead (&head);
    setParameter (processor, ids::tempoMode, 1.0f);

    // Each call feeds one block at 120 BPM, playing, at a fixed quarter-note position.
    auto at = [&] (double ppq)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        head.info = info;
        processBlocks (processor, 1);
    };

    at (9.5);
    // The phase is the position within a four-beat bar: 9.5 gives 1.5. A negative position is kept
    // as -1.5, not wrapped.
    EXPECT_FLOAT_EQ (processor.currentPhase.load(), 1.5f);
    at (-1.5);
    EXPECT_FLOAT_EQ (processor.currentPhase.load(), -1.5f);
    // The beat section is published only with every fourth block, so the downbeat flag is checked
    // right after a publishing block.
    at (10.0); // four blocks so far: published, no downbeat yet
    at (11.0);
    EXPECT_FALSE (processor.linkClient.getBeatDownbeat());

    // The bar wraps in the first block of the next four; the pulse must still be published.
    at (11.6);
    at (12.1);
    at (12.3);
    at (12.5);
    // The bar wraps between 11.6 and 12.1, before the publishing block; the downbeat must be kept
    // until that block sends it, and the phase published is 12.5 mod 4 = 0.5.
    EXPECT_TRUE (processor.linkClient.getBeatDownbeat());
    EXPECT_TRUE (processor.linkClient.getBeatPlaying());
    EXPECT_FLOAT_EQ (processor.linkClient.getBeatPhase(), 0.5f);

    at (12.7);
    at (12.9);
    at (13.1);
    at (13.3);
    // Four more blocks with no wrap: the next publication must clear the pulse.
    EXPECT_FALSE (processor.linkClient.getBeatDownbeat()) << "one pulse per downbeat";

    // A downbeat in the last block with a position, then blocks whose position has no
    // quarter-note position: that downbeat is published once, never held again.
    at (15.6);
    at (15.8);
    at (15.9);
    at (16.1);
    EXPECT_TRUE (processor.linkClient.getBeatDownbeat());
    juce::AudioPlayHead::PositionInfo withoutPpq;
    withoutPpq.setBpm (120.0);
    withoutPpq.setIsPlaying (true);
    head.info = withoutPpq;
    // Without a quarter-note position the phase is kept at 16.1 mod 4 = 0.1, and the downbeat
    // already published from the block at 16.1 must not be sent again.
    processBlocks (processor, 4);
    EXPECT_FALSE (processor.linkClient.getBeatDownbeat()) << "a stale downbeat was held again";
    EXPECT_FLOAT_EQ (processor.currentPhase.load(), 0.1f);

    head.info = {};
    // With no position at all the phase is still held at 0.1.
    processBlocks (processor, 4);
    EXPECT_FLOAT_EQ (processor.currentPhase.load(), 0.1f) << "no position keeps the phase";
    processor.setPlayHead (nullptr);
}

TEST_F (TessarelPrepared, PublishesEveryFourthBlockButNotWhenBypassed)
{
    // The link's clock now stands still unless the test moves it, so a stamp can be compared with
    // testNowMs exactly.
    useTestClock (processor.linkClient);
    EXPECT_EQ (processor.linkClient.getBeatHeartbeatMs(), 0);
    processBlocks (processor, 3);
    EXPECT_EQ (processor.linkClient.getBeatHeartbeatMs(), 0);
    // The fourth block is the first to publish: the heartbeat equals the test clock, the tempo is
    // 70 BPM with no tempo yet found, and the music level equals the measured input level.
    processBlocks (processor, 1);
    const auto stamped = processor.linkClient.getBeatHeartbeatMs();
    EXPECT_EQ (stamped, testNowMs.load());
    EXPECT_FLOAT_EQ (processor.linkClient.getBeatBpm(), 70.0f);
    EXPECT_NEAR (processor.linkClient.getMusicLevelDb(), processor.inputLevelDb.load(), 1.0e-6f);

    // The poll thread writes the beat section to the file.
    ASSERT_TRUE (waitFor ([&]
    {
        // Reads the record file directly so the check covers what peers see, not only the client's
        // own cache.
        auto bytes = veltrane::platform::readSmallFile (recordFile(), 4096);
        if (! bytes)
            return false;
        auto record = LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (bytes->data()), bytes->size());
        return record && record->beatAlive && record->beatHeartbeatMs == stamped && record->beatBpm == 70.0f;
    }));

    setParameter (processor, ids::bypass, 1.0f);
    // Moving the clock makes any new publication visible as a changed stamp.
    testNowMs += 5; // a stamp now would differ
    // Twelve bypassed blocks cover three publishing periods, none of which may stamp; the output
    // meters must then equal the input meters.
    processBlocks (processor, 12);
    EXPECT_EQ (processor.linkClient.getBeatHeartbeatMs(), stamped) << "bypass publishes nothing";
    EXPECT_FLOAT_EQ (processor.outputLevelDb.load(), processor.inputLevelDb.load());
    EXPECT_FLOAT_EQ (processor.outputLevelL.load(), processor.inputLevelL.load());
}

TEST_F (TessarelPrepared, DucksUnderAFreshVocalSectionOnly)
{
    setParameter (processor, ids::autoGainEnabled, 0.0f);
    setParameter (processor, ids::imagerEnabled, 0.0f);
    EXPECT_FALSE (processor.isVocalConnected());

    // The link's clock stands still unless the test moves it: the bands stay fresh (100 ms) and
    // the vocal alive (500 ms) for as long as a loaded machine takes over the blocks.
    useTestClock (processor.linkClient);
    publishVocal (processor, vocalSection (-10.0f, nextHeartbeat()));
    ASSERT_TRUE (processor.isVocalConnected());
    // 60 blocks of 512 samples are 0.64 s of audio.
    processBlocks (processor, 60); // 0.64 s of audio, far past the 10 ms attack

    const float depths[5] = { 6.0f, 7.0f, 8.0f, 7.0f, 5.0f };
    for (size_t b = 0; b < 5; ++b)
    {
        EXPECT_FLOAT_EQ (processor.vocalBandKeys[b].load(), -10.0f);
        // With the default amount of 2, each band's reduction is 2/7 of its depth: band 0 is 2/7 ×
        // 6 ≈ 1.71 dB and band 2 is 2/7 × 8 ≈ 2.29 dB.
        EXPECT_NEAR (processor.bandDucker.bandReductionDb[b].load(), 2.0f / 7.0f * depths[b], 0.01f) << b;
    }
    EXPECT_LT (processor.outputLevelDb.load(), processor.inputLevelDb.load() - 0.5f);

    // Alive but the band levels older than 100 ms: the keys fall by 20 dB per read.
    publishVocal (processor, vocalSection (-10.0f, nextHeartbeat() - 200));
    ASSERT_TRUE (processor.isVocalConnected());
    // One link read per four blocks: the keys go from -10 to -30 to -50, then stop at the -60
    // floor instead of -70.
    processBlocks (processor, 4);
    EXPECT_FLOAT_EQ (processor.vocalBandKeys[0].load(), -30.0f);
    processBlocks (processor, 4);
    EXPECT_FLOAT_EQ (processor.vocalBandKeys[0].load(), -50.0f);
    processBlocks (processor, 4);
    EXPECT_FLOAT_EQ (processor.vocalBandKeys[4].load(), -60.0f);

    // Stale after 500 ms: the ducker stops, its reduction falls back to rest within its release
    // (a reduction kept would show in the meters and be applied when the vocal returns), and the
    // audio passes.
    publishVocal (processor, vocalSection (-10.0f, nextHeartbeat()));
    // Forty fresh blocks build a reduction in band 2 that the stale section below must remove.
    processBlocks (processor, 40);
    const float held = processor.bandDucker.bandReductionDb[2].load();
    ASSERT_GT (held, 1.0f);
    // A heartbeat 600 ms old is beyond the 500 ms limit, so the vocal counts as gone at once.
    publishVocal (processor, vocalSection (-10.0f, nextHeartbeat() - 600));
    EXPECT_FALSE (processor.isVocalConnected());
    processBlocks (processor, 8);
    for (size_t b = 0; b < 5; ++b)
        EXPECT_EQ (processor.bandDucker.bandReductionDb[b].load(), 0.0f) << b;
    EXPECT_NEAR (processor.outputLevelDb.load(), processor.inputLevelDb.load(), 1.0e-4f);
}

TEST_F (TessarelPrepared, LinkValuesThatAreNoNumbersNeverReachTheAudio)
{
    setParameter (processor, ids::autoGainEnabled, 0.0f);
    useTestClock (processor.linkClient);
    auto vocal = vocalSection (nan, nextHeartbeat());
    vocal.vocalBandLevels[1] = std::numeric_limits<float>::infinity();
    vocal.beatGainCommandDb = nan;
    // Command 3 with a NaN tempo must not seed the detector, as checked below.
    vocal.tempoCommand = 3;
    vocal.tempoCommandBpm = nan;
    publishVocal (processor, vocal);

    LinkRecord limiter;
    limiter.limiterAlive = true;
    limiter.limiterHeartbeatMs = nextHeartbeat();
    limiter.limiterGainDb = nan;
    limiter.limiterGainValid = true;
    // The limiter writes its own section of the record, separate from the vocal's.
    writeSection (limiter, LinkRole::limiter);
    ASSERT_TRUE (waitFor ([&] { return processor.linkClient.getLimiterHeartbeatMs() == limiter.limiterHeartbeatMs; }));
    ASSERT_TRUE (processor.isVocalConnected());

    juce::Random random (5);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        auto buffer = noiseBlock (2, blockSize, 0.1f, random);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    for (auto& key : processor.vocalBandKeys)
        EXPECT_TRUE (std::isfinite (key.load()));
    for (auto& reduction : processor.bandDucker.bandReductionDb)
        EXPECT_TRUE (std::isfinite (reduction.load()));
    EXPECT_TRUE (std::isfinite (processor.limiterGainDb.load()));
    // A NaN gain command is dropped, so the command gain stays at 0 dB.
    EXPECT_FLOAT_EQ (processor.vocalCommandGainDb.load(), 0.0f);
    EXPECT_FALSE (processor.tempoDetector.seeded);
    // Uniform noise of amplitude 0.1 has an RMS of about 0.058, near -25 dBFS, so a level above
    // -40 dB shows the audio was not silenced.
    EXPECT_GT (processor.outputLevelDb.load(), -40.0f);
}

TEST_F (TessarelPrepared, LimiterRequestIsLimitedAndDecaysWhenStale)
{
    setParameter (processor, ids::autoGainEnabled, 0.0f);
    useTestClock (processor.linkClient);
    LinkRecord limiter;
    limiter.limiterAlive = true;
    limiter.limiterHeartbeatMs = nextHeartbeat();
    limiter.limiterGainDb = -30.0f;
    limiter.limiterGainValid = true;
    writeSection (limiter, LinkRole::limiter);
    ASSERT_TRUE (waitFor ([&] { return processor.linkClient.getLimiterHeartbeatMs() == limiter.limiterHeartbeatMs; }));

    processBlocks (processor, 4);
    // A -30 dB limiter request is limited to -12 dB.
    EXPECT_FLOAT_EQ (processor.limiterGainDb.load(), -12.0f);

    // With the gain marked invalid, each link read multiplies the held gain by 0.995: after one
    // read, -12 × 0.995 = -11.94 dB.
    limiter.limiterGainValid = false;
    writeSection (limiter, LinkRole::limiter);
    ASSERT_TRUE (waitFor ([&] { return ! processor.linkClient.getLimiterGainValid(); }));
    processBlocks (processor, 4);
    EXPECT_FLOAT_EQ (processor.limiterGainDb.load(), -12.0f * 0.995f);
}

TEST_F (TessarelPrepared, GainCommandsAreLimitedAndTakenOnce)
{
    useTestClock (processor.linkClient);
    struct Case { float command, expected; };
    // Gain commands are held to the output gain's range of -24 to 12 dB: 30 gives 12, -30 gives
    // -24, and 3.5 is kept.
    for (const auto c : { Case { 30.0f, 12.0f }, Case { -30.0f, -24.0f }, Case { 3.5f, 3.5f } })
    {
        auto vocal = vocalSection (-60.0f, nextHeartbeat());
        vocal.beatGainCommandDb = c.command;
        publishVocal (processor, vocal);
        processBlocks (processor, 4);
        EXPECT_FLOAT_EQ (processor.vocalCommandGainDb.load(), c.expected) << c.command;
    }

    // The same command again is not applied again.
    processor.vocalCommandGainDb = 0.0f;
    auto vocal = vocalSection (-60.0f, nextHeartbeat());
    vocal.beatGainCommandDb = 3.5f;
    publishVocal (processor, vocal);
    processBlocks (processor, 8);
    EXPECT_FLOAT_EQ (processor.vocalCommandGainDb.load(), 0.0f);

    // Commands from a vocal plug-in that is not connected are ignored.
    vocal = vocalSection (-60.0f, nextHeartbeat() - 1000);
    vocal.beatGainCommandDb = -6.0f;
    publishVocal (processor, vocal);
    processBlocks (processor, 8);
    EXPECT_FLOAT_EQ (processor.vocalCommandGainDb.load(), 0.0f);
}

TEST_F (TessarelPrepared, TempoCommandsSwitchModeSeedAndReseed)
{
    // Starting in Manual shows command 3 changing the mode parameter itself, not only the
    // detector.
    setParameter (processor, ids::tempoMode, 2.0f); // Manual
    processBlocks (processor, 1);

    // Each command comes with a heartbeat that is fresh on the link's clock, however long the
    // machine takes to pass it on: a command read is always a command from a live vocal plug-in.
    useTestClock (processor.linkClient);
    auto send = [&] (int command, float bpm)
    {
        auto vocal = vocalSection (-60.0f, nextHeartbeat());
        vocal.tempoCommand = command;
        vocal.tempoCommandBpm = bpm;
        publishVocal (processor, vocal);
        // Also waits for the command's tempo, since two commands can share the same command
        // number.
        ASSERT_TRUE (waitFor ([&] { return processor.linkClient.getTempoCommandBpm() == bpm; }));
        processBlocks (processor, 8);
    };

    // Command 3 with a tempo switches to Auto Detect and seeds the detector with it, which starts
    // calibration.
    send (3, 128.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ids::tempoMode), 0.0f) << "Auto Detect";
    EXPECT_EQ (processor.tempoDetector.mode.load(), TempoDetector::autoDetect);
    EXPECT_TRUE (processor.tempoDetector.seeded);
    EXPECT_FLOAT_EQ (processor.tempoDetector.targetBpm, 128.0f);
    EXPECT_EQ (processor.tempoDetector.state, TempoState::Calibrating);

    // 128.4 is within half a BPM of the seed, so the target stays at 128.
    send (3, 128.4f);
    EXPECT_FLOAT_EQ (processor.tempoDetector.targetBpm, 128.0f) << "within half a BPM: ignored";

    send (3, 130.0f);
    EXPECT_FLOAT_EQ (processor.tempoDetector.targetBpm, 130.0f) << "re-seeded";

    // Command 1 selects From DAW and clears the seed and its target.
    send (1, 0.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ids::tempoMode), 1.0f) << "From DAW";
    EXPECT_FALSE (processor.tempoDetector.seeded);
    EXPECT_FLOAT_EQ (processor.tempoDetector.targetBpm, 0.0f);

    send (0, 0.0f);
    // After command 0, a command 3 with 200 BPM is outside the accepted range and changes neither
    // the mode nor the seed.
    send (3, 200.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ids::tempoMode), 1.0f) << "out of range: nothing happens";
    EXPECT_FALSE (processor.tempoDetector.seeded);

    // Command 2 sets the mode parameter back to 0, Auto Detect.
    send (2, 0.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ids::tempoMode), 0.0f);
}

TEST_F (TessarelPrepared, ListenedParameterRestartsAutoDetection)
{
    ASSERT_EQ (processor.tempoDetector.mode.load(), TempoDetector::autoDetect);
    // Twenty blocks of louder noise make the detector report an active signal.
    processBlocks (processor, 20, 0.3f);
    ASSERT_TRUE (processor.tempoDetector.signalActive);
    setParameter (processor, ids::duckAmount, 5.0f);
    // Setting the parameter from this thread must not reset the detector; the reset and the new
    // ducker amount come with the next processBlock.
    EXPECT_TRUE (processor.tempoDetector.signalActive) << "applied by the audio thread, not the caller";
    juce::AudioBuffer<float> silent (2, blockSize);
    silent.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silent, midi);
    EXPECT_FALSE (processor.tempoDetector.signalActive);
    EXPECT_FLOAT_EQ (processor.bandDucker.getSettings().amount, 5.0f);
}

TEST_F (TessarelPrepared, NonFiniteInputIsSilencedAndPoisonsNothing)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> bad (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        bad.setSample (0, i, nan);
        // Channel 0 is all NaN and channel 1 alternates 1.0 with infinity.
        bad.setSample (1, i, (i % 2) ? std::numeric_limits<float>::infinity() : 1.0f);
    }
    processor.processBlock (bad, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_TRUE (std::isfinite (bad.getSample (ch, i)));

    // Fifty normal blocks afterwards show that no NaN stayed in the gain, meter or imager state
    // and that the audio is not left muted.
    processBlocks (processor, 50);
    EXPECT_TRUE (std::isfinite (processor.autoGainDb.load()));
    EXPECT_TRUE (std::isfinite (processor.outputLevelDb.load()));
    EXPECT_TRUE (std::isfinite (processor.stereoImager.currentWidth.load()));
    EXPECT_GT (processor.outputLevelDb.load(), -40.0f);
}

TEST_F (TessarelPrepared, MonoBufferMeasuresChannelZeroTwice)
{
    juce::Random random (9);
    juce::MidiBuffer midi;
    auto mono = noiseBlock (1, blockSize, 0.2f, random);
    processor.processBlock (mono, midi);
    // A one-channel buffer fills both left and right meters from channel 0, so they must match.
    EXPECT_FLOAT_EQ (processor.inputLevelR.load(), processor.inputLevelL.load());
    EXPECT_FLOAT_EQ (processor.outputLevelR.load(), processor.outputLevelL.load());
}

TEST (TessarelProcessorState, RoundTripAndForeignDataIgnored)
{
    TessarelProcessor source;
    setParameter (source, ids::duckAmount, 9.3f);
    setParameter (source, ids::tempoMode, 2.0f);
    setParameter (source, ids::bassMonoFreq, 321.0f);
    setParameter (source, ids::bandEnabled[2], 0.0f);
    juce::MemoryBlock state;
    // The state is taken from an unprepared processor, so saving must not depend on prepareToPlay.
    source.getStateInformation (state);

    TessarelProcessor target;
    target.prepareToPlay (sampleRate, blockSize);
    target.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (plainValue (target, ids::duckAmount), 9.3f, 1.0e-4f);
    EXPECT_FLOAT_EQ (plainValue (target, ids::tempoMode), 2.0f);
    EXPECT_FLOAT_EQ (plainValue (target, ids::bassMonoFreq), 321.0f);
    EXPECT_FLOAT_EQ (plainValue (target, ids::bandEnabled[2]), 0.0f);
    // One block so the audio thread applies the loaded values to the ducker and the detector.
    processBlocks (target, 1);
    EXPECT_NEAR (target.bandDucker.getSettings().amount, 9.3f, 1.0e-4f);
    EXPECT_EQ (target.tempoDetector.mode.load(), TempoDetector::manual);

    // Another root tag, garbage and an empty block change nothing.
    juce::XmlElement foreign ("PellarinLimiterParams");
    auto* child = foreign.createNewChildElement ("PARAM");
    child->setAttribute ("id", "duckAmount");
    child->setAttribute ("value", 1.0);
    juce::MemoryBlock foreignState;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignState);
    target.setStateInformation (foreignState.getData(), (int) foreignState.getSize());
    const char garbage[] = "not a state at all";
    target.setStateInformation (garbage, (int) sizeof (garbage));
    // A null pointer with size 0 must also be ignored.
    target.setStateInformation (nullptr, 0);
    EXPECT_NEAR (plainValue (target, ids::duckAmount), 9.3f, 1.0e-4f);

    // A stored value that is no number is dropped; the others load.
    juce::XmlElement corrupt ("TessarelParams");
    auto* bad = corrupt.createNewChildElement ("PARAM");
    bad->setAttribute ("id", "outputGain");
    // "nan" does not load: outputGain keeps its default of 0 dB while duckRatio in the same state
    // loads as 7.
    bad->setAttribute ("value", "nan");
    auto* good = corrupt.createNewChildElement ("PARAM");
    good->setAttribute ("id", "duckRatio");
    good->setAttribute ("value", 7.0);
    juce::MemoryBlock corruptState;
    juce::AudioProcessor::copyXmlToBinary (corrupt, corruptState);
    target.setStateInformation (corruptState.getData(), (int) corruptState.getSize());
    EXPECT_FLOAT_EQ (plainValue (target, ids::outputGain), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (target, ids::duckRatio), 7.0f);
}

TEST_F (TessarelPrepared, ProcessBlockNeverAllocates)
{
    FakePlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (120.0);
    // A fixed position of 3.9 quarter notes is fed for when the mode switches to From DAW after
    // round 2.
    info.setPpqPosition (3.9);
    head.info = info;
    processor.setPlayHead (&head);

    // A live vocal plug-in with commands, so the link reads, ducker and commands all run (its
    // section stays fresh on the link's clock, however long the blocks take).
    useTestClock (processor.linkClient);
    auto vocal = vocalSection (-10.0f, nextHeartbeat());
    vocal.tempoCommand = 3;
    vocal.tempoCommandBpm = 100.0f;
    vocal.beatGainCommandDb = 2.0f;
    publishVocal (processor, vocal);
    ASSERT_TRUE (processor.isVocalConnected());

    juce::Random random (11);
    std::vector<juce::AudioBuffer<float>> blocks;
    // The 20000-sample block is far beyond the prepared 512, so processing must work in place
    // without growing any buffer.
    for (int n : { 64, 512, 4096, 20000 }) // the last is far beyond the prepared size
        blocks.push_back (noiseBlock (2, n, 0.2f, random));
    juce::MidiBuffer midi;

    // All buffers are built before counting starts, so only allocations made during processing
    // count.
    allocations = 0;
    countingAllocations = true;
    for (int round = 0; round < 8; ++round)
    {
        for (auto& block : blocks)
            processor.processBlock (block, midi);
        // The parameter changes run on this thread while counting, so setting a parameter and the
        // audio thread taking it must not allocate either.
        if (round == 2)
            setParameter (processor, ids::tempoMode, 1.0f);
        if (round == 4)
            setParameter (processor, ids::imagerAuto, 0.0f);
    }
    countingAllocations = false;

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_TRUE (processor.isVocalConnected());
    // A reduction above 0.5 dB in band 0 shows the ducker ran during the counted blocks.
    EXPECT_GT (processor.bandDucker.bandReductionDb[0].load(), 0.5f) << "the ducker did run";
    processor.setPlayHead (nullptr);
}
struct GrooveStatusCase
{
    size_t groove; // index into the standard groove set
};

class TessarelGrooveStatus : public testing::TestWithParam<GrooveStatusCase> {};

TEST_P (TessarelGrooveStatus, RealMusicLocksAndTheStatusTextFollowsWithoutAllocating)
{
    // A groove through processBlock: the status line goes from waiting through accumulating and
    // calibrating to LOCKED with the groove's tempo, the published tempo is right, and no block
    // allocates on the way.
    const grooves::KitLibrary kits (sampleRate);
    ASSERT_TRUE (kits.missing().empty()) << "drum hit " << kits.missing() << " missing";
    const auto spec = grooves::standardSet().at (GetParam().groove);
    const auto audio = grooves::render (kits, spec);

    // No vocal peer and no tempo command left in the link file by an earlier test.
    writeSection (LinkRecord {}, LinkRole::vocal);
    TessarelProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (processor.getTempoStatusText(), "Waiting...");

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::StringArray texts;
    int blockAllocations = 0;
    // Only whole blocks are fed; a trailing part shorter than 512 samples is dropped.
    for (size_t start = 0; start + blockSize <= audio.size(); start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, audio.data() + start, blockSize);
        allocations = 0;
        countingAllocations = true;
        // Counting covers processBlock only; the status text below builds strings and is read
        // outside it.
        processor.processBlock (block, midi);
        countingAllocations = false;
        blockAllocations += allocations.load();

        // The first word of the status line, each time it changes.
        const auto word = processor.getTempoStatusText().upToFirstOccurrenceOf (" ", false, false);
        // A word is recorded only when it differs from the last one, giving the sequence of states
        // the status line went through.
        if (texts.isEmpty() || texts[texts.size() - 1] != word)
            texts.add (word);
    }

    EXPECT_EQ (blockAllocations, 0);
    EXPECT_NEAR (processor.currentBpm.load(), spec.bpm, 1.0);
    EXPECT_EQ (processor.tempoDetector.state, TempoState::Locked);
    // The expected text uses the truncated estimate, so 127.8 BPM is shown as "LOCKED 127 BPM".
    const auto expectedText = "LOCKED " + juce::String ((int) processor.tempoDetector.bpmEstimate.load()) + " BPM";
    EXPECT_EQ (processor.getTempoStatusText(), expectedText);
    EXPECT_NEAR (processor.tempoDetector.bpmEstimate.load(), spec.bpm, 1.0);
    EXPECT_TRUE (texts.contains ("Accumulating")) << texts.joinIntoString (", ");
    EXPECT_TRUE (texts.contains ("Calibrating")) << texts.joinIntoString (", ");
    EXPECT_EQ (texts[texts.size() - 1], "LOCKED") << texts.joinIntoString (", ");
}

// A slow swung groove, a syncopated one and a fast four-on-the-floor one.
INSTANTIATE_TEST_SUITE_P (Grooves, TessarelGrooveStatus,
                          testing::Values (GrooveStatusCase { 1 }, GrooveStatusCase { 13 }, GrooveStatusCase { 23 }));
} // namespace
