// Unit tests of the limiter engine: delay sizes, the pure stages, limiting and make-up values,
// block-size independence, bad input and lookahead changes while running.
#include "LimiterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace limitertest;

namespace
{
// Settings under which a signal below full scale passes unchanged apart from the delay.
void makeTransparent (LimiterEngine& engine)
{
    // Hot mode off means no saturation. Threshold and ceiling at 0 dB leave samples below full
    // scale untouched, and the automatic make-up of ceiling minus threshold comes to 0 dB.
    engine.setHotMode (false);
    engine.setThreshold (0.0f);
    engine.setCeiling (0.0f);
    engine.setAutoMakeup (true);
}

} // namespace

//==============================================================================
struct SizeCase
{
    // Expected results: `bufferSize` is the delay line's length and `lookaheadSamples` the
    // lookahead in samples; the latency is one less.
    double sampleRate;
    float lookaheadMs;
    int bufferSize;
    int lookaheadSamples;
};

class LimiterEngineSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P (LimiterEngineSizes, DelayLengthAndImpulseLatency)
{
    const auto param = GetParam();
    LimiterEngine engine;
    makeTransparent (engine);
    engine.setLookahead (param.lookaheadMs);
    engine.prepare (param.sampleRate, 512);

    ASSERT_TRUE (engine.isPrepared());
    EXPECT_EQ (engine.getDelayBufferSize(), param.bufferSize);
    // The cases give `lookaheadSamples` as the ms value at the rate, for example 44100 × 1.5 ms =
    // 66.15, which becomes 66, but never less than 64 (0.1 ms gives 64). The buffer is never below
    // 512 and grows to 10 ms of samples at high rates, such as 960 at 96 kHz.
    EXPECT_EQ (engine.getLookaheadSamples(), param.lookaheadSamples);

    // The two channels carry different values of opposite sign, so a swap, a mix or a sign change
    // between channels would show.
    Planar impulse (2, std::vector<float> (4096, 0.0f));
    impulse[0][100] = 0.5f;
    impulse[1][100] = -0.25f;
    const auto output = runEngine (engine, impulse, 512);
    // An impulse comes out `lookaheadSamples - 1` samples later, for example 65 at 44.1 kHz and
    // 1.5 ms.
    EXPECT_EQ (output, delayed (impulse, param.lookaheadSamples - 1));
}

INSTANTIATE_TEST_SUITE_P (Rates, LimiterEngineSizes, ::testing::Values (
    SizeCase { 44100.0, 1.5f, 512, 66 },
    SizeCase { 44100.0, 0.1f, 512, 64 },
    SizeCase { 44100.0, 10.0f, 512, 441 },
    SizeCase { 48000.0, 10.0f, 512, 480 },
    SizeCase { 96000.0, 10.0f, 960, 960 },
    SizeCase { 96000.0, 0.1f, 960, 64 },
    SizeCase { 192000.0, 10.0f, 1920, 1920 },
    SizeCase { 22050.0, 1.5f, 512, 64 },
    SizeCase { 8000.0, 10.0f, 512, 80 }));

//==============================================================================
struct InvalidPrepare
{
    double sampleRate;
    int blockSize;
};

class LimiterEngineInvalidPrepare : public ::testing::TestWithParam<InvalidPrepare> {};

TEST_P (LimiterEngineInvalidPrepare, LeavesEngineInertAndAudioUntouched)
{
    LimiterEngine engine;
    // The valid `prepare` comes first, so the test shows that a bad `prepare` also undoes an
    // earlier good one.
    engine.prepare (44100.0, 512);
    ASSERT_TRUE (engine.isPrepared());

    engine.prepare (GetParam().sampleRate, GetParam().blockSize);
    EXPECT_FALSE (engine.isPrepared());

    const auto input = noise (2, 256, 4.0f, 3);
    // Noise at amplitude 4 would surely be limited by a working engine, so unchanged output shows
    // that the engine is inert.
    EXPECT_EQ (runEngine (engine, input, 256), input);
}

