// Tempo delay: note values per tempo, automatic note choice, the phrase detector's timing,
// ping-pong routing, filter designs and limits on tempo and sample rate.
#include "vocal/processor/effects/TempoDelay.h"
#include "tests/vocal_effects/EffectsTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace effectstest;

namespace
{
    // A manual-mode delay with a steady send level of 0.25 and no feedback.
    void makePlainEcho (TempoDelay& d, double tempo, int noteIndex)
    {
        // Manual mode keeps the note index as set, ping-pong off and no feedback give a single
        // echo per channel, and a target level of 0.25 is the send level the echo expectations are
        // built on.
        d.setAutoMode (false);
        d.setPingPong (false);
        d.setFeedback (0.0f);
        d.setMix (1.0f);
        d.setTargetLevel (0.25f);
        d.setTempo (tempo);
        d.setNoteIndex (noteIndex);
    }

    // Evaluates the biquad response (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²) at z = e^{jw},
    // with w = 2π·hz / sampleRate; for example 1000 Hz at 96 kHz gives w ≈ 0.0654 rad. The plus
    // signs in the denominator assume the filter stores its feedback coefficients in that sign
    // convention.
    float magnitudeAt (const DelayFilter& f, double hz, double sampleRate)
    {
        const auto w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
        const auto num = (double) f.getB0() + (double) f.getB1() * z1 + (double) f.getB2() * z2;
        const auto den = 1.0 + (double) f.getA1() * z1 + (double) f.getA2() * z2;
        return (float) std::abs (num / den);
    }
}

// One note-value case: a tempo in BPM, a note index, and the delay in samples that index should
// give at 44100 Hz.
struct NoteCase
{
    double tempo;
    int noteIndex;
    int expectedSamples;
};

class TempoDelayNoteValues : public ::testing::TestWithParam<NoteCase> {};

TEST_P (TempoDelayNoteValues, DelayInSamplesFollowsTempoAndNote)
{
    const auto param = GetParam();
    TempoDelay d;
    d.prepare (44100.0);
    makePlainEcho (d, param.tempo, param.noteIndex);
    // Reading the delay straight after the setters, with no process call, requires setTempo or
    // setNoteIndex to update the delay length themselves.
    EXPECT_EQ (d.getDelaySamples(), param.expectedSamples);
}

// At 120 BPM one beat is 0.5 s = 22050 samples, which index 3 gives; index 0 is half of that
// (11025) and index 6 is double (44100). At 70 BPM a beat is 37800 samples. Indexes 9 and -1 fall
// back to index 3's length, and tempo 0 gives a 1-sample delay.
INSTANTIATE_TEST_SUITE_P (Tempos, TempoDelayNoteValues, ::testing::Values (
    NoteCase { 120.0, 0, 11025 }, NoteCase { 120.0, 1, 14707 }, NoteCase { 120.0, 2, 16537 },
    NoteCase { 120.0, 3, 22050 }, NoteCase { 120.0, 4, 29392 }, NoteCase { 120.0, 5, 33075 },
    NoteCase { 120.0, 6, 44100 }, NoteCase { 120.0, 9, 22050 }, NoteCase { 120.0, -1, 22050 },
    NoteCase { 70.0, 0, 18900 }, NoteCase { 70.0, 1, 25212 }, NoteCase { 70.0, 2, 28350 },
    NoteCase { 70.0, 3, 37800 }, NoteCase { 70.0, 4, 50387 }, NoteCase { 70.0, 5, 56700 },
    NoteCase { 70.0, 6, 75600 },
    NoteCase { 39.0, 6, 132300 },    // "1/2" below 40 BPM is held at the 3 s line
    NoteCase { 0.0, 3, 1 }));

TEST (TempoDelay, EchoArrivesAfterTheNoteValue)
{
    // Index 3 gives the full 22050-sample beat and index 2 gives 16537, which is 22050 × 0.75 =
    // 16537.5 rounded down.
    for (const auto& [noteIndex, expected] : { std::pair<int, int> { 3, 22050 }, { 2, 16537 } })
    {
        TempoDelay d;
        d.prepare (44100.0);
        makePlainEcho (d, 120.0, noteIndex);

        auto buffer = constant (2, 30000, 0.0f);
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        d.process (buffer);

        for (int c = 0; c < 2; ++c)
        {
            // Searching from sample 1 skips the dry impulse at sample 0, so the first hit is the
            // echo; its height is expected to be tanh(0.25), which means the 0.25 send level
            // reaches the output through a tanh.
            EXPECT_EQ (firstAbove (buffer, c, 1.0e-6f, 1), expected) << "note " << noteIndex;
            EXPECT_NEAR (buffer.getSample (c, expected), std::tanh (0.25f), 1.0e-6f);
        }
    }
}

