// The audio chain frame run directly on the processor: tempo choice with its source, sanitising
// with everything switched on (stereo and mono), oversized blocks, no allocation in processBlock,
// and the status channel with its alive-flag guard.
#include "AllocationGuard.h"

#include "link/LinkClient.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>

namespace
{
// A play head whose answer the test sets field by field; getPosition builds a new PositionInfo
// from the current fields on every call, so a field changed before a block is what the processor
// reads in that block.
struct ScriptedPlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    bool hasBpm = true;
    double bpm = 120.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // An empty Optional stands for a host that gives no position at all.
        if (! hasPosition)
            return {};
        PositionInfo info;
        // With hasBpm false the position carries no tempo, which is how a row with hostHasBpm
        // false reaches the processor.
        if (hasBpm)
            info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setPpqPosition (0.0);
        return info;
    }
};

// Uniform noise in [-amplitude, amplitude), seeded so each block is reproducible; one engine runs
// across all channels, so the channels differ. At amplitude 4 most samples lie beyond the bound of
// 2 that finiteAndBounded checks, so the chain itself has to bring them back.
void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-amplitude, amplitude);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, noise (random));
}

void switchEverythingOn (OrbelinProcessor& processor)
{
    // A normalised value of 1.0 is the top of each parameter's range, so every listed switch is
    // turned on.
    for (auto* id : { "gateEnabled", "preCompEnabled", "eqEnabled", "deEsserEnabled", "compEnabled", "airEnabled",
                      "delayEnabled", "reverbEnabled", "modulatorEnabled" })
        processor.setParameterNotifyingHost (id, 1.0f);
    processor.setParameterNotifyingHost ("compMakeupGain", 1.0f);       // +24 dB
    processor.setParameterNotifyingHost ("preCompMakeupGain", 1.0f);
    processor.setParameterNotifyingHost ("eqBrightness", 1.0f);
    // The beat gate is switched on through its member, not through a host parameter.
    processor.beatGate.setEnabled (true);
    processor.beatGate.setMix (0.5f);                                   // the parallel path
}

// Stops at the first NaN, infinity or sample above 2.0 in magnitude; the same ceiling of 2.0 is
// what the NaN test expects a 7.0 input to be cut to.
bool finiteAndBounded (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (ch, i);
            if (! std::isfinite (x) || std::abs (x) > 2.0f)
                return false;
        }
    return true;
}

// A wall clock the test moves by hand, for both ends of the link.
std::atomic<int64_t> testNowMs { 0 };
// The clock reads an atomic, so it can be read from any thread while the test moves it.
int64_t testClock() { return testNowMs.load(); }
} // namespace

//==============================================================================
struct TempoCase
{
    // True means a beat-plug-in link end is started and stamps a heartbeat before the block.
    bool beatAlive;
    float beatBpm;
    bool hostHasBpm;
    double hostBpm;
    float expectedTempo;
    TempoSource expectedSource;
};

