// The live take's capture rules: start and drop thresholds, the limit at every sample rate, the
// stop outcomes, the hand-over of the samples, and capture racing the message thread's control.
#include "vocal/analysis/TakeRecorder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <thread>

using melisorn::TakeRecorder;

namespace
{
// Owns every piece of shared state the recorder is built to refer to. The recorder is declared
// last so that the flags, the buffer and the counter it receives are already constructed when it
// is initialised, because members are initialised in declaration order.
struct RecorderFixture
{
    // All four flags start false. The tests read them after each call to see the state: arm sets
    // armed and chainSuspended, a starting block moves armed to recording, a dropped block sets
    // belowThreshold, and reaching the limit or stopping clears recording and chainSuspended.
    std::atomic<bool> armed { false }, recording { false }, chainSuspended { false }, belowThreshold { false };
    std::vector<float> buffer;
    // Counts the mono samples stored in the buffer. The block that starts a take adds nothing to
    // it.
    std::atomic<int> recordedSamples { 0 };
    TakeRecorder recorder { { armed, recording, chainSuspended, belowThreshold, buffer, recordedSamples } };

    // One stereo block whose left channel holds `left` and right `right`.
    TakeRecorder::Event feed (int numSamples, float levelDb, int limit, float left = 0.5f, float right = 0.25f)
    {
        // Both vectors outlive the capture call, and the pointer array refers into them. With the
        // defaults 0.5 and 0.25, every stored sample should be the mean, 0.375.
        std::vector<float> l ((size_t) numSamples, left), r ((size_t) numSamples, right);
        const float* channels[] = { l.data(), r.data() };
        return recorder.capture (channels, 2, numSamples, levelDb, limit);
    }
};

// Twenty seconds at 44.1 kHz: 44100 × 20 = 882000, the same formula that limitFor is checked
// against in the rate test.
constexpr int limit441 = 882000;
} // namespace

TEST (TakeRecorder, BlockDecisionsFollowTheThresholds)
{
    using D = TakeRecorder::BlockDecision;
    struct Row { bool armed; bool recording; float level; D expected; };
    // Each threshold is probed on both sides. While armed, a start needs a level strictly above
    // -36 dB. While recording, levels at or above -40 dB are stored. NaN never starts a take and
    // is dropped while recording. With neither flag set, any level is ignored.
    const std::array<Row, 12> rows {{
        { true,  false, -36.0f,   D::ignore },   // exactly at the start threshold: not above it
        { true,  false, -36.001f, D::ignore },
        { true,  false, -35.99f,  D::start },
        { true,  false, 0.0f,     D::start },
        { true,  false, NAN,      D::ignore },
        { false, true,  -40.0f,   D::store },    // exactly at the drop threshold: kept
        { false, true,  -40.01f,  D::drop },
        { false, true,  -100.0f,  D::drop },
        { false, true,  -12.0f,   D::store },
        { false, true,  NAN,      D::drop },
        { false, false, 0.0f,     D::ignore },
        { false, false, -100.0f,  D::ignore },
    }};

    // The streamed inputs name the failing row, since the loop does not stop at the first
    // mismatch.
    for (const auto& row : rows)
        EXPECT_EQ (TakeRecorder::decide (row.armed, row.recording, row.level), row.expected)
            << "armed " << row.armed << " recording " << row.recording << " level " << row.level;
}

TEST (TakeRecorder, ArmingSizesTheBufferAndSuspendsTheChain)
{
    RecorderFixture f;
    // Arming at 44.1 kHz asks for 882000 samples, but the buffer is sized to minimumBufferSamples.
    ASSERT_TRUE (f.recorder.arm (limit441));
    EXPECT_EQ (f.buffer.size(), (size_t) TakeRecorder::minimumBufferSamples);
    EXPECT_TRUE (f.armed.load());
    EXPECT_FALSE (f.recording.load());
    EXPECT_TRUE (f.chainSuspended.load());
    EXPECT_TRUE (f.recorder.hasOpenTake());

    // Above 120 kHz the 20 seconds need more than the minimum.
    RecorderFixture g;
    // limitFor (192000.0) gives 192000 × 20 = 3840000, and the buffer is sized to exactly that.
    ASSERT_TRUE (g.recorder.arm (TakeRecorder::limitFor (192000.0)));
    EXPECT_EQ (g.buffer.size(), (size_t) 3840000);
}

