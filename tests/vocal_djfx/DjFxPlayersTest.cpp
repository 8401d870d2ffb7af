// What the DJ effects play: pattern steps with their lengths, pitches and fades, the chop player,
// the tape stop's slices, rewind, silence and fade-in, and the live-voice ramp.
#include "tests/vocal_djfx/DjFxTestRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace djfxtest;

namespace
{
    constexpr long long triggerAt = 512 * 100; // about 1.16 s of history first
    constexpr int beat = 22050;                // 120 BPM at 44.1 kHz

    // The ramp signal before the trigger, silence after it: the output is the effect alone.
    float capturedThenSilent (long long i) { return i < triggerAt ? rampSample (i) : 0.0f; }

    // Sample c of the beat that ended at the trigger.
    float capturedBeat (double c) { return 1.0e-5f * (float) ((double) (triggerAt - beat) + c); }

    void triggerAfterCapture (Rig& rig, int preset, bool tapeStop = false)
    {
        rig.engine.setPreset (preset);
        rig.runSamples (triggerAt, capturedThenSilent);

        if (tapeStop)
            rig.engine.requestTapeStop();
        else
            rig.engine.requestEffect();
    }

    // Counts samples that differ from the expectation, so one failure message covers a whole run.
    template <typename Expected>
    void expectOutput (const Rig& rig, long long from, long long to, Expected expected, float tolerance, const char* what)
    {
        long long mismatches = 0, first = -1;

        for (auto i = from; i < to; ++i)
        {
            if (std::abs (rig.out (i) - expected (i)) > tolerance)
            {
                if (mismatches++ == 0)
                    first = i;
            }
        }

        EXPECT_EQ (mismatches, 0) << what << ": first at " << first << " (" << first - from << " in), got "
                                  << (first >= 0 ? rig.out (first) : 0.0f) << ", expected "
                                  << (first >= 0 ? expected (first) : 0.0f);
    }
}

TEST (DjFxPattern, EighthNotePlaysEightStepsOfTheCapturedBeatWithFiveMsFades)
{
    Rig rig;
    triggerAfterCapture (rig, 0);
    rig.runSamples (8 * 11025 + 2048, capturedThenSilent);

    const auto expected = [] (long long i)
    {
        const auto k = i - triggerAt;

        // The block in which the pattern ends while the ramp still runs carries the ramped live
        // voice alone (silent here): the ramp sees no effect playing for that block.
        if (k >= 8 * 11025 / 512 * 512)
            return 0.0f;

        const auto c = (int) (k % 11025);
        float envelope = 1.0f;

        if (c < 220)
            envelope = (float) c / 220.0f;
        else if (c > 11025 - 220)
            envelope = (float) (11025 - c) / 220.0f;

        return envelope * capturedBeat (c);
    };

    expectOutput (rig, triggerAt, rig.processed, expected, 1.0e-6f, "1/8 Note");
    EXPECT_FALSE (rig.engine.isAnyEffectActive());

    // The step boundaries themselves: silent at the start, full in the middle.
    EXPECT_EQ (rig.out (triggerAt + 11025), 0.0f);
    EXPECT_FLOAT_EQ (rig.out (triggerAt + 11025 + 5000), capturedBeat (5000));
    EXPECT_FLOAT_EQ (rig.out (triggerAt + 220), capturedBeat (220));
}

TEST (DjFxPattern, PitchedStepsReadTheBeatFasterByTheirRatio)
{
    Rig rig;
    triggerAfterCapture (rig, 14); // 0.125(+12), 0.125(+12), 0.125(+11), 0.125(+10), ...
    rig.runSamples (4 * 2756, capturedThenSilent);

    for (int step = 0; step < 4; ++step)
    {
        const double ratio = std::pow (2.0, (step < 2 ? 12 : 13 - step) / 12.0);
        const auto stepStart = triggerAt + step * 2756;

        expectOutput (rig, stepStart + 220, stepStart + 2756 - 220,
                      [&] (long long i) { return capturedBeat (ratio * (double) (i - stepStart)); },
                      2.0e-6f, "pitched step");
    }
}