TEST (AudioChain, TempoChoiceAndItsSource)
{
    // Rows expect a live beat plug-in with a valid BPM to win, the host next, then 70 as fallback.
    // Row {true, 300, true, 128} refuses the beat's 300 and takes the host's 128; row {true, 350,
    // true, -5} refuses both and gives 70. Zero, NaN and infinity are refused from either source.
    const TempoCase cases[] = {
        { false, 0.0f, true, 128.0, 128.0f, TempoSource::host },
        { false, 0.0f, true, 300.0, 70.0f, TempoSource::fallback },
        { false, 0.0f, true, 0.0, 70.0f, TempoSource::fallback },
        { false, 0.0f, false, 0.0, 70.0f, TempoSource::fallback },
        { true, 95.0f, true, 128.0, 95.0f, TempoSource::beatPlugin },
        { true, 300.0f, true, 128.0, 128.0f, TempoSource::host },
        { true, 0.0f, true, 128.0, 128.0f, TempoSource::host },
        { true, 350.0f, true, -5.0, 70.0f, TempoSource::fallback },
        { false, 0.0f, true, std::nan (""), 70.0f, TempoSource::fallback },
        { false, 0.0f, true, INFINITY, 70.0f, TempoSource::fallback },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.beatAlive ? "beat " : "no beat ") + juce::String (c.beatBpm) + ", host " + juce::String (c.hostBpm));

        // A new processor per row, so no tempo state carries over from the row before.
        OrbelinProcessor processor;
        ScriptedPlayHead playHead;
        playHead.hasBpm = c.hostHasBpm;
        playHead.bpm = c.hostBpm;
        processor.setPlayHead (&playHead);
        // Preparing opens the link; a processor that is never prepared has a closed link, as
        // BeatCommandTest checks.
        processor.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (processor.link.isOpen());

        veltrane::LinkClient beat (veltrane::LinkRole::beat);
        if (c.beatAlive)
        {
            // Both ends on the test's clock: the beat plug-in's one stamp stays fresh for as long
            // as a loaded machine takes to carry it across and run the block.
            testNowMs = juce::Time::currentTimeMillis();
            // With both ends on the same clock the heartbeat's age stays at zero for however long
            // the record takes to arrive.
            processor.link.setHeartbeatClock (testClock);
            beat.setHeartbeatClock (testClock);
            ASSERT_TRUE (beat.start());
            beat.setBeatBpm (c.beatBpm);
            beat.stampHeartbeat();
            // Waits up to 6000 × 5 ms = 30 s, until the processor's end sees both the heartbeat
            // and this row's exact BPM, since the record arrives asynchronously.
            for (int wait = 0; wait < 6000 && ! (processor.link.isBeatPluginAlive() && processor.link.getBeatBpm() == c.beatBpm); ++wait)
                juce::Thread::sleep (5);
            ASSERT_TRUE (processor.link.isBeatPluginAlive());
        }

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        // One silent block is enough for the choice to show in currentTempo and tempoSource.
        processor.processBlock (buffer, midi);

        EXPECT_FLOAT_EQ (processor.currentTempo.load(), c.expectedTempo);
        EXPECT_EQ (processor.tempoSource.load(), c.expectedSource);
        // The processor keeps only a pointer to the play head, which goes out of scope at the end
        // of the row.
        processor.setPlayHead (nullptr);
        beat.stop();
    }
}

TEST (AudioChain, CommandedTempoShowsItsSourceUntilTheHostTakesOver)
{
    OrbelinProcessor processor;
    ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // Marks the tempo as commanded by hand, with no beat plug-in to back it; the play head's
    // default 120 BPM is then available.
    processor.tempoCommanded.store (true);
    processor.processBlock (buffer, midi);               // no beat plug-in: the host tempo clears it
    EXPECT_EQ (processor.tempoSource.load(), TempoSource::host);
    EXPECT_FALSE (processor.tempoCommanded.load());
    processor.setPlayHead (nullptr);
}

//==============================================================================
TEST (AudioChain, NonFiniteInputGivesFiniteBoundedOutputWithEverythingOn)
{
    // Stereo first, then mono; channels - 1 picks channel 1 for stereo and channel 0 for mono.
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        OrbelinProcessor processor;
        ScriptedPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 512);
        switchEverythingOn (processor);

        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        // NaN goes into blocks 0, 3, 6…, +inf into 1, 6, 11…, and -inf into 2, 9, 16…; block 6
        // gets both NaN and +inf.
        for (int block = 0; block < 40; ++block)
        {
            fillNoise (buffer, 4.0f, (unsigned) block);
            if (block % 3 == 0)
                buffer.setSample (0, 17, std::nanf (""));
            if (block % 5 == 1)
                buffer.setSample (channels - 1, 300, INFINITY);
            if (block % 7 == 2)
                buffer.setSample (0, 0, -INFINITY);
            processor.processBlock (buffer, midi);
            // ASSERT stops at the first bad block and names it, so later blocks do not hide where
            // the output first went wrong.
            ASSERT_TRUE (finiteAndBounded (buffer)) << "block " << block;
        }

        // And it recovers: a quiet signal afterwards is still processed, not stuck at silence.
        fillNoise (buffer, 0.1f, 99);
        processor.processBlock (buffer, midi);
        EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
        processor.setPlayHead (nullptr);
    }
}

