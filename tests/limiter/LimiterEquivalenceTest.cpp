// The engine against a plain sample-by-sample rendering of the same signal path with the maths
// library's tanh: block-wise passes and the rational tanh must leave the sound as it was.
#include "LimiterTestSupport.h"

#include "limiter/BypassDelay.h"
#include "limiter/SaturationCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace limitertest;

namespace
{
// The straightforward form of the engine's path for fixed settings: per sample, saturation with
// std::tanh, peak envelope, smoothed gain, lookahead line, make-up and clip.
class ReferenceLimiter
{
public:
    ReferenceLimiter (double rate, float thresholdDb, float ceilingDb, float releaseMs, float lookaheadMs,
                      float amount, bool hot, bool autoMakeup)
        : h (amount), saturating (hot && amount > 0.0f)
    {
        // The line length is derived the way the engine derives it, from the lookahead time, the
        // rate and the engine's buffer size for that rate, so both paths delay by the same amount.
        length = LimiterEngine::lookaheadSamplesFor (lookaheadMs, rate, LimiterEngine::delayBufferSizeFor (rate));
        for (auto& line : lines)
            line.assign ((size_t) length, 0.0f);
        const auto fs = (float) rate;
        // Attack time constant is 0.05 ms of samples, so at 48 kHz the exponent is -1/2.4 and the
        // coefficient is about 0.66; release and decay use the release time, with decay at half of
        // it but never under 1 ms.
        attack = std::exp (-1.0f / (fs * 0.00005f));
        release = std::exp (-1.0f / (releaseMs * 0.001f * fs));
        decay = std::exp (-1.0f / (std::max (1.0f, releaseMs * 0.5f) * 0.001f * fs));
        threshold = std::pow (10.0f, thresholdDb * 0.05f);
        ceiling = LimiterEngine::ceilingToLinear (ceilingDb);
        // Make-up only lifts the output when the ceiling sits above the threshold: threshold -18
        // dB and ceiling -1 dB give 10^(17/20), about 7.08; otherwise it is unity.
        makeup = autoMakeup && ceilingDb > thresholdDb ? std::pow (10.0f, (ceilingDb - thresholdDb) * 0.05f) : 1.0f;
    }

    Planar run (const Planar& input)
    {
        // Output has the input's shape; the fixed two-slot current array below means the input
        // must have one or two channels.
        Planar output (input.size(), std::vector<float> (input[0].size()));
        for (size_t i = 0; i < input[0].size(); ++i)
        {
            float current[2] = {};
            float peak = 0.0f;
            for (size_t c = 0; c < input.size(); ++c)
            {
                // Non-finite samples become zero before saturation, so a NaN or infinity never
                // reaches the envelope, the gain or the delay line.
                auto x = std::isfinite (input[c][i]) ? input[c][i] : 0.0f;
                if (saturating)
                    x = saturate (x);
                current[c] = x;
                peak = std::max (peak, std::abs (x));
            }

            // The envelope jumps up to a new peak at once and otherwise decays, flushed so it
            // settles to exact zero through the silent stretch instead of lingering as denormals.
            envelope = peak > envelope ? peak : flush (envelope * decay);
            const auto target = LimiterEngine::computeTargetGain (envelope, threshold);
            // A gain above its target falls with the fast attack coefficient and a gain below it
            // rises with the release one; the clamp keeps it between 0.001 (-60 dB) and unity.
            gain = std::clamp (flush (target + (gain - target) * (gain > target ? attack : release)), 0.001f, 1.0f);

            // The slot after write holds the oldest sample: with length 4 and write at 0, slot 1
            // was last filled three samples ago, so for lengths of two or more each sample leaves
            // length - 1 samples after it entered.
            auto read = write + 1;
            if (read >= length)
                read = 0;
            for (size_t c = 0; c < input.size(); ++c)
            {
                // The delayed sample is read before the current one overwrites a slot, which keeps
                // the order right when length is 1 and read equals write.
                const auto delayedSample = lines[c][(size_t) read];
                lines[c][(size_t) write] = current[c];
                // The gain was computed from the undelayed samples, so the reduction is already in
                // place when the peak that caused it leaves the line.
                output[c][i] = flush (LimiterEngine::clipToCeiling (delayedSample * (gain * makeup), ceiling));
            }
            write = read;
        }
        return output;
    }

private:
    // Any magnitude below the smallest normal float becomes zero, the same flush the engine
    // applies.
    static float flush (float x) { return std::abs (x) < std::numeric_limits<float>::min() ? 0.0f : x; }