TEST (DjFxPattern, ChannelsArePlayedAlike)
{
    Rig rig;
    triggerAfterCapture (rig, 3);
    rig.runBlock (capturedThenSilent);
    rig.runBlock (capturedThenSilent);

    for (int i = 0; i < 512; ++i)
        EXPECT_EQ (rig.right[(size_t) i], -rig.left[(size_t) i]);
}

TEST (DjFxPattern, HistoryIsWrittenAgainOnceThePatternEnds)
{
    Rig rig;
    triggerAfterCapture (rig, 17); // 3 beats
    rig.runSamples (3 * beat + 2 * beat, [] (long long i) { return i < triggerAt ? rampSample (i) : 0.5f; });
    ASSERT_FALSE (rig.engine.isAnyEffectActive());

    // A second start replays the beat just heard (all 0.5), not the old capture.
    rig.engine.requestEffect();
    const auto start = rig.processed;
    rig.runSamples (2048, zero);
    EXPECT_FLOAT_EQ (rig.out (start + 1000), 0.5f);
}

struct ChopCase
{
    int preset;
    bool reverse;
};

class DjFxChop : public ::testing::TestWithParam<ChopCase> {};

TEST_P (DjFxChop, PlaysTheCapturedBeatOnceWithThreeMsFades)
{
    const auto c = GetParam();
    Rig rig;
    triggerAfterCapture (rig, c.preset);
    rig.runSamples (beat + 1024, capturedThenSilent);

    const auto expected = [&] (long long i)
    {
        const auto k = (int) (i - triggerAt);

        // As for patterns: the block in which the chop ends under the ramp is the live voice.
        if (k >= beat / 512 * 512)
            return 0.0f;

        float envelope = 1.0f;

        if (k < 132)
            envelope = (float) k / 132.0f;
        else if (k > beat - 132)
            envelope = (float) (beat - k) / 132.0f;

        const auto position = c.reverse ? (k == 0 ? 0 : beat - k) : k;
        return envelope * capturedBeat (position);
    };

    expectOutput (rig, triggerAt, rig.processed, expected, 1.0e-6f, c.reverse ? "reverse chop" : "forward chop");
    EXPECT_FALSE (rig.engine.isAnyEffectActive());
}

INSTANTIATE_TEST_SUITE_P (Modes, DjFxChop, ::testing::Values (ChopCase { 18, false }, ChopCase { 19, true }));