// 1e12 Hz counts as invalid here, as do a rate of zero, a negative, a non-finite one and a block
// size of 0.
INSTANTIATE_TEST_SUITE_P (BadArguments, LimiterEngineInvalidPrepare, ::testing::Values (
    InvalidPrepare { 0.0, 512 },
    InvalidPrepare { -44100.0, 512 },
    InvalidPrepare { 44100.0, 0 },
    InvalidPrepare { std::numeric_limits<double>::quiet_NaN(), 512 },
    InvalidPrepare { std::numeric_limits<double>::infinity(), 512 },
    InvalidPrepare { 1.0e12, 512 }));

TEST (LimiterEngine, ProcessBeforePrepareAndAfterResetChangesNothing)
{
    LimiterEngine engine;
    const auto input = noise (2, 300, 3.0f, 5);
    // While unprepared, audio passes through as it is and both meters stay at their floor of -100
    // dB.
    EXPECT_EQ (runEngine (engine, input, 300), input);
    EXPECT_EQ (engine.getInputLevelDb(), -100.0f);
    EXPECT_EQ (engine.getOutputLevelDb(), -100.0f);

    engine.prepare (48000.0, 300);
    runEngine (engine, input, 300);
    const auto inputMeter = engine.getInputLevelDb();
    const auto outputMeter = engine.getOutputLevelDb();
    EXPECT_NE (inputMeter, -100.0f);

    // `reset` leaves the engine unprepared with 0 dB of gain reduction, yet the meters keep their
    // last readings; the test expects exactly that after a further unprepared run.
    engine.reset();
    EXPECT_FALSE (engine.isPrepared());
    EXPECT_EQ (engine.getGainReductionDb(), 0.0f);
    EXPECT_EQ (runEngine (engine, input, 300), input);
    EXPECT_EQ (engine.getInputLevelDb(), inputMeter);
    EXPECT_EQ (engine.getOutputLevelDb(), outputMeter);

    // Prepared again, nothing of the earlier signal comes out of the lines.
    engine.prepare (48000.0, 300);
    // Settings are applied after this `prepare`, and silence must come out as silence, so the new
    // `prepare` cleared the lines of the earlier noise.
    makeTransparent (engine);
    const auto silence = Planar (2, std::vector<float> (300, 0.0f));
    EXPECT_EQ (runEngine (engine, silence, 300), silence);
}

TEST (LimiterEngine, EmptyBlocksChangeNothing)
{
    LimiterEngine reference, engine;
    // Both engines get the same settings and input; only `engine` also gets the empty calls, so
    // any state those calls change shows as a difference between them.
    for (auto* e : { &reference, &engine })
    {
        e->setThreshold (-6.0f);
        e->prepare (44100.0, 256);
    }

    const auto input = noise (2, 1024, 2.0f, 9);
    runEngine (reference, input, 256);
    runEngine (engine, input, 256);
    const auto meters = std::make_tuple (engine.getInputLevelDb(), engine.getOutputLevelDb(), engine.getGainReductionDb());

    // One buffer has no samples and one has no channels. Neither may move the meters or change
    // later output.
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    engine.process (noSamples);
    engine.process (noChannels);
    EXPECT_EQ (meters, std::make_tuple (engine.getInputLevelDb(), engine.getOutputLevelDb(), engine.getGainReductionDb()));

    const auto more = noise (2, 1024, 2.0f, 10);
    EXPECT_EQ (runEngine (engine, more, 256), runEngine (reference, more, 256));
}

TEST (LimiterEngine, ChannelsPastTheSecondPassUntouched)
{
    LimiterEngine engine;
    engine.setThreshold (-12.0f);
    engine.setAutoMakeup (false);
    engine.prepare (44100.0, 512);

    // The third channel is louder (amplitude 5) and must come out unchanged; only the first two
    // channels are limited.
    auto input = noise (3, 2048, 1.0f, 11);
    input[2] = noise (1, 2048, 5.0f, 12)[0];
    const auto output = runEngine (engine, input, 512);

    EXPECT_EQ (output[2], input[2]);
    // From sample 1024 on, the threshold of -12 dB (about 0.251) with no make-up holds the first
    // two channels under 0.3. The first output sample is 0 because of the delay.
    EXPECT_LT (peakOf ({ output[0], output[1] }, 1024), 0.3f);
    EXPECT_EQ (output[0][0], 0.0f);
}