TEST (TempoDelay, RequestedResetClearsTheLinesAtTheNextBlockOnly)
{
    TempoDelay d;
    d.prepare (44100.0);
    makePlainEcho (d, 120.0, 3);

    // an impulse goes into the line; its echo is due 22050 samples later
    auto first = constant (2, 512, 0.0f);
    first.setSample (0, 0, 1.0f);
    first.setSample (1, 0, 1.0f);
    d.process (first);

    d.requestReset();   // e.g. from a state load while audio runs: nothing is cleared yet
    auto silence = constant (2, 30000, 0.0f);
    d.process (silence);
    // A negative result means nothing above 1e-6 arrived anywhere in the block, so the impulse
    // written before the request must have been cleared at the start of this block.
    EXPECT_LT (firstAbove (silence, 0, 1.0e-6f, 0), 0) << "the echo of the cleared line must not come";

    // without a request the echo does come
    TempoDelay other;
    other.prepare (44100.0);
    makePlainEcho (other, 120.0, 3);
    auto again = constant (2, 512, 0.0f);
    again.setSample (0, 0, 1.0f);
    again.setSample (1, 0, 1.0f);
    other.process (again);
    auto rest = constant (2, 30000, 0.0f);
    other.process (rest);
    EXPECT_GE (firstAbove (rest, 0, 1.0e-6f, 0), 0);
}

struct AutoNoteCase
{
    double tempo;
    int expectedIndex;
};

class TempoDelayAutomaticNote : public ::testing::TestWithParam<AutoNoteCase> {};

TEST_P (TempoDelayAutomaticNote, AutomaticModeStoresTheNoteForTheTempo)
{
    const auto param = GetParam();
    TempoDelay d;
    d.prepare (44100.0);
    // Index 6 is set first so that the automatic choice has to overwrite it; the choice is only
    // checked after a process call, and the static automaticNoteIndex must agree with the stored
    // index.
    d.setAutoMode (true);
    d.setNoteIndex (6);
    d.setTempo (param.tempo);

    auto buffer = noise (2, 256, 0.1f, 4);
    d.process (buffer);

    EXPECT_EQ (d.getNoteIndex(), param.expectedIndex);
    EXPECT_EQ (TempoDelay::automaticNoteIndex (param.tempo), param.expectedIndex);
}

INSTANTIATE_TEST_SUITE_P (Tempos, TempoDelayAutomaticNote, ::testing::Values (
    AutoNoteCase { 60.0, 0 }, AutoNoteCase { 74.9, 0 }, AutoNoteCase { 75.0, 2 }, AutoNoteCase { 100.0, 2 },
    AutoNoteCase { 110.0, 2 }, AutoNoteCase { 110.5, 3 }, AutoNoteCase { 150.0, 3 }, AutoNoteCase { 151.0, 4 },
    AutoNoteCase { 220.0, 4 }));

TEST (TempoDelay, ManualModeKeepsTheChosenNote)
{
    TempoDelay d;
    d.prepare (44100.0);
    // With auto mode off, index 6 must survive a processed block at 100 BPM, a tempo for which
    // automatic mode would choose 2.
    makePlainEcho (d, 100.0, 6);
    auto buffer = noise (2, 256, 0.1f, 4);
    d.process (buffer);
    EXPECT_EQ (d.getNoteIndex(), 6);
}

// One sensitivity case: the value passed to the setter, the expected detector threshold and
// release in dB, the expected tolerance, and the value the getter should return afterwards.
struct SensitivityCase
{
    float sensitivity;
    float threshold, release, tolerance, stored;
};

class TempoDelaySensitivity : public ::testing::TestWithParam<SensitivityCase> {};

TEST_P (TempoDelaySensitivity, SensitivitySetsTheDetectorLimits)
{
    const auto param = GetParam();
    TempoDelay d;
    d.setAutoSensitivity (param.sensitivity);
    const auto t = d.getThresholds();
    EXPECT_FLOAT_EQ (t.thresholdDb, param.threshold);
    EXPECT_FLOAT_EQ (t.releaseThresholdDb, param.release);
    EXPECT_FLOAT_EQ (t.tolerance, param.tolerance);
    EXPECT_FLOAT_EQ (d.getAutoSensitivity(), param.stored);
}