    float saturate (float x) const
    {
        // Drive grows from 1x at amount 0 to 4x at amount 1, clipped to ±10 so the quadratic term
        // below stays bounded.
        const auto k = std::clamp ((3.0f * h + 1.0f) * x, -10.0f, 10.0f);
        const auto sign = k > 0.0f ? 1.0f : -1.0f;
        // The quadratic term takes the sign of k, so the curve stays odd; at k = 0 the term is
        // zero whichever sign is picked.
        const auto s = std::clamp (std::tanh (k) + 0.1f * h * k * k * sign, -10.0f, 10.0f);
        // The dry part and tanh(s) are blended by the amount and divided by 1 + 0.3h; at h = 1
        // this is (0.5x + 0.5 tanh(s)) / 1.3, the form checked against the engine's rational tanh.
        return flush (((1.0f - 0.5f * h) * x + 0.5f * h * std::tanh (s)) / (1.0f + 0.3f * h));
    }

    std::vector<float> lines[2];
    int length = 0, write = 0;
    float h, attack = 0, release = 0, decay = 0, threshold = 1, ceiling = 1, makeup = 1;
    float envelope = 0.0f, gain = 1.0f;
    bool saturating;
};

// Error energy over signal energy, in dB; exact equality gives -400.
double errorDb (const Planar& actual, const Planar& expected)
{
    double error = 0.0, signal = 0.0;
    for (size_t c = 0; c < expected.size(); ++c)
        for (size_t i = 0; i < expected[c].size(); ++i)
        {
            const auto d = (double) actual[c][i] - (double) expected[c][i];
            error += d * d;
            signal += (double) expected[c][i] * (double) expected[c][i];
        }
    // The signal energy is floored at 1e-30, so an all-silent expected output gives a huge finite
    // figure rather than a division by zero.
    return error == 0.0 ? -400.0 : 10.0 * std::log10 (error / std::max (signal, 1.0e-30));
}

struct Case
{
    const char* name;
    double rate;
    float thresholdDb, ceilingDb, releaseMs, lookaheadMs, saturation;
    bool hot, autoMakeup;
    int blockSize;
    float amplitude;
};
} // namespace