TEST (LimiterEngine, MonoUsesOneChannelAndMetersIt)
{
    LimiterEngine engine;
    makeTransparent (engine);
    engine.prepare (44100.0, 1024);

    // At 44.1 kHz and 1.5 ms the latency is 65 samples. A 0.5 peak reads about -6.02 dB on both
    // meters.
    const auto input = sine (1, 1024, 44100.0, 441.0, 0.5f);
    const auto output = runEngine (engine, input, 1024);

    EXPECT_EQ (output, delayed (input, 65));
    EXPECT_NEAR (engine.getInputLevelDb(), toDb (0.5f), 0.01f);
    EXPECT_NEAR (engine.getOutputLevelDb(), toDb (0.5f), 0.01f);
    EXPECT_EQ (engine.getGainReductionDb(), 0.0f);
}

//==============================================================================
TEST (LimiterEngineStages, SaturationValues)
{
    // Fixed readings of the curve: full scale at amount 0.25 maps to 0.9034, symmetric for
    // negative input, and to 0.7650 at amount 1.
    EXPECT_NEAR (LimiterEngine::saturate (1.0f, 0.25f), 0.9034f, 0.0005f);
    EXPECT_NEAR (LimiterEngine::saturate (-1.0f, 0.25f), -0.9034f, 0.0005f);
    EXPECT_NEAR (LimiterEngine::saturate (1.0f, 1.0f), 0.7650f, 0.0005f);
    // The expected value restates the curve for a small input at amount 0.25, so any change to its
    // formula fails to within 1e-6.
    EXPECT_NEAR (LimiterEngine::saturate (0.1f, 0.25f), 0.1f * 0.875f / 1.075f + 0.125f * std::tanh (std::tanh (0.175f) + 0.1f * 0.25f * 0.175f * 0.175f) / 1.075f, 1.0e-6f);
    // A subnormal input comes out as exactly 0.
    EXPECT_EQ (LimiterEngine::saturate (1.0e-40f, 0.25f), 0.0f);

    // Amount 0 is the identity, and amounts outside 0..1 act as their clamp.
    for (auto x : { -3.0f, -0.5f, 0.0f, 0.25f, 1.0f, 7.0f })
    {
        EXPECT_EQ (LimiterEngine::saturate (x, 0.0f), x);
        EXPECT_EQ (LimiterEngine::saturate (x, 2.0f), LimiterEngine::saturate (x, 1.0f));
        EXPECT_EQ (LimiterEngine::saturate (x, -1.0f), x);
    }
}

struct TargetGainCase
{
    // The cases give 1 (no reduction) for a zero or tiny envelope, for a non-finite envelope or
    // threshold, for a zero threshold and for an envelope at or below the threshold. Otherwise the
    // gain is threshold / envelope, for example 0.316 / 2 = 0.158, but never below 0.001: 0.5 /
    // 1e6 still gives 0.001.
    float envelope, threshold, expected;
};

class LimiterEngineTargetGain : public ::testing::TestWithParam<TargetGainCase> {};