// The three in-range cases lie on straight lines: the threshold goes from -6 to -45 dB (0.5 gives
// -6 - 19.5 = -25.5) and the tolerance from 0.015 to 0.08; the release is always 3 dB below the
// threshold, and values below 0, above 1 or NaN are stored as 0 or 1.
INSTANTIATE_TEST_SUITE_P (Values, TempoDelaySensitivity, ::testing::Values (
    SensitivityCase { 0.5f, -25.5f, -28.5f, 0.0475f, 0.5f },
    SensitivityCase { 0.0f, -6.0f, -9.0f, 0.015f, 0.0f },
    SensitivityCase { 1.0f, -45.0f, -48.0f, 0.08f, 1.0f },
    SensitivityCase { -2.0f, -6.0f, -9.0f, 0.015f, 0.0f },
    SensitivityCase { 3.0f, -45.0f, -48.0f, 0.08f, 1.0f },
    SensitivityCase { std::numeric_limits<float>::quiet_NaN(), -6.0f, -9.0f, 0.015f, 0.0f }));

struct PhraseCase
{
    double tempo;
    int hold, fadeIn, fadeOut;
};

class TempoDelayPhrase : public ::testing::TestWithParam<PhraseCase> {};

TEST_P (TempoDelayPhrase, SendOpensRisesAndFallsOnTheBeat)
{
    const auto param = GetParam();
    constexpr double rate = 44100.0;

    TempoDelay d;
    // The tempo is set before prepare, yet the detector lengths checked just below must already
    // match it, so the tempo cannot be lost when prepare runs.
    d.setTempo (param.tempo);
    d.prepare (rate);
    d.setAutoMode (true);
    d.setAutoSensitivity (0.39f);

    const auto& detector = d.getPhraseDetector();
    ASSERT_EQ (detector.getHoldLength(), param.hold);
    ASSERT_EQ (detector.getFadeInLength(), param.fadeIn);
    ASSERT_EQ (detector.getFadeOutLength(), param.fadeOut);

    // A steady sung tone, then silence, fed one sample per block so the send level of every
    // sample can be read.
    const auto voice = sine (2, param.hold + param.fadeIn + 20000, rate, 220.0, 0.5f);
    int firstOpen = -1, fullyOpen = -1;

    for (int i = 0; i < voice.getNumSamples(); ++i)
    {
        float l = voice.getSample (0, i), r = voice.getSample (1, i);
        float* frame[] = { &l, &r };
        // Feeding one sample per call through the raw pointer overload lets the send level be read
        // after every sample, so the fade lengths can be measured to the sample.
        d.process (frame, 2, 1);

        if (firstOpen < 0 && d.getAutoModeLevel() > 0.0f)
            firstOpen = i;

        if (fullyOpen < 0 && d.getAutoModeLevel() >= DelayPhraseDetector::autoTarget)
            fullyOpen = i;
    }

    // The tone is steady within a few milliseconds of its start.
    ASSERT_GE (firstOpen, param.hold - 1);
    EXPECT_LE (firstOpen, param.hold + 1500);
    ASSERT_GT (fullyOpen, 0);
    // A fade-in of n samples moves between its first and last steps in n - 1 samples, so that is
    // the expected distance, within 2 samples.
    EXPECT_NEAR (fullyOpen - firstOpen, param.fadeIn - 1, 2);
    EXPECT_TRUE (detector.isActive());

    int closingStart = -1, closed = -1;

    // The silence runs 20000 samples past the fade-out length so that both the start and the end
    // of the closing fade fall inside the loop.
    for (int i = 0; i < param.fadeOut + 20000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        float* frame[] = { &l, &r };
        d.process (frame, 2, 1);

        if (closingStart < 0 && d.getAutoModeLevel() < DelayPhraseDetector::autoTarget)
            closingStart = i;

        if (closed < 0 && d.getAutoModeLevel() <= 0.0f)
            closed = i;
    }

    ASSERT_GE (closingStart, 0);
    ASSERT_GT (closed, closingStart);
    EXPECT_NEAR (closed - closingStart, param.fadeOut - 1, 2);
    EXPECT_FALSE (detector.isActive());
}