TEST (DjFxTapeStop, SlicesRewindSilenceAndFadeIn)
{
    Rig rig (44100.0, 1);
    rig.runSamples (triggerAt, capturedThenSilent);
    rig.engine.requestTapeStop();

    const auto& tape = rig.engine.getTapeStop();
    std::vector<long long> samplesInState (5, 0);
    std::vector<int> samplesInSlice (12, 0);
    long long rewindStart = -1, fadeInStart = -1;

    // One-sample blocks: the input is 1 once the tape stop is silent, so the fade-in shows.
    for (long long guard = 0; guard < 10 * 44100; ++guard)
    {
        // The request starts the tape stop at the first sample processed.
        const auto stateBefore = guard == 0 ? (int) DjFxTapeStop::slicing : rig.engine.getTapeStop().getState();

        if (guard > 0 && stateBefore == DjFxTapeStop::idle)
            break;

        if (stateBefore == DjFxTapeStop::slicing)
            ++samplesInSlice[(size_t) tape.getSliceIndex()];
        if (stateBefore == DjFxTapeStop::rewinding && rewindStart < 0)
            rewindStart = rig.processed;
        if (stateBefore == DjFxTapeStop::fadingIn && fadeInStart < 0)
            fadeInStart = rig.processed;

        ++samplesInState[(size_t) stateBefore];
        const auto silentOrFading = stateBefore == DjFxTapeStop::silent || stateBefore == DjFxTapeStop::fadingIn;
        rig.runBlock ([&] (long long) { return silentOrFading ? 1.0f : 0.0f; });
    }

    // Slicing: five beats in truncated slice lengths, then one sample that switches to rewinding.
    EXPECT_EQ (samplesInSlice, (std::vector<int> { 16537, 16537, 11025, 11025, 11025, 11025,
                                                   5512, 5512, 5512, 5512, 11025, 1 }));
    EXPECT_EQ (samplesInState[DjFxTapeStop::slicing], 110247 + 1);
    // Rewind slows to a stop within the 500 ms tape time, 0.1 s silence, 50 ms fade-in.
    EXPECT_NEAR ((double) samplesInState[DjFxTapeStop::rewinding], 22050.0, 3.0);
    EXPECT_EQ (samplesInState[DjFxTapeStop::silent], 4411);
    EXPECT_NEAR ((double) samplesInState[DjFxTapeStop::fadingIn], 2205.0, 2.0);
    EXPECT_EQ (rig.engine.getTapeStop().getState(), DjFxTapeStop::idle);
    EXPECT_FALSE (rig.engine.isAnyEffectActive());

    // Every slice restarts the same captured beat, with 32-sample fades.
    long long sliceStart = triggerAt;

    for (int s = 0; s < 11; ++s)
    {
        const auto length = samplesInSlice[(size_t) s];
        expectOutput (rig, sliceStart + 32, sliceStart + length - 32,
                      [&] (long long i) { return capturedBeat ((double) (i - sliceStart)); }, 1.0e-6f, "slice");
        EXPECT_EQ (rig.out (sliceStart), 0.0f);
        sliceStart += length;
    }

    // The rewind plays the sliced audio backwards from its end, fading in over 3 ms.
    ASSERT_EQ (rewindStart, triggerAt + 110247 + 1);
    const auto lastSliced = rig.out (triggerAt + 110246);
    EXPECT_NEAR (rig.out (rewindStart), lastSliced / 132.3f, 1.0e-7f);
    // The last slice holds beat samples 0 .. 11024, so reading o samples back gives 11024 - (o - 1).
    expectOutput (rig, rewindStart + 200, rewindStart + 5000, [&] (long long i)
    {
        const auto k = (double) (i - rewindStart);
        const auto readOffset = 1.0 + k - k * (k - 1.0) / 44100.0;
        return capturedBeat (11024.0 - (readOffset - 1.0));
    }, 3.0e-5f, "rewind");

    // Silence, then the live voice fades in linearly and stays.
    expectOutput (rig, fadeInStart - 4411, fadeInStart, [] (long long) { return 0.0f; }, 0.0f, "silence");
    expectOutput (rig, fadeInStart, fadeInStart + 2200,
                  [&] (long long i) { return (float) (i - fadeInStart + 1) / 2205.0f; }, 1.0e-4f, "fade-in");

    const auto after = rig.processed;
    rig.runSamples (100, one);
    expectOutput (rig, after, rig.processed, [] (long long) { return 1.0f; }, 0.0f, "after");
}

TEST (DjFxRamp, LiveVoiceRisesOverFourBeatsThenLeaves)
{
    Rig rig;
    rig.engine.setPreset (3); // 16 beats, longer than the ramp; the history is silent
    rig.engine.requestEffect();
    rig.runSamples (4 * beat + 1024, one);

    const auto db = [] (float d) { return std::pow (10.0f, d / 20.0f); };
    const struct { long long sample; float gain; } expected[] = {
        { 0, db (-40.0f) },
        { 11025, db (-40.0f) + (db (-10.0f) - db (-40.0f)) * 0.5f },
        { beat - 1, db (-40.0f) + (db (-10.0f) - db (-40.0f)) * (float) (beat - 1) / (float) beat },
        { beat, db (-30.0f) },
        { 2 * beat, db (-20.0f) },
        { 3 * beat, db (-10.0f) },
        { 3 * beat + 11025, db (-10.0f) + (1.0f - db (-10.0f)) * 0.5f },
        { 4 * beat, 1.0f },  // the ramp's last sample
        { 4 * beat + 1, 0.0f },
        { 4 * beat + 1000, 0.0f },
    };

    for (const auto& e : expected)
        EXPECT_NEAR (rig.out (e.sample), e.gain, 1.0e-5f) << e.sample;

    EXPECT_FALSE (rig.engine.getRamp().isActive());
    EXPECT_TRUE (rig.engine.isEffectPlaying());
}

TEST (DjFxRamp, WithoutAPlayingEffectTheRampSetsTheOutput)
{
    // The chop player ends after one beat; the ramp then carries the live voice alone.
    Rig rig;
    rig.engine.setPreset (18);
    rig.engine.requestEffect();
    rig.runSamples (2 * beat, one);
    ASSERT_FALSE (rig.engine.isEffectPlaying());
    EXPECT_NEAR (rig.out (2 * beat - 100), std::pow (10.0f, -30.0f / 20.0f)
                     + (std::pow (10.0f, -5.0f / 20.0f) - std::pow (10.0f, -30.0f / 20.0f)) * (float) (beat - 100) / (float) beat,
                 1.0e-5f);
}