TEST_P (LimiterEngineTargetGain, Value)
{
    EXPECT_FLOAT_EQ (LimiterEngine::computeTargetGain (GetParam().envelope, GetParam().threshold), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, LimiterEngineTargetGain, ::testing::Values (
    TargetGainCase { 0.0f, 0.5f, 1.0f },
    TargetGainCase { 1.0e-11f, 1.0e-12f, 1.0f },
    TargetGainCase { std::numeric_limits<float>::quiet_NaN(), 0.5f, 1.0f },
    TargetGainCase { std::numeric_limits<float>::infinity(), 0.5f, 1.0f },
    TargetGainCase { 1.0f, 0.0f, 1.0f },
    TargetGainCase { 1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f },
    TargetGainCase { 0.5f, 1.0f, 1.0f },
    TargetGainCase { 1.0f, 1.0f, 1.0f },
    TargetGainCase { 1.0f, 0.5f, 0.5f },
    TargetGainCase { 2.0f, 0.316f, 0.158f },
    TargetGainCase { 1.0e6f, 0.5f, 0.001f }));

TEST (LimiterEngineStages, ClipToCeiling)
{
    // A symmetric clamp to ±ceiling that also brings infinity to the ceiling. A ceiling of zero or
    // below is raised to 1e-10, and the sign of the sample is kept.
    EXPECT_EQ (LimiterEngine::clipToCeiling (2.0f, 0.5f), 0.5f);
    EXPECT_EQ (LimiterEngine::clipToCeiling (-2.0f, 0.5f), -0.5f);
    EXPECT_EQ (LimiterEngine::clipToCeiling (0.3f, 0.5f), 0.3f);
    EXPECT_EQ (LimiterEngine::clipToCeiling (1.0f, 0.0f), 1.0e-10f);
    EXPECT_EQ (LimiterEngine::clipToCeiling (-1.0f, -1.0f), -1.0e-10f);
    EXPECT_EQ (LimiterEngine::clipToCeiling (std::numeric_limits<float>::infinity(), 0.5f), 0.5f);
}

TEST (LimiterEngineStages, CeilingToLinearNeverRoundsAboveTheExactValue)
{
    // Over -30..0 dB in 0.1 dB steps, the float result may never exceed the exact value in double
    // and must lie within 1 ppm of it, so a sample clipped to it passes a check made in double
    // such as the ceiling test's.
    for (int tenths = -300; tenths <= 0; ++tenths)
    {
        const auto dB = (float) tenths / 10.0f;
        const auto linear = LimiterEngine::ceilingToLinear (dB);
        const auto exact = std::pow (10.0, (double) dB / 20.0);
        EXPECT_LE ((double) linear, exact) << dB;
        EXPECT_NEAR ((double) linear, exact, exact * 1.0e-6) << dB;
    }
}

//==============================================================================
struct SetterCase
{
    const char* name;
    // Member pointers let one test body cover all five setter and getter pairs.
    void (LimiterEngine::*set) (float) noexcept;
    float (LimiterEngine::*get)() const noexcept;
    float low, high;
};

class LimiterEngineSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P (LimiterEngineSetters, ClampAndIgnoreNonFinite)
{
    const auto param = GetParam();
    LimiterEngine engine;

    (engine.*param.set) (param.high + 100.0f);
    EXPECT_EQ ((engine.*param.get)(), param.high);
    (engine.*param.set) (param.low - 100.0f);
    EXPECT_EQ ((engine.*param.get)(), param.low);

    const auto middle = (param.low + param.high) / 2.0f;
    (engine.*param.set) (middle);
    EXPECT_EQ ((engine.*param.get)(), middle);

    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        (engine.*param.set) (bad);
        EXPECT_EQ ((engine.*param.get)(), middle);
    }
}