// At 120 BPM and 44100 Hz a beat is 22050 samples: the hold is 1.25 beats (27562.5, rounded down),
// the fade-in half a beat and the fade-out one beat. At 140 BPM the beat is 18900 samples, which
// gives 23625, 9450 and 18900.
INSTANTIATE_TEST_SUITE_P (Tempos, TempoDelayPhrase, ::testing::Values (
    PhraseCase { 120.0, 27562, 11025, 22050 },
    PhraseCase { 140.0, 23625, 9450, 18900 }));

TEST (TempoDelay, AutomaticModeSendsNothingBeforeAPhraseOpens)
{
    TempoDelay d;
    d.prepare (44100.0);
    d.setTempo (120.0);
    // Here the tempo is set after prepare, and updateTiming is called so that the detector's hold
    // length reflects 120 BPM before audio is processed.
    d.updateTiming();
    d.setAutoMode (true);
    d.setAutoSensitivity (0.39f);

    // 0.5 s of voice: shorter than the 1.25-beat hold, so no echo may come back.
    auto input = sine (2, 22050, 44100.0, 220.0, 0.5f);
    auto buffer = input;
    d.process (buffer);
    auto tail = constant (2, 30000, 0.0f);
    d.process (tail);

    // Exact zero on both channels means not even a trace of the voice reached the delay line.
    EXPECT_EQ (tail.getMagnitude (0, 0, tail.getNumSamples()), 0.0f);
    EXPECT_EQ (tail.getMagnitude (1, 0, tail.getNumSamples()), 0.0f);
}

TEST (TempoDelay, PingPongWithoutFeedbackLeavesTheRightSideDry)
{
    TempoDelay d;
    d.prepare (44100.0);
    // Index 0 at 120 BPM is an 11025-sample echo, which lands well inside the 40000-sample block.
    makePlainEcho (d, 120.0, 0);
    d.setPingPong (true);

    auto input = noise (2, 40000, 0.5f, 9);
    auto buffer = input;
    d.process (buffer);

    // The right channel must be bit-identical to its input while the left channel changes, so
    // without feedback only the left side receives the echo.
    EXPECT_EQ (maxAbsDifference (buffer, input, 1), 0.0f);
    EXPECT_GT (maxAbsDifference (buffer, input, 0), 0.01f);
}

TEST (TempoDelay, MonoAndDisabledBuffersPassUnchanged)
{
    TempoDelay d;
    d.prepare (44100.0);
    makePlainEcho (d, 120.0, 0);

    auto mono = noise (1, 30000, 0.5f, 2);
    auto monoCopy = mono;
    // A mono buffer is returned untouched even though the delay is prepared and set up, so the
    // processing needs two channels.
    d.process (mono);
    EXPECT_EQ (maxAbsDifference (mono, monoCopy, 0), 0.0f);

    d.setEnabled (false);
    auto stereo = noise (2, 30000, 0.5f, 3);
    auto stereoCopy = stereo;
    d.process (stereo);
    EXPECT_EQ (maxAbsDifference (stereo, stereoCopy, 0), 0.0f);
    EXPECT_EQ (maxAbsDifference (stereo, stereoCopy, 1), 0.0f);
}

TEST (TempoDelay, UnpreparedDelayDoesNothing)
{
    TempoDelay d;
    auto stereo = noise (2, 512, 0.5f, 3);
    auto copy = stereo;
    // No prepare call has been made, so process must leave the buffer as it was.
    d.process (stereo);
    EXPECT_EQ (maxAbsDifference (stereo, copy, 0), 0.0f);
}

TEST (TempoDelay, SendLevelGlidesToTheTarget)
{
    TempoDelay d;
    d.prepare (44100.0);
    makePlainEcho (d, 120.0, 3);
    d.setTargetLevel (1.0f);

    // 5 ms at 44100 Hz is 220.5 samples, so 220 samples is one time constant; starting from 0.25,
    // the level should be at 1 - 0.75·e⁻¹ ≈ 0.724.
    auto buffer = constant (2, 220, 0.0f);   // one 5 ms time constant
    d.process (buffer);
    EXPECT_NEAR (d.getCurrentLevel(), 1.0f - 0.75f * std::exp (-1.0f), 0.002f);

    auto longer = constant (2, 44100, 0.0f);
    d.process (longer);
    // After one more second the level must equal 1.0 exactly, not just come close, so the glide
    // has to end on the target itself.
    EXPECT_EQ (d.getCurrentLevel(), 1.0f);
}