TEST (TakeRecorder, TheStartingBlockIsNotKeptAndLaterBlocksAreTheChannelMean)
{
    RecorderFixture f;
    ASSERT_TRUE (f.recorder.arm (limit441));

    // -36 dB is not strictly above the start threshold, so the recorder stays armed and reports
    // nothing.
    EXPECT_EQ (f.feed (256, -36.0f, limit441), TakeRecorder::noEvent);
    EXPECT_TRUE (f.armed.load());

    // The starting block turns armed into recording and reports takeStarted, but none of its 256
    // samples are stored.
    EXPECT_EQ (f.feed (256, -20.0f, limit441), TakeRecorder::takeStarted);
    EXPECT_FALSE (f.armed.load());
    EXPECT_TRUE (f.recording.load());
    EXPECT_EQ (f.recordedSamples.load(), 0);
    // takeEvents returns the pending events and clears them, so a second read yields noEvent.
    EXPECT_EQ (f.recorder.takeEvents(), TakeRecorder::takeStarted);
    EXPECT_EQ (f.recorder.takeEvents(), TakeRecorder::noEvent);

    // Averaging the two channels gives (0.5 + 0.25) / 2 = 0.375 at indices 0 to 99. Index 100
    // still holds the zero left by arming.
    EXPECT_EQ (f.feed (100, -20.0f, limit441, 0.5f, 0.25f), TakeRecorder::noEvent);
    EXPECT_EQ (f.recordedSamples.load(), 100);
    EXPECT_FLOAT_EQ (f.buffer[0], 0.375f);
    EXPECT_FLOAT_EQ (f.buffer[99], 0.375f);
    EXPECT_FLOAT_EQ (f.buffer[100], 0.0f);
}

TEST (TakeRecorder, QuietBlocksAreLeftOutAndNonFiniteSamplesStoredAsSilence)
{
    RecorderFixture f;
    ASSERT_TRUE (f.recorder.arm (limit441));
    // A -10 dB block starts the take. It stores nothing.
    f.feed (64, -10.0f, limit441);

    // -41 dB is below the -40 dB drop threshold, so the block is dropped and flagged, and the
    // count stays 0.
    f.feed (64, -41.0f, limit441);
    EXPECT_TRUE (f.belowThreshold.load());
    EXPECT_EQ (f.recordedSamples.load(), 0);

    // A NaN on the left makes the channel mean non-finite, so the block is stored as zeros at
    // indices 0 to 63.
    f.feed (64, -30.0f, limit441, NAN, 0.5f);
    EXPECT_FALSE (f.belowThreshold.load());
    EXPECT_EQ (f.recordedSamples.load(), 64);
    EXPECT_EQ (f.buffer[10], 0.0f);

    // +∞ and -∞ average to NaN, so this block fills indices 64 to 127 with zeros.
    f.feed (64, -30.0f, limit441, INFINITY, -INFINITY);
    EXPECT_EQ (f.recordedSamples.load(), 128);
    EXPECT_EQ (f.buffer[100], 0.0f);
}

TEST (TakeRecorder, TakeStopsAtTwentySecondsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 176400.0, 192000.0 })
    {
        RecorderFixture f;
        const auto limit = TakeRecorder::limitFor (rate);
        // The limit is exactly twenty seconds at each rate. For example, 48000 gives 960000, and
        // 192000 gives 3840000.
        ASSERT_EQ (limit, (int) (rate * 20.0));
        ASSERT_TRUE (f.recorder.arm (limit));
        // This first block only starts the take. Reading the events here clears takeStarted, so
        // the later check sees only limitReached.
        f.feed (512, -10.0f, limit);
        f.recorder.takeEvents();

        int blocks = 0;
        TakeRecorder::Event event = TakeRecorder::noEvent;
        // The cap of 100000 blocks ends the loop if the limit never fires. At 192 kHz the limit
        // takes 3840 blocks of 1000.
        while (event == TakeRecorder::noEvent && blocks < 100000)
        {
            event = f.feed (1000, -10.0f, limit);
            ++blocks;
        }

        // Reaching the limit ends recording and releases the chain by itself, with no call to
        // stop.
        EXPECT_EQ (event, TakeRecorder::limitReached) << rate;
        EXPECT_EQ (f.recordedSamples.load(), limit) << rate;
        EXPECT_FALSE (f.recording.load()) << rate;
        EXPECT_FALSE (f.chainSuspended.load()) << rate;
        EXPECT_EQ (f.recorder.takeEvents(), TakeRecorder::limitReached) << rate;

        // Nothing more is collected afterwards.
        EXPECT_EQ (f.feed (1000, -10.0f, limit), TakeRecorder::noEvent);
        EXPECT_EQ (f.recordedSamples.load(), limit) << rate;
    }
}

