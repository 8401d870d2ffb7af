// Tests of the beat plug-in's tempo detector and beat clock, driven with generated click tracks.
#include "beat/TempoDetector.h"
#include "tests/beat/BeatTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using beattest::ClickTrackSpec;

namespace
{
// One row of the fold table: the tempo handed to foldBpm and the value it must return.
struct FoldCase
{
    float input;
    float expected;
};

class TessarelFoldBpm : public testing::TestWithParam<FoldCase> {};

// foldBpm halves or doubles until the tempo lies in 60..150, then rounds to a whole BPM. For
// example, 151 halves once to 75.5 and rounds up to 76, 29 doubles twice to 116, and 1000 halves
// three times to 125.
TEST_P (TessarelFoldBpm, FoldsIntoSixtyToHundredFifty)
{
    EXPECT_FLOAT_EQ (foldBpm (GetParam().input), GetParam().expected);
}

// The table checks the bounds of the fold range: 60 and 150 stay as they are. It checks rounding
// at the half, where 97.4 gives 97 and 97.5 gives 98. It also checks inputs that are zero,
// negative, NaN or infinite, which all give 0 instead of being folded.
INSTANTIATE_TEST_SUITE_P (Table, TessarelFoldBpm,
                          testing::Values (FoldCase { 200.0f, 100.0f }, FoldCase { 45.0f, 90.0f },
                                           FoldCase { 151.0f, 76.0f }, FoldCase { 320.0f, 80.0f },
                                           FoldCase { 97.4f, 97.0f }, FoldCase { 97.5f, 98.0f },
                                           FoldCase { 60.0f, 60.0f }, FoldCase { 150.0f, 150.0f },
                                           FoldCase { 29.0f, 116.0f }, FoldCase { 1000.0f, 125.0f },
                                           // not a usable tempo: reported as none
                                           FoldCase { 0.0f, 0.0f }, FoldCase { -120.0f, 0.0f },
                                           FoldCase { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                                           FoldCase { std::numeric_limits<float>::infinity(), 0.0f }));

/** Runs a detector over a click track and records what the test needs along the way. */
struct DetectionRun
{
    // The tempo state when the run ends, which starts at Accumulating until the first copy from
    // the detector.
    TempoState finalState = TempoState::Accumulating;
    float finalBpm = 0.0f;
    float finalTarget = 0.0f;
    // -1 until the first block after which the detector has left Accumulating. After that it holds
    // the time at that block's end, so it can be up to one block later than the real change.
    double secondsToCalibrate = -1.0;
    // -1 until the first block that ends Locked, like secondsToCalibrate. The test checks that it
    // comes after calibration.
    double secondsToLock = -1.0;
    // Counts the blocks in which the downbeat flag was set, not the bars.
    int downbeatBlocks = 0;
    // The detector's barCount at the end, less its value at the first locked block.
    int barsAfterLock = 0;
    float maxAccentCorrectedDistance = 0.0f; // distance of the accented clicks from corrected beat 0
    bool offsetValid = false;
    // -1 until runDetector copies the detector's beatOffset at the end of the run.
    float offset = -1.0f;
};

// Gives the distance in beats from a phase to the nearest start of a four-beat bar, in either
// direction. For example, 3.8 gives min(3.8, 0.2) = 0.2, and 5.1 folds to 1.1 and gives 1.1.
float distanceToBarStart (float p)
{
    p = std::fmod (p, 4.0f);
    return std::min (p, 4.0f - p);
}

// The caller prepares the detector first, with the block size passed here. The run feeds the whole
// track in blocks and notes the times of calibration and lock as they happen. It copies the final
// tempo, state and offset out of the detector at the end.
DetectionRun runDetector (TempoDetector& detector, const ClickTrackSpec& spec, int blockSize)
{
    const auto clicks = beattest::makeAccentedClicks (spec);
    DetectionRun run;
    // Samples per beat, kept as a double so beat positions stay exact. For example, 44.1 kHz at
    // 120 BPM gives 22050.
    const double period = spec.sampleRate * 60.0 / spec.bpm;
    int barsAtLock = 0;

    beattest::forEachBlock (clicks, blockSize, [&] (const float* samples, int n, size_t start)
    {
        detector.process (samples, n);
        // The time is taken at the block's end, because the state read below is the state after
        // the whole block.
        const double seconds = (double) (start + (size_t) n) / spec.sampleRate;
        if (run.secondsToCalibrate < 0.0 && detector.state != TempoState::Accumulating)
            run.secondsToCalibrate = seconds;
        if (run.secondsToLock < 0.0 && detector.state == TempoState::Locked)
        {
            run.secondsToLock = seconds;
            // The bar count at the moment of lock is saved so that only bars counted after lock
            // are compared with the expected number.
            barsAtLock = detector.barCount;
        }
        if (detector.downbeat)
            ++run.downbeatBlocks;

        // Once locked with a valid offset, the corrected phase at an accented click is the bar start.
        if (detector.state == TempoState::Locked && detector.beatOffsetValid)
        {
            // The newest click at or before the block's end, and whether it fell into this block.
            const double beatPosition = ((double) (start + (size_t) n) - spec.leadInSamples) / period;
            // The beat position counts from the first click after the lead-in, so beat 0 is the
            // first click of the track.
            const auto beatIndex = (long) std::floor (beatPosition);
            const double fraction = beatPosition - (double) beatIndex;
            // The click at beatIndex fell inside this block only if the block end is less than one
            // block length past it. For example, with a 512 block at 22050 samples a beat, that
            // means a fraction under 0.023. The modulo test keeps only the accented click of each
            // bar.
            if (beatIndex >= 0 && beatIndex % 4 == spec.accentedClick && fraction < (double) n / period)
                run.maxAccentCorrectedDistance = std::max (run.maxAccentCorrectedDistance,
                                                           distanceToBarStart (detector.correctedPhase));
        }
    });

    // These values are read once the track has been fed, so they reflect the end of the 40-second
    // track and not the moment of lock.
    run.finalState = detector.state;
    run.finalBpm = detector.bpm;
    run.finalTarget = detector.targetBpm;
    run.barsAfterLock = detector.barCount - barsAtLock;
    run.offsetValid = detector.beatOffsetValid;
    run.offset = detector.beatOffset;
    return run;
}

struct DetectionCase
{
    double bpm;
    int blockSize;
};

class TessarelTempoDetection : public testing::TestWithParam<DetectionCase> {};

TEST_P (TessarelTempoDetection, SettlesCalibratesAndLocksOnTheClickTempo)
{
    ClickTrackSpec spec;
    spec.bpm = GetParam().bpm;
    // Forty seconds leaves time for calibration, for lock and then for enough bars to check the
    // downbeat count.
    spec.seconds = 40.0;

    TempoDetector detector;
    detector.prepare (spec.sampleRate, GetParam().blockSize);
    const auto run = runDetector (detector, spec, GetParam().blockSize);

    // An exact float match is possible because the detector reports tempos rounded to whole BPM,
    // as the fold table shows.
    EXPECT_FLOAT_EQ (run.finalBpm, (float) spec.bpm);
    EXPECT_FLOAT_EQ (run.finalTarget, (float) spec.bpm);
    EXPECT_EQ (run.finalState, TempoState::Locked);
    EXPECT_GT (run.secondsToCalibrate, 0.5);
    // Calibration must not begin from the first few clicks, and it must start within 12 seconds.
    EXPECT_LT (run.secondsToCalibrate, 12.0);
    EXPECT_GT (run.secondsToLock, run.secondsToCalibrate);
    EXPECT_TRUE (detector.lockIndicator);
    EXPECT_TRUE (detector.gridActive);
    EXPECT_EQ (detector.missCount, 0);
    // More than three intervals must be held, so the estimate rests on several measured clicks.
    EXPECT_GT (detector.recentIntervalCount, 3);

    // The accented click is the first of the bar once the offset vote has decided.
    EXPECT_TRUE (run.offsetValid);
    // The offset is the accented click's place in the bar. The test with accentedClick set to 2
    // expects 2, so 0 here means the accent falls on the first click.
    EXPECT_FLOAT_EQ (run.offset, 0.0f);
    // Once corrected, every accented click must lie within 0.3 beat of a bar start.
    EXPECT_LT (run.maxAccentCorrectedDistance, 0.3f);

    // One downbeat per bar after locking (the clock marks each bar once).
    const double barSeconds = 4.0 * 60.0 / spec.bpm;
    // Only whole bars are counted. For example, at 120 BPM a bar is 2 s, so a lock at 10 s leaves
    // (40 − 10) / 2 = 15 bars. The ±1 allows for the partial bar at either end.
    const int barsExpected = (int) ((spec.seconds - run.secondsToLock) / barSeconds);
    EXPECT_NEAR (run.barsAfterLock, barsExpected, 1);
}

// The tempos run from 75 to 140, which are intervals of 800 ms to 429 ms, and the block sizes from
// 64 to 4096. They are paired so that both small and large blocks meet slow and fast tempos.
INSTANTIATE_TEST_SUITE_P (TemposAndBlockSizes, TessarelTempoDetection,
                          testing::Values (DetectionCase { 120.0, 64 }, DetectionCase { 120.0, 512 },
                                           DetectionCase { 120.0, 4096 }, DetectionCase { 90.0, 256 },
                                           DetectionCase { 100.0, 1024 }, DetectionCase { 128.0, 512 },
                                           DetectionCase { 140.0, 128 }, DetectionCase { 75.0, 2048 }));

TEST (TessarelTempoDetector, FindsTheAccentWhereverTheTrackStarts)
{
    ClickTrackSpec spec;
    spec.bpm = 100.0;
    spec.seconds = 45.0;
    // The accented click is the third of each group of four, so the detector has to find a bar
    // start that does not fall on the track's first click.
    spec.accentedClick = 2; // the music starts on the third beat of a bar

    TempoDetector detector;
    detector.prepare (spec.sampleRate, 512);
    const auto run = runDetector (detector, spec, 512);

    ASSERT_EQ (run.finalState, TempoState::Locked);
    EXPECT_TRUE (run.offsetValid);
    // The offset has to match accentedClick, which is 2.
    EXPECT_FLOAT_EQ (run.offset, 2.0f);
    EXPECT_LT (run.maxAccentCorrectedDistance, 0.3f);
    EXPECT_GT (run.downbeatBlocks, 0);
}

TEST (TessarelTempoDetector, SameResultForAnyBlockSchedule)
{
    // Host block sizes and how fast the host calls (real time or an offline render) must not
    // change what is measured: feed the same track in fixed and in irregular blocks.
    ClickTrackSpec spec;
    spec.bpm = 110.0;
    spec.seconds = 30.0;
    const auto clicks = beattest::makeAccentedClicks (spec);

    TempoDetector fixed;
    fixed.prepare (spec.sampleRate, 512);
    beattest::forEachBlock (clicks, 512, [&] (const float* s, int n, size_t) { fixed.process (s, n); });

    TempoDetector irregular;
    irregular.prepare (spec.sampleRate, 512);
    // A fixed seed makes the irregular schedule the same on every run. Sizes from 1 to 3000
    // include blocks shorter than a hop and blocks covering several hops.
    std::mt19937 random (7);
    std::uniform_int_distribution<int> sizes (1, 3000);
    for (size_t start = 0; start < clicks.size();)
    {
        // The last block is cut to the samples that are left, so the feed never reads past the end
        // of the track.
        const int n = (int) std::min<size_t> ((size_t) sizes (random), clicks.size() - start);
        irregular.process (clicks.data() + start, n);
        start += (size_t) n;
    }

    EXPECT_FLOAT_EQ (fixed.bpm, 110.0f);
    EXPECT_FLOAT_EQ (irregular.bpm, fixed.bpm);
    // The state is held in an atomic, so load() reads it out for the comparison.
    EXPECT_EQ (irregular.state.load(), fixed.state.load());
    EXPECT_EQ (irregular.recentIntervalCount, fixed.recentIntervalCount);
}

TEST (TessarelTempoDetector, HopsLastTheSameTimeAtEveryRate)
{
    // Detection counts in hops: a hop must be the same stretch of music at every rate, or 48 kHz
    // would measure periods on a grid 0.13 % off the one at 44.1 kHz. Where a hop is not a whole
    // number of samples, hop n ends at the sample nearest below n hops of time.
    const std::vector<float> silence (TempoDetector::maxHopSize, 0.0f);
    for (double rate : { 44100.0, 48000.0, 96000.0, 22050.0, 37800.0 })
    {
        SCOPED_TRACE (rate);
        TempoDetector detector;
        detector.prepare (rate, 512);
        // The ideal hop length in samples at this rate. At 48 kHz it is 278.64, so each hop must
        // be 278 or 279 samples, and after every hop the running total must stay within one sample
        // of hop × 278.64.
        const double exact = 256.0 * rate / 44100.0;
        int64_t total = 0;
        for (int hop = 1; hop <= 5000; ++hop)
        {
            // The detector is asked for each hop's length before it is fed, so every call covers
            // exactly one hop.
            const int n = detector.getHopSize();
            ASSERT_GE (n, (int) std::floor (exact));
            ASSERT_LE (n, (int) std::ceil (exact));
            detector.process (silence.data(), n);
            total += n;
            ASSERT_LT (std::abs ((double) total - hop * exact), 1.0) << "after " << hop << " hops";
        }
    }
}

struct OutOfRangeCase
{
    double bpm;
};

class TessarelTempoOutOfRange : public testing::TestWithParam<OutOfRangeCase> {};

TEST_P (TessarelTempoOutOfRange, StoresNoIntervalAndKeepsSeventy)
{
    // 50 BPM is a 1200 ms interval, 160 BPM a 375 ms one: both outside 400..1000 ms.
    ClickTrackSpec spec;
    spec.bpm = GetParam().bpm;
    spec.seconds = 15.0;
    TempoDetector detector;
    detector.prepare (spec.sampleRate, 512);
    const auto run = runDetector (detector, spec, 512);

    // No interval may be stored, because each click-to-click gap lies outside the accepted range.
    EXPECT_EQ (detector.recentIntervalCount, 0);
    // With nothing measured, the clock stays at its tempo of 70 and the estimate stays 0.
    EXPECT_FLOAT_EQ (run.finalBpm, 70.0f);
    EXPECT_FLOAT_EQ (detector.bpmEstimate, 0.0f);
    EXPECT_EQ (run.finalState, TempoState::Accumulating);
    // The clicks still count as signal even though no tempo comes from them.
    EXPECT_TRUE (detector.signalActive);
}

INSTANTIATE_TEST_SUITE_P (Table, TessarelTempoOutOfRange, testing::Values (OutOfRangeCase { 50.0 }, OutOfRangeCase { 160.0 }));

TEST (TessarelTempoDetector, TwoSecondsOfSilenceStartsAgainAtSeventy)
{
    ClickTrackSpec spec;
    spec.seconds = 30.0;
    TempoDetector detector;
    detector.prepare (spec.sampleRate, 512);
    ASSERT_EQ (runDetector (detector, spec, 512).finalState, TempoState::Locked);

    // 1.4 s stays under the two-second limit. The further 0.7 s below brings the total silence to
    // 2.1 s, which crosses it.
    std::vector<float> silence ((size_t) (1.4 * spec.sampleRate), 0.0f);
    beattest::forEachBlock (silence, 512, [&] (const float* s, int n, size_t) { detector.process (s, n); });
    EXPECT_EQ (detector.state, TempoState::Locked) << "less than two seconds of silence keeps the lock";

    std::vector<float> more ((size_t) (0.7 * spec.sampleRate), 0.0f);
    beattest::forEachBlock (more, 512, [&] (const float* s, int n, size_t) { detector.process (s, n); });
    EXPECT_EQ (detector.state, TempoState::Accumulating);
    // After the reset, every indicator is cleared and the bar count starts again from 0.
    EXPECT_FLOAT_EQ (detector.bpm, 70.0f);
    EXPECT_EQ (detector.barCount, 0);
    EXPECT_FALSE (detector.signalActive);
    EXPECT_FALSE (detector.lockIndicator);
    EXPECT_FALSE (detector.gridActive);
    EXPECT_FALSE (detector.downbeat);

    // The clock keeps running at 70 BPM through the silence.
    const float before = detector.phase;
    std::vector<float> block (441, 0.0f);
    detector.process (block.data(), (int) block.size());
    const float expectedStep = 441.0f / (float) detector.getSamplesPerBeat();
    // Adding 4 before the modulo undoes a wrap past the end of the bar. For example, a phase
    // moving from 3.995 to 0.007 gives −3.988 + 4 = 0.012.
    EXPECT_NEAR (std::fmod (detector.phase - before + 4.0f, 4.0f), expectedStep, 1.0e-4f);
}

TEST (TessarelTempoDetector, SeedsOnlyInRangeAndRoundsTheTempo)
{
    TempoDetector detector;
    detector.prepare (48000.0, 512);

    // 55 lies below the 60..150 range, so the seed is refused and the clock keeps 70. A NaN seed
    // is refused the same way.
    detector.seedBpm (55.0f);
    EXPECT_FALSE (detector.seeded);
    EXPECT_FLOAT_EQ (detector.bpm, 70.0f);
    detector.seedBpm (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE (detector.seeded);

    // The seed is rounded to a whole tempo and sets the clock, the target and the estimate all at
    // once.
    detector.seedBpm (97.4f);
    EXPECT_TRUE (detector.seeded);
    EXPECT_FLOAT_EQ (detector.bpm, 97.0f);
    EXPECT_FLOAT_EQ (detector.targetBpm, 97.0f);
    EXPECT_FLOAT_EQ (detector.bpmEstimate, 97.0f);
    // Samples per beat are truncated. For example, 60 / 97 × 48000 = 29690.7, which gives 29690.
    EXPECT_EQ (detector.getSamplesPerBeat(), (int) (60.0 / 97.0 * 48000.0));
    EXPECT_EQ (detector.state, TempoState::Calibrating);
    EXPECT_FALSE (detector.gridActive) << "a seed from accumulation leaves the grid to the lock";
}

TEST (TessarelTempoDetector, SeededDetectionCalibratesAtTheSeedAndSurvivesSilence)
{
    ClickTrackSpec spec;
    spec.bpm = 120.0;
    spec.seconds = 25.0;
    TempoDetector detector;
    detector.prepare (spec.sampleRate, 512);
    detector.seedBpm (120.0f);

    const auto run = runDetector (detector, spec, 512);
    EXPECT_EQ (run.finalState, TempoState::Locked);
    EXPECT_FLOAT_EQ (run.finalBpm, 120.0f);

    // A seed while locked changes the tempo and target only.
    detector.seedBpm (122.0f);
    EXPECT_EQ (detector.state, TempoState::Locked);
    EXPECT_FLOAT_EQ (detector.bpm, 122.0f);
    EXPECT_FLOAT_EQ (detector.targetBpm, 122.0f);

    // Silence resets to calibrating at the seed; the next signal brings the seed back.
    std::vector<float> silence ((size_t) (2.5 * spec.sampleRate), 0.0f);
    beattest::forEachBlock (silence, 512, [&] (const float* s, int n, size_t) { detector.process (s, n); });
    EXPECT_EQ (detector.state, TempoState::Calibrating);
    EXPECT_FLOAT_EQ (detector.bpm, 70.0f);

    const auto clicks = beattest::makeAccentedClicks (spec);
    // One block of clicks is enough to bring back the seed. That seed is 122, the value given most
    // recently, and not the track's 120.
    detector.process (clicks.data() + 1000, 512);
    EXPECT_TRUE (detector.signalActive);
    EXPECT_FLOAT_EQ (detector.bpm, 122.0f);
    EXPECT_EQ (detector.state, TempoState::Calibrating);
}

TEST (TessarelTempoDetector, RestartAndReleaseReturnToAccumulating)
{
    ClickTrackSpec spec;
    spec.seconds = 25.0;
    TempoDetector detector;
    detector.prepare (spec.sampleRate, 512);
    ASSERT_EQ (runDetector (detector, spec, 512).finalState, TempoState::Locked);

    const float phaseBefore = detector.phase;
    // The clock's tempo and phase stay as they were, and only the detection state is cleared.
    detector.restartDetection();
    EXPECT_EQ (detector.state, TempoState::Accumulating);
    EXPECT_FALSE (detector.signalActive);
    EXPECT_FALSE (detector.gridActive);
    EXPECT_EQ (detector.barCount, 0);
    EXPECT_FLOAT_EQ (detector.bpmEstimate, 0.0f);
    EXPECT_FLOAT_EQ (detector.bpm, 120.0f) << "the clock keeps its tempo until the next signal";
    EXPECT_FLOAT_EQ (detector.phase, phaseBefore);

    // A seed given before the restart survives it, and the restart then calibrates at that seed.
    detector.seedBpm (100.0f);
    detector.restartDetection();
    EXPECT_EQ (detector.state, TempoState::Calibrating) << "a seeded restart calibrates at the seed";

    // Releasing the seed clears it and the target, and sends the detector back to Accumulating.
    detector.releaseSeed();
    EXPECT_EQ (detector.state, TempoState::Accumulating);
    EXPECT_FALSE (detector.seeded);
    EXPECT_FLOAT_EQ (detector.targetBpm, 0.0f);
    EXPECT_FALSE (detector.lockIndicator);
}

TEST (TessarelTempoDetector, ManualModeOnlyRunsTheClock)
{
    ClickTrackSpec spec;
    spec.bpm = 120.0;
    spec.seconds = 10.0;
    TempoDetector detector;
    detector.prepare (spec.sampleRate, 441);
    // In manual mode the tempo is set with setClockTempo, and the audio does not change it.
    detector.mode = TempoDetector::manual;
    detector.setClockTempo (97.0f);

    const auto clicks = beattest::makeAccentedClicks (spec);
    int blocks = 0;
    beattest::forEachBlock (clicks, 441, [&] (const float* s, int n, size_t) { detector.process (s, n); ++blocks; });

    EXPECT_FLOAT_EQ (detector.bpm, 97.0f);
    EXPECT_EQ (detector.state, TempoState::Accumulating);
    EXPECT_FALSE (detector.signalActive);
    EXPECT_EQ (detector.recentIntervalCount, 0);
    // The phase must equal the number of beats the fed samples cover, taken modulo the four-beat
    // bar.
    const double beats = (double) (blocks * 441) / (double) detector.getSamplesPerBeat();
    EXPECT_NEAR (detector.phase, (float) std::fmod (beats, 4.0), 1.0e-3f);
}

TEST (TessarelTempoDetector, HostPositionDrivesPhaseAndDownbeat)
{
    TempoDetector detector;
    detector.prepare (44100.0, 512);
    detector.mode = TempoDetector::fromDaw;

    // A host position of 9.5 beats gives a phase of 9.5 mod 4 = 1.5, and the corrected phase is
    // the same because the host sets the bar.
    detector.setHostPosition (9.5);
    EXPECT_FLOAT_EQ (detector.phase, 1.5f);
    EXPECT_FLOAT_EQ (detector.correctedPhase, 1.5f);
    EXPECT_FALSE (detector.downbeat);

    detector.setHostPosition (11.9);
    // Moving from 11.9 to 12.1 crosses beat 12, which is the start of a bar, so the downbeat is
    // raised.
    detector.setHostPosition (12.1);
    EXPECT_TRUE (detector.downbeat);

    detector.setHostPosition (-1.5);
    EXPECT_FLOAT_EQ (detector.phase, -1.5f) << "pre-roll keeps its negative phase";

    // A NaN position is ignored, so the phase from before is kept.
    detector.setHostPosition (std::numeric_limits<double>::quiet_NaN());
    EXPECT_FLOAT_EQ (detector.phase, -1.5f);
}

TEST (TessarelTempoDetector, NonFiniteSamplesDoNotPoisonDetection)
{
    ClickTrackSpec spec;
    spec.bpm = 120.0;
    spec.seconds = 30.0;
    auto clicks = beattest::makeAccentedClicks (spec);
    // Bursts of NaN and infinity between the clicks during the first seconds.
    for (size_t i = 20000; i < 20100; ++i)
        clicks[i] = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 70000; i < 70010; ++i)
        clicks[i] = std::numeric_limits<float>::infinity();

    TempoDetector detector;
    detector.prepare (spec.sampleRate, 512);
    beattest::forEachBlock (clicks, 512, [&] (const float* s, int n, size_t)
    {
        detector.process (s, n);
        ASSERT_TRUE (std::isfinite (detector.phase.load()));
        ASSERT_TRUE (std::isfinite (detector.correctedPhase.load()));
        ASSERT_TRUE (std::isfinite (detector.bpm.load()));
    });

    EXPECT_FLOAT_EQ (detector.bpm, 120.0f);
    EXPECT_EQ (detector.state, TempoState::Locked);
}

TEST (TessarelTempoDetector, RingsWrapOverLongRuns)
{
    // 150 BPM for five minutes stores 750 intervals: the 512-entry ring wraps and keeps the
    // last 20 s, and the estimate stays put. A mild accent, so that every click measures from
    // the one before it.
    ClickTrackSpec spec;
    // At 16 kHz, 150 BPM is one click every 6400 samples. Over 300 s that gives 750 intervals.
    spec.sampleRate = 16000.0;
    spec.bpm = 150.0;
    spec.seconds = 300.0;
    spec.soft = 0.6f;

    TempoDetector detector;
    detector.prepare (spec.sampleRate, 256);
    const auto run = runDetector (detector, spec, 256);

    EXPECT_FLOAT_EQ (run.finalBpm, 150.0f);
    EXPECT_EQ (run.finalState, TempoState::Locked);
    // The intervals kept cover 20 s, and at 2.5 clicks a second that is 50 intervals.
    EXPECT_NEAR (detector.recentIntervalCount, 50, 1);
    EXPECT_NEAR (detector.estimateTempo (detector.getClockMs()), 150.0f, 0.5f);
    // After five minutes the bar history is full, so its count equals its capacity.
    EXPECT_EQ (detector.barRatioCount, TempoDetector::barHistorySize);
}

TEST (TessarelTempoDetector, UnpreparedOrEmptyBlocksDoNothing)
{
    TempoDetector detector;
    std::vector<float> block (512, 0.5f);
    // An unprepared detector returns false and leaves the phase untouched.
    EXPECT_FALSE (detector.process (block.data(), 512));
    EXPECT_FLOAT_EQ (detector.phase, 0.0f);

    detector.prepare (0.0, 512);
    EXPECT_FALSE (detector.process (block.data(), 512)) << "a zero sample rate leaves it unprepared";

    detector.prepare (44100.0, 512);
    EXPECT_FALSE (detector.process (block.data(), 0));
    EXPECT_FLOAT_EQ (detector.phase, 0.0f);
    // Once prepared at a valid rate, a non-empty block returns true and moves the clock forward.
    EXPECT_TRUE (detector.process (block.data(), 512));
    EXPECT_GT (detector.phase, 0.0f);
}
} // namespace