TEST (TempoDelay, FeedbackAndLevelsAreClamped)
{
    TempoDelay d;
    d.setFeedback (0.9f);
    // The limits these checks pin down: feedback at most 0.7, mix at most 1, target level at least
    // 0, high-pass cutoff at most 1000 Hz, low-pass cutoff at least 1000 Hz; after the NaN the
    // low-pass cutoff still reads 1000.
    EXPECT_FLOAT_EQ (d.getFeedback(), 0.7f);
    d.setMix (1.5f);
    EXPECT_FLOAT_EQ (d.getMix(), 1.0f);
    d.setTargetLevel (-1.0f);
    EXPECT_FLOAT_EQ (d.getTargetLevel(), 0.0f);
    d.setHighPassCutoff (5000.0f);
    EXPECT_FLOAT_EQ (d.getHighPassCutoff(), 1000.0f);
    d.setLowPassCutoff (100.0f);
    EXPECT_FLOAT_EQ (d.getLowPassCutoff(), 1000.0f);
    d.setLowPassCutoff (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (d.getLowPassCutoff(), 1000.0f);
}

TEST (TempoDelay, PreparingAgainKeepsTheLowPassAtItsCutoff)
{
    TempoDelay d;
    d.prepare (44100.0);
    // Preparing a second time at a new rate must redesign the low pass for 96 kHz: unity gain at 1
    // Hz, -3 dB at 1000 Hz, and below 0.02 (about -34 dB) at 10 kHz.
    d.prepare (96000.0);

    const auto& lp = d.getLeftLowPass();
    EXPECT_EQ (lp.getSampleRate(), 96000.0);
    EXPECT_NEAR (magnitudeAt (lp, 1.0, 96000.0), 1.0f, 1.0e-3f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (magnitudeAt (lp, 1000.0, 96000.0)), -3.0f, 0.1f);
    EXPECT_LT (magnitudeAt (lp, 10000.0, 96000.0), 0.02f);

    const auto& hp = d.getRightHighPass();
    // The right high pass must have its -3 dB point at 100 Hz and pass 20 kHz at unity within 1 %.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (magnitudeAt (hp, 100.0, 96000.0)), -3.0f, 0.1f);
    EXPECT_NEAR (magnitudeAt (hp, 20000.0, 96000.0), 1.0f, 1.0e-2f);
}

TEST (TempoDelay, NewCutoffsAreDesignedBeforeTheNextBlock)
{
    TempoDelay d;
    d.prepare (44100.0);
    makePlainEcho (d, 120.0, 3);
    // The new cutoffs are only set here; one 64-sample block must be enough for all four sections,
    // left and right, to carry -3 dB at those frequencies.
    d.setLowPassCutoff (5000.0f);
    d.setHighPassCutoff (400.0f);

    auto buffer = noise (2, 64, 0.1f, 1);
    d.process (buffer);

    for (const auto* f : { &d.getLeftLowPass(), &d.getRightLowPass() })
    {
        EXPECT_FLOAT_EQ (f->getCutoff(), 5000.0f);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (magnitudeAt (*f, 5000.0, 44100.0)), -3.0f, 0.1f);
    }

    for (const auto* f : { &d.getLeftHighPass(), &d.getRightHighPass() })
    {
        EXPECT_FLOAT_EQ (f->getCutoff(), 400.0f);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (magnitudeAt (*f, 400.0, 44100.0)), -3.0f, 0.1f);
    }
}

TEST (TempoDelay, LowPassAboveNyquistStaysStable)
{
    // 20 kHz at an 8 kHz rate is above Nyquist; the section is designed below it instead.
    TempoDelay d;
    d.setLowPassCutoff (20000.0f);
    // Nyquist at 8000 Hz is 4000 Hz; the cutoff is set before prepare, so prepare has to design a
    // section that still works at this rate.
    d.prepare (8000.0);
    makePlainEcho (d, 120.0, 0);
    d.setFeedback (0.7f);

    const auto& lp = d.getLeftLowPass();
    // For the denominator 1 + a1·z⁻¹ + a2·z⁻², |a2| < 1 and |a1| < 1 + a2 are the stability
    // conditions for the second-order section.
    EXPECT_LT (std::abs (lp.getA2()), 1.0f);
    EXPECT_LT (std::abs (lp.getA1()), 1.0f + lp.getA2());

    for (int block = 0; block < 100; ++block)
    {
        auto buffer = noise (2, 512, 0.9f, (uint32_t) block);
        d.process (buffer);
        ASSERT_TRUE (allFinite (buffer));
        // With feedback at its 0.7 limit, 100 blocks of noise at 0.9 must stay finite and no
        // louder than 1.9.
        ASSERT_LE (buffer.getMagnitude (0, 512), 0.9f + 1.0f);
    }
}