TEST (LimiterEquivalence, BlockwiseEngineSoundsLikeThePerSamplePath)
{
    // Block sizes of 1, 33, 777 and 4096 make blocks shorter than, longer than and not dividing
    // the 48000 samples, against the per-sample reference.
    const Case cases[] = {
        { "defaults, hot",           48000.0,   0.0f, -0.1f,  20.0f, 1.5f, 0.25f, true,  true,  512,  2.0f },
        { "defaults, cold",          48000.0,   0.0f, -0.1f,  20.0f, 1.5f, 0.25f, false, true,  512,  2.0f },
        { "deep, full saturation",   44100.0, -18.0f, -1.0f, 300.0f, 6.0f, 1.0f,  true,  true,  33,   4.0f },
        { "quiet, no make-up",       96000.0,  -6.0f, -3.0f,   5.0f, 0.3f, 0.6f,  true,  false, 4096, 0.05f },
        { "single samples",          48000.0, -12.0f, -0.1f,  50.0f, 2.0f, 0.4f,  true,  true,  1,    1.5f },
        { "odd blocks past a chunk", 48000.0, -10.0f,  0.0f,  20.0f, 1.0f, 0.8f,  true,  true,  777,  3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto input = noise (2, 48000, c.amplitude, 91);
        // Non-finite samples and a silent stretch are part of what the path must handle alike.
        input[0][1000] = std::numeric_limits<float>::quiet_NaN();
        input[1][2000] = std::numeric_limits<float>::infinity();
        std::fill (input[0].begin() + 20000, input[0].begin() + 26000, 0.0f);
        std::fill (input[1].begin() + 20000, input[1].begin() + 26000, 0.0f);

        LimiterEngine engine;
        engine.setThreshold (c.thresholdDb);
        engine.setCeiling (c.ceilingDb);
        engine.setRelease (c.releaseMs);
        engine.setLookahead (c.lookaheadMs);
        engine.setSaturation (c.saturation);
        engine.setHotMode (c.hot);
        engine.setAutoMakeup (c.autoMakeup);
        // The settings are applied before prepare, so prepare sees the full configuration just as
        // the reference constructor does.
        engine.prepare (c.rate, c.blockSize);

        ReferenceLimiter reference (c.rate, c.thresholdDb, c.ceilingDb, c.releaseMs, c.lookaheadMs, c.saturation, c.hot, c.autoMakeup);
        const auto expected = reference.run (input);
        const auto actual = runEngine (engine, input, c.blockSize);

        // Hot cases saturate through the engine's rational tanh against std::tanh and may only
        // differ below -100 dB; cold cases skip saturation and must match bit for bit, so the
        // engine's block-wise float arithmetic has to follow the reference's order.
        if (c.hot)
            EXPECT_LT (errorDb (actual, expected), -100.0);
        else
            EXPECT_EQ (actual, expected);
    }
}

TEST (LimiterEquivalence, RationalTanhStaysWithinItsBoundOfTheLibrary)
{
    // saturate(x, 1) = 0.5 x / 1.3 + 0.5 tanh(s) / 1.3 with s from tanh(4x): two tanh per sample.
    double worst = 0.0;
    // 240001 points cover both knees and the flat tails well beyond the ±10 inner clip.
    for (double x = -12.0; x <= 12.0; x += 1.0e-4)
    {
        const auto xf = (float) x;
        // The reference is worked in double from the rounded float input, so only the engine's own
        // error is measured.
        const auto k = std::clamp (4.0 * xf, -10.0, 10.0);
        const auto s = std::clamp (std::tanh (k) + 0.1 * k * k * (k > 0.0 ? 1.0 : -1.0), -10.0, 10.0);
        const auto exact = (0.5 * xf + 0.5 * std::tanh (s)) / 1.3;
        // Error is relative, with the denominator floored at 1e-3, so around zero crossings it
        // becomes absolute and tiny outputs cannot blow the ratio up.
        worst = std::max (worst, std::abs ((double) LimiterEngine::saturate (xf, 1.0f) - exact) / std::max (std::abs (exact), 1.0e-3));
    }
    EXPECT_LT (worst, 2.0e-6); // -114 dB
}

TEST (LimiterEquivalence, BypassLineGivesTheSameDelayedDryWhateverTheBlockSizes)
{
    // Blocks shorter and longer than the line, with non-finite samples, fed while processing and
    // read while bypassed: the dry path is the input exactly delayed, non-finite as silence.
    for (const int blockSize : { 1, 100, 511, 512, 3000 })
    {
        SCOPED_TRACE (blockSize);
        BypassDelay line;
        // The line is prepared for 512 samples, so the 3000-sample blocks are longer than it while
        // 1, 100 and 511 are shorter.
        line.prepare (512);
        auto input = noise (2, 20000, 0.9f, 5);
        input[0][7000] = std::numeric_limits<float>::quiet_NaN();
        input[1][7001] = -std::numeric_limits<float>::infinity();

        Planar output = input;
        // Even blocks only feed the line, as while the engine processes; odd blocks run it, as
        // while bypassed, and only those are checked below.
        for (int start = 0, block = 0; start < 20000; start += blockSize, ++block)
        {
            const auto count = std::min (blockSize, 20000 - start);
            float* channels[2] = { output[0].data() + start, output[1].data() + start };
            if (block % 2 == 0)
                line.push (channels, 2, count);
            else
                line.process (channels, 2, count, 71);
        }

        for (int start = 0, block = 0; start < 20000; start += blockSize, ++block)
            if (block % 2 == 1)
                for (int i = start; i < std::min (start + blockSize, 20000); ++i)
                    for (int c = 0; c < 2; ++c)
                    {
                        // The first 71 samples have nothing delayed to show and must be silence; a
                        // non-finite input comes out as zero 71 samples later.
                        const auto source = i >= 71 ? input[(size_t) c][(size_t) (i - 71)] : 0.0f;
                        ASSERT_EQ (output[(size_t) c][(size_t) i], std::isfinite (source) ? source : 0.0f) << i;
                    }
    }
}

TEST (LimiterEquivalence, SaturationTableFollowsTheFormulaForEveryAmount)
{
    // Dense magnitudes across the cubic pieces, the knee where the formula's inner clip starts
    // and the straight tail up to the largest float; both signs; packed and single-sample paths.
    std::vector<float> inputs;
    // 40001 magnitudes from 0 to 12 in steps of 3e-4 cover the table pieces, and the list below
    // adds a denormal, tiny values and values out to the largest float.
    for (double x = 0.0; x <= 12.0; x += 3.0e-4)
        inputs.push_back ((float) x);
    for (const auto x : { 1.0e-40f, 1.0e-30f, 1.0e-6f, 50.0f, 1.0e6f, 1.0e30f, std::numeric_limits<float>::max() })
        inputs.push_back (x);
    const auto count = inputs.size();
    // Each magnitude is mirrored, doubling the input list, so both signs go through the same
    // checks.
    for (size_t i = 0; i < count; ++i)
        inputs.push_back (-inputs[i]);

    for (const auto amount : { 0.01f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f })
    {
        SCOPED_TRACE (amount);
        SaturationCurve curve;
        curve.build (amount);
        auto packed = inputs;
        curve.process (packed.data(), (int) packed.size());

        double worst = 0.0;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto x = inputs[i];
            const auto exact = (double) LimiterEngine::saturate (x, amount);
            // The packed block path and the single-sample path must give identical floats, not
            // just close ones.
            ASSERT_EQ (packed[i], curve.apply (x)) << x;
            ASSERT_TRUE (std::isfinite (packed[i])) << x;
            // The sign has to match the formula's sign, including for the tiniest inputs, where
            // the relative check alone would not catch a flip.
            ASSERT_EQ (packed[i] < 0.0f, exact < 0.0) << x;
            worst = std::max (worst, std::abs ((double) packed[i] - exact) / std::max (std::abs (exact), 1.0e-3));
        }
        EXPECT_LT (worst, 1.0e-6); // -120 dB
    }
}