INSTANTIATE_TEST_SUITE_P (All, LimiterEngineSetters, ::testing::Values (
    SetterCase { "threshold", &LimiterEngine::setThreshold, &LimiterEngine::getThresholdDb, -30.0f, 0.0f },
    SetterCase { "ceiling", &LimiterEngine::setCeiling, &LimiterEngine::getCeilingDb, -30.0f, 0.0f },
    SetterCase { "release", &LimiterEngine::setRelease, &LimiterEngine::getReleaseMs, 1.0f, 1000.0f },
    SetterCase { "lookahead", &LimiterEngine::setLookahead, &LimiterEngine::getLookaheadMs, 0.1f, 10.0f },
    SetterCase { "saturation", &LimiterEngine::setSaturation, &LimiterEngine::getSaturation, 0.0f, 1.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (LimiterEngine, DefaultsMatchTheParameterDefaults)
{
    LimiterEngine engine;
    // These defaults are also what an engine set up by nothing else runs with in the tests that
    // follow.
    EXPECT_EQ (engine.getThresholdDb(), 0.0f);
    EXPECT_EQ (engine.getCeilingDb(), -0.1f);
    EXPECT_EQ (engine.getReleaseMs(), 20.0f);
    EXPECT_EQ (engine.getLookaheadMs(), 1.5f);
    EXPECT_EQ (engine.getSaturation(), 0.25f);
    EXPECT_TRUE (engine.isHotMode());
    EXPECT_TRUE (engine.isAutoMakeup());
    EXPECT_FALSE (engine.isPrepared());
}

//==============================================================================
TEST (LimiterEngineLimiting, FullScaleSineWithoutMakeupHotModeOffIsClippedNotAttenuated)
{
    LimiterEngine engine;
    engine.setHotMode (false);
    engine.prepare (44100.0, 512);

    // One second of a 1 kHz full-scale sine. With the default threshold of 0 dB there is no gain
    // reduction, so each sample must equal the delayed input hard-clipped to the ceiling, with no
    // gain change at all.
    const auto input = sine (2, 44100, 44100.0, 1000.0, 1.0f);
    const auto output = runEngine (engine, input, 512);
    const auto ceiling = LimiterEngine::ceilingToLinear (-0.1f);

    EXPECT_EQ (engine.getGainReductionDb(), 0.0f);
    EXPECT_EQ (peakOf (output), ceiling);
    // -0.1 dB is about 0.9886 of full scale.
    EXPECT_NEAR (ceiling, 0.9886f, 0.0001f);

    const auto expected = delayed (input, 65);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < output[c].size(); ++i)
            ASSERT_EQ (output[c][i], juce::jlimit (-ceiling, ceiling, expected[c][i])) << i;
}

TEST (LimiterEngineLimiting, FullScaleSineWithHotModeIsSaturatedBelowTheCeiling)
{
    LimiterEngine engine;
    engine.prepare (44100.0, 512);

    // With hot mode and saturation at 0.25 (both defaults), the full-scale peak comes out near the
    // curve's 0.9034, under the ceiling, with no gain reduction.
    const auto output = runEngine (engine, sine (2, 44100, 44100.0, 1000.0, 1.0f), 512);

    EXPECT_EQ (engine.getGainReductionDb(), 0.0f);
    EXPECT_NEAR (peakOf (output), 0.903f, 0.002f);
    EXPECT_LT (peakOf (output), LimiterEngine::ceilingToLinear (-0.1f));
}

TEST (LimiterEngineLimiting, SaturationZeroEqualsHotModeOff)
{
    LimiterEngine off, zero;
    off.setHotMode (false);
    zero.setSaturation (0.0f);
    for (auto* e : { &off, &zero })
    {
        e->setThreshold (-8.0f);
        e->prepare (48000.0, 512);
    }

    // Saturation 0 with hot mode on must give output bit for bit the same as hot mode off.
    const auto input = noise (2, 20000, 3.0f, 21);
    EXPECT_EQ (runEngine (off, input, 512), runEngine (zero, input, 512));
}

TEST (LimiterEngineLimiting, AutomaticMakeupLiftsQuietSignalsByCeilingMinusThreshold)
{
    LimiterEngine engine;
    engine.setHotMode (false);
    engine.setThreshold (-10.0f);
    engine.prepare (44100.0, 512);

    // With threshold -10 dB and ceiling -0.1 dB the make-up is 9.9 dB, and 10^(9.9/20) ≈ 3.126.
    // Without make-up the peak past the first 1000 samples stays at the input's 0.1.
    const auto output = runEngine (engine, sine (2, 44100, 44100.0, 500.0, 0.1f), 512);
    EXPECT_NEAR (peakOf (output) / 0.1f, 3.126f, 0.002f);

    engine.setAutoMakeup (false);
    const auto plain = runEngine (engine, sine (2, 44100, 44100.0, 500.0, 0.1f), 512);
    EXPECT_NEAR (peakOf (plain, 1000), 0.1f, 0.0002f);
}

TEST (LimiterEngineLimiting, LoudSignalWithMakeupSettlesAtTheCeiling)
{
    LimiterEngine engine;
    engine.setHotMode (false);
    engine.setThreshold (-10.0f);
    engine.prepare (44100.0, 512);

    // Two seconds of full-scale tone, measured over the second half: with make-up the peak settles
    // at the ceiling of -0.1 dB, and the reduction is near the 10 dB by which the tone's peak
    // exceeds the threshold.
    const auto output = runEngine (engine, sine (2, 88200, 44100.0, 200.0, 1.0f), 512);
    EXPECT_NEAR (toDb (peakOf (output, 44100)), -0.1f, 0.05f);
    EXPECT_NEAR (engine.getGainReductionDb(), -10.0f, 1.0f);
}

struct HoldCase
{
    double frequency;
    float releaseMs;
    float minOverDb, maxOverDb;
};

class LimiterEngineHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P (LimiterEngineHold, SteadyToneSettlesAtTheThreshold)
{
    LimiterEngine engine;
    engine.setHotMode (false);
    engine.setAutoMakeup (false);
    engine.setThreshold (-10.0f);
    engine.setRelease (GetParam().releaseMs);
    engine.prepare (44100.0, 512);

    const auto output = runEngine (engine, sine (2, 88200, 44100.0, GetParam().frequency, 1.0f), 512);
    // `over` is how far the settled peak lies above the -10 dB threshold, measured over the second
    // of the two seconds.
    const auto over = toDb (peakOf (output, 44100)) + 10.0f;
    EXPECT_GE (over, GetParam().minOverDb);
    EXPECT_LE (over, GetParam().maxOverDb);
}

INSTANTIATE_TEST_SUITE_P (Tones, LimiterEngineHold, ::testing::Values (
    HoldCase { 50.0, 20.0f, -0.05f, 0.05f },
    HoldCase { 100.0, 20.0f, -0.05f, 0.05f },
    HoldCase { 1000.0, 20.0f, -0.05f, 0.05f },
    HoldCase { 5000.0, 20.0f, -0.05f, 0.05f },
    // A 1 ms release recovers while the delayed peak is still in the line.
    HoldCase { 100.0, 1.0f, 3.0f, 7.0f }));

TEST (LimiterEngineLimiting, GainRecoversInSilenceAfterALoudPassage)
{
    LimiterEngine engine;
    engine.setThreshold (-12.0f);
    engine.prepare (44100.0, 512);

    // Half a second of loud noise drives the reduction past 6 dB; one second of silence afterwards
    // must bring it back to within 0.001 dB of none.
    runEngine (engine, noise (2, 22050, 1.0f, 31), 512);
    EXPECT_LT (engine.getGainReductionDb(), -6.0f);

    // The float one-pole stalls a few ulps below unity, a ten-thousandth of a dB away.
    runEngine (engine, Planar (2, std::vector<float> (44100, 0.0f)), 512);
    EXPECT_NEAR (engine.getGainReductionDb(), 0.0f, 0.001f);
}

TEST (LimiterEngineLimiting, SignalBelowTheThresholdIsOnlyDelayed)
{
    LimiterEngine engine;
    makeTransparent (engine);
    // Threshold and ceiling at -3 dB (about 0.708) stay above noise of amplitude 0.7. At 96 kHz,
    // 1.5 ms is 144 samples, so the output is the input 143 samples later, taken in blocks of 777.
    engine.setThreshold (-3.0f);
    engine.setCeiling (-3.0f);
    engine.prepare (96000.0, 777);

    const auto input = noise (2, 30000, 0.7f, 41);
    EXPECT_EQ (runEngine (engine, input, 777), delayed (input, 143));
    EXPECT_EQ (engine.getGainReductionDb(), 0.0f);
}

TEST (LimiterEngineLimiting, OutputDoesNotDependOnBlockSizes)
{
    const auto input = noise (2, 20000, 4.0f, 51);
    Planar reference;

    // The first size, the whole signal as one block, gives the reference. Each engine is prepared
    // with the size it is then fed in, and every other size must match the reference exactly.
    for (auto blockSize : { 20000, 1, 7, 64, 441, 512, 4096 })
    {
        LimiterEngine engine;
        engine.setThreshold (-9.0f);
        engine.setRelease (35.0f);
        engine.prepare (44100.0, blockSize);
        const auto output = runEngine (engine, input, blockSize);

        if (reference.empty())
            reference = output;
        else
            EXPECT_EQ (output, reference) << "block size " << blockSize;
    }
}

TEST (LimiterEngineLimiting, InputMeterReadsBeforeSaturationOutputMeterAfterTheClip)
{
    LimiterEngine engine;
    engine.setThreshold (-6.0f);
    engine.prepare (44100.0, 4096);

    auto input = noise (2, 4096, 0.5f, 61);
    // A single sample of 3.0 (about 9.54 dB) must show on the input meter as it is, while the
    // output meter stays at or below the -0.1 dB ceiling.
    input[1][2000] = 3.0f;
    runEngine (engine, input, 4096);

    EXPECT_NEAR (engine.getInputLevelDb(), toDb (3.0f), 0.001f);
    EXPECT_LE (engine.getOutputLevelDb(), -0.1f + 0.001f);
}

//==============================================================================
class LimiterEngineNonFinite : public ::testing::TestWithParam<float> {};

TEST_P (LimiterEngineNonFinite, SampleActsAsSilenceAndLimitingGoesOn)
{
    LimiterEngine engine, reference;
    for (auto* e : { &engine, &reference })
    {
        e->setThreshold (-12.0f);
        e->prepare (48000.0, 512);
    }

    auto clean = noise (2, 48000, 2.0f, 71);
    auto dirty = clean;
    // Non-finite samples at the same positions are set to 0 in the reference input. The outputs
    // must be identical, limiting must stay active, and the input meter must stay finite.
    for (auto position : { 100, 5000, 20011 })
    {
        dirty[0][(size_t) position] = GetParam();
        clean[0][(size_t) position] = 0.0f;
    }
    dirty[1][30000] = GetParam();
    clean[1][30000] = 0.0f;

    const auto output = runEngine (engine, dirty, 512);
    EXPECT_EQ (output, runEngine (reference, clean, 512));
    EXPECT_LT (engine.getGainReductionDb(), -6.0f);
    EXPECT_TRUE (std::isfinite (engine.getInputLevelDb()));
    EXPECT_LE (peakOf (output), LimiterEngine::ceilingToLinear (-0.1f));
}

INSTANTIATE_TEST_SUITE_P (Values, LimiterEngineNonFinite, ::testing::Values (
    std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity()));

TEST (LimiterEngine, HugeFiniteInputStaysBelowTheCeiling)
{
    LimiterEngine engine;
    engine.setThreshold (-30.0f);
    engine.setCeiling (0.0f);
    engine.prepare (44100.0, 64);

    auto input = noise (2, 4096, 1.0f, 81);
    // Every 97th sample, alternating between the channels, is set to ±float max. The 0 dB ceiling
    // means the output must not exceed 1.0.
    for (size_t i = 0; i < 4096; i += 97)
        input[i % 2][i] = (i % 3 == 0 ? -1.0f : 1.0f) * std::numeric_limits<float>::max();

    const auto output = runEngine (engine, input, 64);
    EXPECT_LE (peakOf (output), 1.0f);
    for (const auto& channel : output)
        for (auto x : channel)
            ASSERT_TRUE (std::isfinite (x));
}

//==============================================================================
TEST (LimiterEngineLookahead, LongerLookaheadWhileRunningInsertsSilenceThenContinues)
{
    LimiterEngine engine;
    makeTransparent (engine);
    engine.prepare (44100.0, 512);

    const auto input = noise (2, 8192, 0.5f, 91);
    // The noise is split into two halves of 4096 samples each.
    const auto first = Planar { { input[0].begin(), input[0].begin() + 4096 }, { input[1].begin(), input[1].begin() + 4096 } };
    const auto second = Planar { { input[0].begin() + 4096, input[0].end() }, { input[1].begin() + 4096, input[1].end() } };

    // At 1.5 ms (66 samples) the first half comes out 65 samples late.
    EXPECT_EQ (runEngine (engine, first, 512), delayed (first, 65));

    engine.setLookahead (10.0f);
    const auto output = runEngine (engine, second, 512);
    EXPECT_EQ (engine.getLookaheadSamples(), 441);

    // The 65 samples in flight come out after 440 - 65 samples of silence.
    for (size_t c = 0; c < 2; ++c)
        for (int j = 0; j < 4096; ++j)
        {
            // The new latency is 440, so the 65 samples still in the line come out after 375
            // zeros. For example j = 375 gives input index 4096 + 375 - 440 = 4031, the first
            // sample left in the line.
            const auto expected = j < 440 - 65 ? 0.0f : input[c][(size_t) (4096 + j - 440)];
            ASSERT_EQ (output[c][(size_t) j], expected) << "channel " << c << " sample " << j;
        }
}

TEST (LimiterEngineLookahead, ShorterLookaheadWhileRunningKeepsTheNewestSamplesInOrder)
{
    LimiterEngine engine;
    makeTransparent (engine);
    engine.setLookahead (10.0f);
    engine.prepare (44100.0, 512);

    const auto input = noise (2, 8192, 0.5f, 92);
    const auto first = Planar { { input[0].begin(), input[0].begin() + 4000 }, { input[1].begin(), input[1].begin() + 4000 } };
    const auto second = Planar { { input[0].begin() + 4000, input[0].end() }, { input[1].begin() + 4000, input[1].end() } };

    // The odd block size of 333 lets the change fall in the middle of the line's wrap-around.
    runEngine (engine, first, 333);
    engine.setLookahead (1.5f);
    const auto output = runEngine (engine, second, 333);
    EXPECT_EQ (engine.getLookaheadSamples(), 66);

    // Once the lookahead drops from 441 to 66 samples, the output goes straight on at a latency of
    // 65 and drops the older samples: j = 0 gives input sample 3935, and 4192 samples of the
    // second part follow in order.
    for (size_t c = 0; c < 2; ++c)
        for (int j = 0; j < 4192; ++j)
            ASSERT_EQ (output[c][(size_t) j], input[c][(size_t) (4000 + j - 65)]) << "channel " << c << " sample " << j;
}

TEST (LimiterEngineLookahead, ChangesNeverReplayOldSamples)
{
    LimiterEngine engine;
    engine.setThreshold (-6.0f);
    engine.setLookahead (10.0f);
    engine.prepare (48000.0, 480);

    // At 48 kHz and 10 ms the line holds 480 samples of loud noise.
    runEngine (engine, noise (2, 48000, 1.0f, 93), 480);

    // Short lookahead through a long silence: only the first 63 samples still carry sound.
    engine.setLookahead (0.1f);
    // 0.1 ms at 48 kHz gives the 64-sample minimum, with a latency of 63, so every output sample
    // from index 63 on must be silent.
    const auto quiet = runEngine (engine, Planar (2, std::vector<float> (48000, 0.0f)), 480);
    EXPECT_EQ (peakOf (quiet, 63), 0.0f);

    // Back to the long lookahead: the far end of the line still holds the loud passage from
    // before, and none of it may come out.
    engine.setLookahead (10.0f);
    const auto after = runEngine (engine, Planar (2, std::vector<float> (48000, 0.0f)), 480);
    // Lengthening the lookahead again must not bring back the loud samples left at the far end of
    // the line, so the whole second silence must come out silent.
    EXPECT_EQ (peakOf (after), 0.0f);
}