TEST (TakeRecorder, StopOutcomesDependOnTheCollectedLength)
{
    struct Row { int collected; bool start; TakeRecorder::StopOutcome expected; };
    using O = TakeRecorder::StopOutcome;
    // At 44.1 kHz, stop cancels at up to 88200 collected samples and finishes from 88201 on.
    const std::array<Row, 5> rows {{
        { 0,      false, O::cancel },   // armed, nothing sung
        { 0,      true,  O::cancel },
        { 88200,  true,  O::cancel },   // exactly two seconds at 44.1 kHz
        { 88201,  true,  O::finish },
        { 441000, true,  O::finish },
    }};

    for (const auto& row : rows)
    {
        RecorderFixture f;
        ASSERT_TRUE (f.recorder.arm (limit441));
        // The starting block stores nothing, so the collected count comes only from the loop
        // below.
        if (row.start)
            f.feed (16, -10.0f, limit441);
        // The samples are fed in chunks of 441, and the last chunk is shortened. For example,
        // 88201 gives 200 full chunks and then one chunk of a single sample.
        for (int done = 0; done < row.collected; done += 441)
            f.feed (std::min (441, row.collected - done), -10.0f, limit441);
        ASSERT_EQ (f.recordedSamples.load(), row.collected);

        EXPECT_EQ (f.recorder.stop (44100.0), row.expected) << row.collected;
        EXPECT_FALSE (f.armed.load());
        EXPECT_FALSE (f.recording.load());
        EXPECT_FALSE (f.chainSuspended.load());
        EXPECT_EQ (f.recorder.takeEvents(), TakeRecorder::noEvent);
        // Only a finished take stays open for claiming. A cancelled take is closed at once.
        EXPECT_EQ (f.recorder.hasOpenTake(), row.expected == O::finish);
        // Once the take is stopped, there is nothing left to stop.
        EXPECT_EQ (f.recorder.stop (44100.0), O::nothing);
    }
}

TEST (TakeRecorder, ClaimHandsOverExactlyTheCollectedSamplesAndFreesTheBuffer)
{
    RecorderFixture f;
    ASSERT_TRUE (f.recorder.arm (limit441));
    f.feed (16, -10.0f, limit441);
    // Left 1.0 and right 0.0 store 0.5 at indices 0 to 299. The next block stores -1.0 at indices
    // 300 to 499.
    f.feed (300, -10.0f, limit441, 1.0f, 0.0f);
    f.feed (200, -10.0f, limit441, -1.0f, -1.0f);

    // At a rate of 100, the 500 samples last five seconds, so the take finishes instead of being
    // cancelled.
    ASSERT_EQ (f.recorder.stop (100.0), TakeRecorder::StopOutcome::finish);
    // The claim returns only the 500 stored samples, frees the buffer down to zero capacity, and
    // closes the take.
    const auto take = f.recorder.claimTake();
    ASSERT_EQ (take.size(), 500u);
    EXPECT_FLOAT_EQ (take[0], 0.5f);
    EXPECT_FLOAT_EQ (take[299], 0.5f);
    EXPECT_FLOAT_EQ (take[300], -1.0f);
    EXPECT_TRUE (f.buffer.empty());
    EXPECT_EQ (f.buffer.capacity(), 0u);
    EXPECT_FALSE (f.recorder.hasOpenTake());

    // A second claim finds nothing.
    EXPECT_TRUE (f.recorder.claimTake().empty());
}

TEST (TakeRecorder, BufferIsNotReleasedWhileATakeIsOpen)
{
    RecorderFixture f;
    ASSERT_TRUE (f.recorder.arm (limit441));
    // An armed take owns the buffer, so releasing it is refused.
    EXPECT_FALSE (f.recorder.releaseBuffer());
    EXPECT_FALSE (f.buffer.empty());

    f.feed (16, -10.0f, limit441);
    EXPECT_FALSE (f.recorder.releaseBuffer());

    // Reached its limit but not yet claimed: still the take's.
    const int smallLimit = 1000;
    // The limit is passed with each call. The third block stores only 200 of its 400 samples (400
    // + 400 + 200 = 1000), and that ends recording.
    for (int i = 0; i < 3; ++i)
        f.feed (400, -10.0f, smallLimit);
    ASSERT_FALSE (f.recording.load());
    // A take that hit its limit stays open until it is claimed.
    EXPECT_FALSE (f.recorder.releaseBuffer());

    // Claiming closes the take, so arming again is allowed.
    f.recorder.claimTake();
    ASSERT_TRUE (f.recorder.arm (limit441));
    // Stopping with nothing collected cancels the take.
    EXPECT_EQ (f.recorder.stop (44100.0), TakeRecorder::StopOutcome::cancel);
    EXPECT_FALSE (f.buffer.empty());   // a cancelled take keeps the buffer until asked
    // After a cancel, releaseBuffer succeeds and empties the buffer.
    EXPECT_TRUE (f.recorder.releaseBuffer());
    EXPECT_TRUE (f.buffer.empty());
}