// A tempo that keeps changing while an effect plays must never leave a step, slice, chop or the
// ramp waiting for a count it has already passed.
struct TempoRampCase
{
    const char* name;
    int preset;
    bool tapeStop;
    double factorPerBlock;
    double endTempo;
    bool alternate = false;   // jump between the start tempo and endTempo every block
    int jumpAfterBlocks = 0;  // hold the start tempo this many blocks, then jump to endTempo
};

class DjFxTempoRamp : public ::testing::TestWithParam<TempoRampCase> {};

TEST_P (DjFxTempoRamp, EffectAndRampEndAndTheVoicePassesAgain)
{
    const auto c = GetParam();
    Rig rig;
    rig.engine.setPreset (c.preset);
    rig.runSamples (triggerAt, [] (long long i) { return std::sin (0.01f * (float) i); });

    if (c.tapeStop)
        rig.engine.requestTapeStop();
    else
        rig.engine.requestEffect();

    long long blocks = 0;
    const long long limit = 30 * 44100 / 512;

    for (; blocks < limit; ++blocks)
    {
        // Uneven steps: jumps of several percent, alternating with small ones.
        const auto factor = (blocks % 3 == 0) ? c.factorPerBlock * c.factorPerBlock : c.factorPerBlock;

        if (c.jumpAfterBlocks > 0)
            rig.bpm = blocks < c.jumpAfterBlocks ? 120.0 : c.endTempo;
        else if (c.alternate)
            rig.bpm = blocks % 2 == 0 ? c.endTempo : 120.0;
        else
            rig.bpm = c.factorPerBlock > 1.0 ? std::min (c.endTempo, rig.bpm * factor) : std::max (c.endTempo, rig.bpm * factor);

        rig.runBlock (one);

        if (! rig.engine.isAnyEffectActive() && ! rig.engine.getRamp().isActive())
            break;
    }

    ASSERT_LT (blocks, limit) << c.name << " still playing after 30 s at " << rig.bpm << " BPM";

    const auto after = rig.processed;
    rig.runBlock ([] (long long i) { return 0.25f + 1.0e-6f * (float) (i % 100); });
    expectOutput (rig, after, rig.processed, [] (long long i) { return 0.25f + 1.0e-6f * (float) (i % 100); },
                  0.0f, c.name);
}

INSTANTIATE_TEST_SUITE_P (Effects, DjFxTempoRamp, ::testing::Values (
    TempoRampCase { "pattern faster", 1, false, 1.04, 300.0 },
    TempoRampCase { "long pattern faster", 3, false, 1.02, 290.0 },
    TempoRampCase { "pitched pattern faster", 14, false, 1.05, 299.0 },
    TempoRampCase { "chop faster", 18, false, 1.07, 300.0 },
    TempoRampCase { "reverse chop faster", 19, false, 1.07, 300.0 },
    TempoRampCase { "tape stop faster", 0, true, 1.03, 300.0 },
    TempoRampCase { "pattern slower", 0, false, 0.97, 40.0 },
    TempoRampCase { "tape stop slower", 0, true, 0.98, 40.0 },
    TempoRampCase { "pattern wobbling", 12, false, 1.0, 185.0, true },
    TempoRampCase { "chop wobbling", 18, false, 1.0, 185.0, true },
    TempoRampCase { "tape stop wobbling", 0, true, 1.0, 185.0, true },
    // Jumps that leave the count past the new, shorter length: 22 blocks = 11264 samples into a
    // 22050-sample chop or first pattern step, then 240 BPM makes them 11025 long.
    TempoRampCase { "chop jumping", 18, false, 1.0, 240.0, false, 22 },
    TempoRampCase { "pattern jumping", 9, false, 1.0, 240.0, false, 22 },
    TempoRampCase { "tape stop jumping", 0, true, 1.0, 200.0, false, 30 },
    TempoRampCase { "ramp jumping", 3, false, 1.0, 240.0, false, 22 }));