TEST (AudioChain, NaNBeforeTheChainLeavesAsZeroWithEverythingOff)
{
    OrbelinProcessor processor;
    // Six stages switched off by parameter, plus the noise gate's chain through its member.
    for (auto* id : { "gateEnabled", "preCompEnabled", "eqEnabled", "deEsserEnabled", "compEnabled", "delayEnabled" })
        processor.setParameterNotifyingHost (id, 0.0f);
    processor.noiseGate.setChainEnabled (false);
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    buffer.setSample (0, 10, std::nanf (""));
    buffer.setSample (0, 11, 0.25f);
    buffer.setSample (0, 12, 7.0f);
    juce::MidiBuffer midi;
    // Expected: the NaN leaves as 0, the 0.25 passes unchanged, and the 7.0 is cut to 2.0.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 10), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 11), 0.25f);
    EXPECT_EQ (buffer.getSample (0, 12), 2.0f);
}

TEST (AudioChain, OversizedHostBlocksAreProcessedInPieces)
{
    OrbelinProcessor processor;
    ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);
    // Prepared for 128 samples, then given 1000, almost eight times as many.
    processor.prepareToPlay (48000.0, 128);
    switchEverythingOn (processor);

    juce::AudioBuffer<float> buffer (2, 1000);
    juce::MidiBuffer midi;
    fillNoise (buffer, 0.5f, 3);
    {
        // The guard spans both calls, so an allocation that only shows up on a second oversized
        // call is counted as well.
        veltrane::test::AllocationGuard guard;
        processor.processBlock (buffer, midi);
        processor.processBlock (buffer, midi);
        EXPECT_EQ (guard.allocations(), 0);
    }
    // The buffer has been processed twice in place; it must still be finite, bounded and not
    // silent.
    EXPECT_TRUE (finiteAndBounded (buffer));
    EXPECT_GT (buffer.getMagnitude (0, 1000), 0.0f);
    processor.setPlayHead (nullptr);
}

TEST (AudioChain, ProcessBlockAllocatesNothingWithEveryBlockOn)
{
    // A new processor for each block size, so each size gets its own prepareToPlay.
    for (const int blockSize : { 32, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        OrbelinProcessor processor;
        ScriptedPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, blockSize);
        switchEverythingOn (processor);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        long allocations = 0;
        for (int block = 0; block < 30; ++block)
        {
            fillNoise (buffer, 0.5f, (unsigned) block);
            // The guard is made after fillNoise, so only processBlock falls inside it.
            veltrane::test::AllocationGuard guard;
            processor.processBlock (buffer, midi);
            // Summed over all 30 blocks, a single allocation in any block makes the total
            // non-zero.
            allocations += guard.allocations();
        }
        EXPECT_EQ (allocations, 0);
        processor.setPlayHead (nullptr);
    }
}

// Checks that the replaced allocator is in use: malloc counts once and make_unique counts at least
// once more, since operator new goes through malloc; free is not counted.
TEST (AudioChain, AllocationGuardSeesAnAllocation)
{
    veltrane::test::AllocationGuard guard;
    auto* block = static_cast<char*> (std::malloc (64));
    std::free (block);
    auto vector = std::make_unique<std::vector<int>> (100);
    EXPECT_GE (guard.allocations(), 2);
}

