// The engine's guarantee: for any finite input the sample peak never exceeds the ceiling, at any
// rate, block size, lookahead and under random automation of every setting between blocks.
#include "LimiterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace limitertest;

namespace
{
// One block of a randomly chosen kind: noise, an overdriven sine, sparse huge spikes, denormals.
void fillBlock (Random& random, std::vector<std::vector<float>>& block, int numSamples, double sampleRate, double& phase)
{
    // `kind` picks the signal: any value past 3 falls to the default, a square of ±amplitude.
    // `amplitude` spans 10^-3 to 10^4, that is -60 dB to +80 dB.
    const auto kind = random.between (0, 4);
    const auto amplitude = std::pow (10.0f, random.between (-3.0f, 4.0f));
    const auto frequency = (double) random.between (20.0f, 15000.0f);

    for (size_t c = 0; c < block.size(); ++c)
    {
        auto& channel = block[c];
        channel.assign ((size_t) numSamples, 0.0f);
        // Every channel starts from the same phase, so a sine is the same on all channels. The
        // shared phase moves on once, after the loop, by the length of the whole block, so the
        // sine carries on smoothly into the next block.
        auto p = phase;

        for (int i = 0; i < numSamples; ++i)
        {
            switch (kind)
            {
                case 0: channel[(size_t) i] = amplitude * (float) (random.unit() * 2.0 - 1.0); break;
                case 1: channel[(size_t) i] = amplitude * (float) std::sin (p); p += 2.0 * M_PI * frequency / sampleRate; break;
                // About 1 % of samples become spikes of up to 10^38. That is close to the largest
                // float yet still finite, so the finite-input guarantee must hold for them.
                case 2: channel[(size_t) i] = random.chance (0.01) ? (random.chance (0.5) ? 1.0f : -1.0f) * std::pow (10.0f, random.between (0.0f, 38.0f)) : 0.0f; break;
                // 1e-39 lies below the smallest normal float (about 1.18e-38), so this block is
                // made only of subnormals.
                case 3: channel[(size_t) i] = (random.chance (0.5) ? 1.0f : -1.0f) * 1.0e-39f; break;
                default: channel[(size_t) i] = random.chance (0.5) ? amplitude : -amplitude; break;
            }
        }
    }

    phase += 2.0 * M_PI * frequency / sampleRate * numSamples;
}

void automate (Random& random, LimiterEngine& engine)
{
    // Each setting is drawn from its setter's own clamp range. The ceiling can land below the
    // threshold, and modes flip at random between blocks.
    if (random.chance (0.3)) engine.setThreshold (random.between (-30.0f, 0.0f));
    if (random.chance (0.3)) engine.setCeiling (random.between (-30.0f, 0.0f));
    if (random.chance (0.2)) engine.setRelease (random.between (1.0f, 1000.0f));
    if (random.chance (0.2)) engine.setLookahead (random.between (0.1f, 10.0f));
    if (random.chance (0.2)) engine.setSaturation (random.between (0.0f, 1.0f));
    if (random.chance (0.1)) engine.setHotMode (random.chance (0.5));
    if (random.chance (0.1)) engine.setAutoMakeup (random.chance (0.5));
}

// 2^(unit·12) runs from 1 to 4096 on a log scale, for example a unit of 0.5 gives 64. `jlimit`
// keeps the result within 1..4096 at the top end.
int randomBlockSize (Random& random)
{
    // Spread over 1..4096 with small sizes as likely as large ones.
    return juce::jlimit (1, 4096, (int) std::pow (2.0, random.unit() * 12.0));
}
} // namespace

class LimiterCeiling : public ::testing::TestWithParam<double> {};

TEST_P (LimiterCeiling, PeakNeverExceedsTheCeiling)
{
    const auto sampleRate = GetParam();
    // Four seconds of audio, capped at 400000 samples: the cap cuts 192 kHz and 384 kHz short, to
    // about 2.08 s and 1.04 s.
    const auto totalSamples = (int) juce::jmin (400000.0, sampleRate * 4.0);

    for (uint64_t seed = 1; seed <= 3; ++seed)
    {
        // The seed mixes the run number with the rate, so each rate gets its own streams and any
        // failure can be repeated exactly.
        Random random (seed * 1000 + (uint64_t) sampleRate);
        LimiterEngine engine;
        // Settings are also drawn before `prepare`, so the engine is prepared under random
        // settings and not only the defaults.
        automate (random, engine);
        engine.prepare (sampleRate, 4096);
        ASSERT_TRUE (engine.isPrepared());

        // The second seed runs the engine in mono.
        const auto numChannels = seed == 2 ? 1 : 2;
        std::vector<std::vector<float>> block ((size_t) numChannels);
        std::vector<float*> pointers ((size_t) numChannels);
        double phase = 0.0;
        float loudest = 0.0f;

        for (int done = 0; done < totalSamples;)
        {
            const auto numSamples = randomBlockSize (random);
            automate (random, engine);
            fillBlock (random, block, numSamples, sampleRate, phase);

            // The ceiling is read after this block's automation and before `process`, so the bound
            // checked is the one in force for the block. It is computed in double, with no float
            // rounding to favour the engine.
            const auto ceiling = std::pow (10.0, (double) engine.getCeilingDb() / 20.0);
            for (size_t c = 0; c < block.size(); ++c)
                pointers[c] = block[c].data();
            engine.process (pointers.data(), numChannels, numSamples);

            for (const auto& channel : block)
                for (auto x : channel)
                {
                    ASSERT_TRUE (std::isfinite (x));
                    ASSERT_LE ((double) std::abs (x), ceiling) << "seed " << seed << " after " << done << " samples";
                    loudest = std::max (loudest, std::abs (x));
                }

            done += numSamples;
        }

        // The signals are loud enough that the guarantee was actually exercised.
        EXPECT_GT (loudest, 0.03f);
    }
}

// 12345.6 checks a rate that is not a whole number, and 8000 and 384000 sit at the ends of the
// range.
INSTANTIATE_TEST_SUITE_P (Rates, LimiterCeiling, ::testing::Values (8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 12345.6));