TEST (TakeRecorder, ArmingDropsEventsOfTheEarlierTake)
{
    RecorderFixture f;
    ASSERT_TRUE (f.recorder.arm (1000));
    f.feed (16, -10.0f, 1000);
    // These blocks offer 1200 samples against a limit of 1000, so limitReached is left pending and
    // unread.
    for (int i = 0; i < 3; ++i)
        f.feed (400, -10.0f, 1000);

    // Re-arming discards the pending event, resets the count, and zeroes the buffer, which held
    // 0.375 at index 5.
    ASSERT_TRUE (f.recorder.arm (1000));
    EXPECT_EQ (f.recorder.takeEvents(), TakeRecorder::noEvent);
    EXPECT_EQ (f.recordedSamples.load(), 0);
    EXPECT_EQ (f.buffer[5], 0.0f);
}

TEST (TakeRecorder, BlocksWithoutSamplesOrChannelsAreIgnored)
{
    RecorderFixture f;
    ASSERT_TRUE (f.recorder.arm (limit441));
    // The three calls pass a null channel array, zero channels, and zero samples. A 0 dB level
    // would otherwise start the take, so armed still being true shows that each block was skipped.
    EXPECT_EQ (f.recorder.capture (nullptr, 2, 64, 0.0f, limit441), TakeRecorder::noEvent);
    std::vector<float> samples (64, 0.5f);
    const float* channels[] = { samples.data() };
    EXPECT_EQ (f.recorder.capture (channels, 0, 64, 0.0f, limit441), TakeRecorder::noEvent);
    EXPECT_EQ (f.recorder.capture (channels, 1, 0, 0.0f, limit441), TakeRecorder::noEvent);
    EXPECT_TRUE (f.armed.load());
}

// The message thread arms, stops and claims while another thread captures blocks as fast as it
// can. Built with the thread sanitiser as well (see CMakeLists.txt), this proves that the buffer
// is never touched by both at once.
TEST (TakeRecorder, ControlRacingCaptureKeepsTheTakeConsistent)
{
    RecorderFixture f;
    std::atomic<bool> running { true };
    // Counts the audio thread's captures, to prove it actually ran.
    std::atomic<long> blocks { 0 };

    // Random levels from -50 to -10 dB straddle both thresholds, so blocks start, store, or drop
    // unpredictably against the limit of 4000.
    std::thread audio ([&]
    {
        std::vector<float> left (256), right (256);
        const float* channels[] = { left.data(), right.data() };
        std::mt19937 random (7);
        std::uniform_real_distribution<float> level (-50.0f, -10.0f);
        while (running.load())
        {
            const auto db = level (random);
            // The channel values 0.1 and 0.3 average to 0.2, which every claimed sample must
            // equal.
            std::fill (left.begin(), left.end(), 0.1f);
            std::fill (right.begin(), right.end(), 0.3f);
            f.recorder.capture (channels, 2, 256, db, 4000);
            blocks.fetch_add (1);
        }
    });

    std::mt19937 random (11);
    int finished = 0;
#if defined (__SANITIZE_THREAD__)
    const int rounds = 60;   // each arming clears 9.6 MB, which the sanitiser makes slow
#else
    const int rounds = 400;
#endif
    // Each round arms and then waits 0 to 199 µs before acting, to vary where the capture is when
    // control steps in.
    for (int round = 0; round < rounds; ++round)
    {
        ASSERT_TRUE (f.recorder.arm (4000));
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 200));

        // Every third round polls for limitReached, for up to 2000 yields. The other rounds stop
        // at a rate of 1000, where a take of 2000 samples or fewer is cancelled.
        if (round % 3 == 0)
        {
            // Let the limit end some takes by itself.
            for (int wait = 0; wait < 2000 && ! (f.recorder.takeEvents() & TakeRecorder::limitReached); ++wait)
                std::this_thread::yield();
        }
        else if (f.recorder.stop (1000.0) == TakeRecorder::StopOutcome::cancel)
        {
            // A cancelled take has nothing to claim. Its buffer is kept and reused by the next
            // arming.
            continue;
        }

        const auto take = f.recorder.claimTake();
        // No claimed take may exceed the limit of 4000 given to both arm and capture.
        ASSERT_LE (take.size(), 4000u);
        for (const auto sample : take)
            ASSERT_FLOAT_EQ (sample, 0.2f);
        ++finished;
        // Each claim frees the buffer.
        EXPECT_TRUE (f.buffer.empty());
    }

    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (finished, 0);
    // After the last round, the chain is no longer suspended.
    EXPECT_FALSE (f.chainSuspended.load());
}