TEST (AudioChain, DjEffectTriggersPlayInTheStereoStageAndParkTheDelay)
{
    OrbelinProcessor processor;
    ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 512);
    processor.setParameterNotifyingHost ("delayEnabled", 1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 200 × 512 = 102400 samples of noise, with the delay on, before any effect is requested.
    for (int block = 0; block < 200; ++block) // one beat of voice in the rings
    {
        fillNoise (buffer, 0.3f, (unsigned) block);
        processor.processBlock (buffer, midi);
    }
    EXPECT_FALSE (processor.djFx.isAnyEffectActive());

    // no beat plug-in: the request starts on the next block
    processor.triggerDjFxEffect();
    fillNoise (buffer, 0.3f, 999);
    processor.processBlock (buffer, midi);
    // After one block the effect plays and the tempo delay has left auto mode.
    EXPECT_TRUE (processor.djFx.isEffectPlaying());
    EXPECT_FALSE (processor.tempoDelay.isAutoMode());
    EXPECT_TRUE (finiteAndBounded (buffer));

    // A tape stop requested while the effect runs also starts within the next block.
    processor.triggerTapeStop();
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.djFx.isTapeStopPlaying());

    // a mono track never runs the stereo stage
    OrbelinProcessor mono;
    mono.setPlayHead (&playHead);
    // A one-in, one-out layout is set before prepareToPlay, so the processor runs mono; four
    // blocks later the requested effect has still not started.
    mono.setPlayConfigDetails (1, 1, 48000.0, 512);
    mono.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> monoBuffer (1, 512);
    mono.triggerDjFxEffect();
    for (int block = 0; block < 4; ++block)
        mono.processBlock (monoBuffer, midi);
    EXPECT_FALSE (mono.djFx.isAnyEffectActive());
    mono.setPlayHead (nullptr);
    // Both processors share the one play head, so both are cleared before it goes out of scope.
    processor.setPlayHead (nullptr);
}

//==============================================================================
TEST (AudioChain, PendingMuteWithoutPlayHeadSilencesUntilItRunsOut)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // With no play head, 1024 samples are two blocks of 512: blocks 0 and 1 come out silent and
    // block 2 is heard again.
    processor.pendingMuteSamples.store (1024);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 3; ++block)
    {
        fillNoise (buffer, 0.3f, 5);
        processor.processBlock (buffer, midi);
        if (block < 2)
            EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << block;
        else
            EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
    }
}

//==============================================================================
TEST (StatusChannel, StoredBeforePrepareButNotAnnounced)
{
    OrbelinProcessor processor;
    int calls = 0;
    processor.statusCallback = [&calls] { ++calls; };
    // Before prepareToPlay the status is stored and can be read back, but the callback never runs,
    // even after the message loop has had 50 ms.
    processor.setStatus (3, "Ready");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (processor.getStatusText(), "Ready");
    EXPECT_EQ (processor.getStatusType(), 3);
    EXPECT_EQ (calls, 0);
}

TEST (StatusChannel, EveryChangeIsDeliveredOnTheMessageThreadAndReadsTheLatest)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    int calls = 0;
    juce::StringArray seen;
    processor.statusCallback = [&]
    {
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        ++calls;
        seen.add (processor.getStatusText());
    };
    processor.setStatus (1, "first");
    processor.setStatus (2, "second");

    // Joined before the message loop runs, so all three changes are queued first; each callback
    // reads the latest status, which is why seen[0] is the worker's text.
    std::thread worker ([&processor] { processor.setStatus (7, "from a worker"); });
    worker.join();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (seen[0], "from a worker");
    EXPECT_EQ (processor.getStatusType(), 7);
}

TEST (StatusChannel, AudioThreadStatusArrivesWithoutAllocating)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    int calls = 0;
    processor.statusCallback = [&calls] { ++calls; };
    // The text is set up here, away from the audio thread; only the post is measured for
    // allocations.
    processor.prepareAudioThreadStatus (5, "Recording... 20s");

    {
        veltrane::test::AllocationGuard guard;
        processor.postPreparedStatusFromAudioThread();
        EXPECT_EQ (guard.allocations(), 0);
    }
    // The type can be read as soon as the post returns; the text is checked only after the message
    // loop has run.
    EXPECT_EQ (processor.getStatusType(), 5);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_EQ (processor.getStatusText(), "Recording... 20s");
    EXPECT_EQ (calls, 1);
}