class TempoDelayExtremeTempo : public ::testing::TestWithParam<double> {};

TEST_P (TempoDelayExtremeTempo, DelayAndTimingStayInRange)
{
    TempoDelay d;
    d.prepare (44100.0);
    // The tempos are tiny, zero, negative, NaN, infinite or close to 300 BPM; for each, index 6's
    // delay must stay between 1 sample and the line length, with a hold of at least 0 and a
    // fade-in of at least 1 sample.
    makePlainEcho (d, GetParam(), 6);
    d.updateTiming();

    const auto samples = d.getDelaySamples();
    EXPECT_GE (samples, 1);
    EXPECT_LE (samples, d.getLineLength());
    EXPECT_GE (d.getPhraseDetector().getHoldLength(), 0);
    EXPECT_GE (d.getPhraseDetector().getFadeInLength(), 1);

    // Switching on automatic mode and processing a block checks that the phrase detector also
    // copes with these timings.
    d.setAutoMode (true);
    auto buffer = noise (2, 2048, 0.5f, 6);
    d.process (buffer);
    EXPECT_TRUE (allFinite (buffer));
}

INSTANTIATE_TEST_SUITE_P (Tempos, TempoDelayExtremeTempo, ::testing::Values (
    1.0e-9, 1.0e-4, 0.5, 299.999, 0.0, -5.0,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()));

TEST (TempoDelay, VeryLowTempoUsesTheWholeLine)
{
    TempoDelay d;
    d.prepare (44100.0);
    makePlainEcho (d, 1.0e-4, 0);
    // At 1e-4 BPM the note would last far longer than the line, so the delay is held at the whole
    // line: 132300 samples, which is 3 s at 44100 Hz.
    EXPECT_EQ (d.getDelaySamples(), d.getLineLength());
    EXPECT_EQ (d.getLineLength(), 132300);
}

TEST (TempoDelay, UnusableSampleRateLeavesTheDelayIdle)
{
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        TempoDelay d;
        // Rates of zero, negative or NaN must leave the delay with no line and make process leave
        // the buffer unchanged.
        d.prepare (rate);
        makePlainEcho (d, 120.0, 3);
        EXPECT_EQ (d.getLineLength(), 0);
        auto buffer = noise (2, 512, 0.5f, 1);
        auto copy = buffer;
        d.process (buffer);
        EXPECT_EQ (maxAbsDifference (buffer, copy, 0), 0.0f);
    }
}

TEST (DelayFilter, NonFiniteOutputRestartsFromSilence)
{
    DelayFilter f;
    f.setSampleRate (44100.0);
    f.designLowPass (1000.0f);

    // An infinite input must give 0 at once, and the next zero input must also give 0, so none of
    // the filter's history keeps the infinity.
    EXPECT_EQ (f.processSample (std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ (f.processSample (0.0f), 0.0f);   // no history of the infinity remains

    float last = 0.0f;

    // 2000 samples of constant 1.0 should settle the 1000 Hz low pass at its unity DC gain,
    // showing the filter runs normally after restarting.
    for (int i = 0; i < 2000; ++i)
        last = f.processSample (1.0f);

    EXPECT_NEAR (last, 1.0f, 1.0e-3f);
}

TEST (DelayFilter, LowPassRedesignsOnlyWhenTheCutoffMovesMoreThanOneHertz)
{
    DelayFilter f;
    f.setSampleRate (44100.0);
    f.designLowPass (1000.0f);
    const auto b0 = f.getB0();

    // A 0.9 Hz move leaves both the coefficients and the stored cutoff as they were; a 2 Hz move
    // makes setLowPass redesign the filter and store the new cutoff.
    f.setLowPass (1000.9f);
    EXPECT_EQ (f.getB0(), b0);
    EXPECT_EQ (f.getCutoff(), 1000.0f);

    f.setLowPass (1002.0f);
    EXPECT_NE (f.getB0(), b0);
    EXPECT_EQ (f.getCutoff(), 1002.0f);
}