TEST (LimiterEquivalence, EnvelopeFlushPointSplitsExactlyWhereTheDecayedValueTurnsDenormal)
{
    // The envelope is compared with this point instead of its decayed value being tested: both
    // must flush the same envelopes, down to the last float on either side.
    for (const auto factor : { 0.001f, 0.25f, 0.5f, 0.9f, 0.99f, 0.997919f, 0.9999f, 0.99999994f, 1.0f })
    {
        SCOPED_TRACE (factor);
        // The point is meant to split envelopes exactly: x >= point must hold just when x * factor
        // is still a normal float.
        const auto point = LimiterEngine::smallestNormalBefore (factor);
        ASSERT_TRUE (std::isfinite (point));

        // Starting three floats below the point and stepping up seven times checks the floats on
        // both sides of the split.
        auto x = point;
        for (int step = 0; step < 3; ++step)
            x = std::nextafter (x, 0.0f);
        for (int step = 0; step < 7; ++step, x = std::nextafter (x, 1.0f))
            EXPECT_EQ (x >= point, x * factor >= std::numeric_limits<float>::min()) << x;
    }

    // A zero factor decays every envelope to zero, so no finite point can split them and infinity
    // is returned.
    EXPECT_EQ (LimiterEngine::smallestNormalBefore (0.0f), std::numeric_limits<float>::infinity());
}