TEST (StatusChannel, QueuedNotificationDoesNothingOnceTheProcessorIsGone)
{
    int calls = 0;
    {
        // Notifications are queued from the message thread, from a worker and from the
        // audio-thread path, and then the processor is destroyed; calls lives outside the scope,
        // so the callback would still have a valid counter if it ran.
        OrbelinProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.statusCallback = [&calls] { ++calls; };
        processor.setStatus (4, "done");
        std::thread worker ([&processor] { processor.setStatus (4, "done again"); });
        worker.join();
        processor.prepareAudioThreadStatus (5, "late");
        processor.postPreparedStatusFromAudioThread();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_EQ (calls, 0);
}

TEST (StatusChannel, NothingIsStoredWhileShuttingDown)
{
    OrbelinProcessor processor;
    processor.setStatus (3, "before");
    // The test sets the flag by hand; the change made during it must leave the earlier text and
    // type in place.
    processor.shuttingDown.store (true);
    processor.setStatus (0, "after");
    processor.shuttingDown.store (false);
    EXPECT_EQ (processor.getStatusText(), "before");
    EXPECT_EQ (processor.getStatusType(), 3);
}

// The beat plug-in writes its phase with its heartbeat (about three times a second) and says how
// fast it runs: the beat gate takes its place from where the phase is now, not where it was written.
TEST (AudioChain, TheBeatGateFollowsTheBeatPluginsPhaseBetweenItsWrites)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    testNowMs = juce::Time::currentTimeMillis();

    OrbelinProcessor processor;
    ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, blockSize);
    // The processor reads the heartbeat's age from the test clock, so moving testNowMs ages the
    // written phase without a new write.
    processor.link.setHeartbeatClock (testClock);
    processor.beatGate.setEnabled (true);
    processor.beatGate.setDivision (1); // a pattern of one bar

    veltrane::LinkClient beat (veltrane::LinkRole::beat);
    beat.setHeartbeatClock (testClock);
    ASSERT_TRUE (beat.start());
    beat.setBeatBpm (120.0f);
    beat.setBeatPhaseRateBpm (120.0f);
    beat.setBeatPhase (1.0f);
    beat.setBeatPhaseCorrected (1.0f);
    beat.setBeatBarCount (2);
    beat.stampHeartbeat();
    const auto writtenAt = testNowMs.load();
    // Waits up to 2000 × 5 ms = 10 s for this exact stamp and the phase rate to arrive.
    for (int wait = 0; wait < 2000 && ! (processor.link.getBeatHeartbeatMs() == writtenAt
                                          && processor.link.getBeatPhaseRateBpm() == 120.0f); ++wait)
        juce::Thread::sleep (5);
    ASSERT_EQ (processor.link.getBeatHeartbeatMs(), writtenAt);

    // One bar at 120 BPM is 96000 samples; the gate places itself on a step of 3000.
    constexpr double pattern = rate * 60.0 / 120.0 * 4.0;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (const int64_t sinceWrite : { 0, 250, 400 })
    {
        // No new stamp is written, so the phase looks sinceWrite ms old when the block reads it.
        testNowMs = writtenAt + sinceWrite;
        fillNoise (buffer, 0.1f, (unsigned) sinceWrite);
        processor.processBlock (buffer, midi);

        // At 120 BPM the phase moves 2 beats per second, so 0, 250 and 400 ms give beats 1.0, 1.5
        // and 1.8.
        const auto beatNow = 1.0 + (double) sinceWrite * 2.0 / 1000.0;
        // Beat 1.5 gives 1.5 / 4 × 96000 = 36000, plus 512 for the block just processed, so 36512.
        const auto expected = beatNow / 4.0 * pattern + blockSize;
        // Shifting by 1.5 patterns before fmod and taking off 0.5 afterwards wraps the difference
        // into [-48000, 48000), so a position just past the bar's end still compares as close; the
        // tolerance is 3000 + 512 = 3512 samples.
        auto off = std::fmod (processor.beatGate.getPosition() - expected + 1.5 * pattern, pattern) - 0.5 * pattern;
        EXPECT_LE (std::abs (off), pattern / 32.0 + blockSize) << sinceWrite << " ms after the write, beat " << beatNow;
    }
    processor.setPlayHead (nullptr);
    beat.stop();
}

