// Properties every effect block must keep: no allocation while processing, nothing happens on
// empty blocks, and normal input after NaN, infinity, huge or denormal samples gives finite
// results again.
#include "vocal/processor/effects/AirCompensator.h"
#include "vocal/processor/effects/BeatGate.h"
#include "vocal/processor/effects/Modulator.h"
#include "vocal/processor/effects/TempoDelay.h"
#include "vocal/processor/effects/VocalBandAnalyser.h"
#include "tests/support/AllocationCounter.h"
#include "tests/vocal_effects/EffectsTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace effectstest;

namespace
{
    // A block switched on with busy settings, behind one small interface.
    struct BlockUnderTest
    {
        // One interface so every property test runs unchanged on every block. changeSettings
        // (round) moves settings differently for each round number.
        virtual ~BlockUnderTest() = default;
        virtual void prepare (double sampleRate) = 0;
        virtual void process (juce::AudioBuffer<float>& buffer) = 0;
        virtual void changeSettings (int round) = 0;
        // Values the block hands to others (levels, gains), which must stay finite too.
        virtual bool publishedValuesFinite() const { return true; }
    };

    struct ModulatorBlock : BlockUnderTest
    {
        Modulator m;
        // Cross mix and tape are set once, here. Each round changes rate, depth and LFO type, with
        // feedback held at 100.
        void prepare (double sr) override { m.prepare (sr); m.setCrossMix (40.0f); m.setTape (true); }
        void process (juce::AudioBuffer<float>& b) override { m.process (b); }
        void changeSettings (int round) override
        {
            m.setRate (0.5f + (float) round);
            m.setDepth (5.0f * (float) round);
            m.setLfoType (round % 2);
            m.setFeedback (100.0f);
        }
    };

    struct TempoDelayBlock : BlockUnderTest
    {
        TempoDelay d;
        void prepare (double sr) override { d.setTempo (128.0); d.prepare (sr); d.setAutoSensitivity (0.8f); }
        void process (juce::AudioBuffer<float>& b) override { d.process (b); }
        void changeSettings (int round) override
        {
            // Auto mode and ping-pong toggle on different cycles, every 2 and every 3 rounds, so
            // the rounds cover different mixes of the two.
            d.setAutoMode (round % 2 == 0);
            d.setLowPassCutoff (2000.0f + 1000.0f * (float) round);
            d.setHighPassCutoff (50.0f * (float) (round + 1));
            d.setFeedback (0.7f);
            d.setPingPong (round % 3 == 0);
            d.setTempo (70.0 + 20.0 * round);
            d.updateTiming();
        }
        bool publishedValuesFinite() const override
        {
            return std::isfinite (d.getCurrentLevel()) && std::isfinite (d.getAutoModeLevel());
        }
    };

    struct BeatGateBlock : BlockUnderTest
    {
        BeatGate g;
        double tempo = 120.0;
        void prepare (double sr) override
        {
            g.prepare (sr);
            g.setEnabled (true);

            // Every third step is lowered to 0.2 so the gate actually moves the gain instead of
            // passing audio through.
            for (int s = 0; s < BeatGate::numSteps; s += 3)
                g.setStep (s, 0.2f);
        }
        void process (juce::AudioBuffer<float>& b) override { g.process (b, tempo); }
        void changeSettings (int round) override
        {
            g.setDivision (round % 4);
            g.setNudge (37.0 * round);
            // Tempo is stored here because BeatGate takes it on each process call. Rounds 0 to 3
            // give 60, 100, 140 and 180 BPM.
            tempo = 60.0 + 40.0 * round;
        }
        bool publishedValuesFinite() const override
        {
            return std::isfinite (g.getSmoothedGain()) && std::isfinite (g.getPosition());
        }
    };

    struct AirBlock : BlockUnderTest
    {
        AirCompensator a;
        void prepare (double sr) override { a.prepare (sr); a.setEnabled (true); a.setTargetLevel (0.0f); }
        // Detection comes before processing on every block, the same order the air compensator
        // tests use.
        void process (juce::AudioBuffer<float>& b) override { a.detectLevel (b); a.process (b); }
        void changeSettings (int round) override
        {
            a.setTargetLevel (-30.0f + 10.0f * (float) round);
            a.setSensitivity (1.0f);
            a.setMaxCompensation (16.0f);
        }
        bool publishedValuesFinite() const override
        {
            return std::isfinite (a.getGain()) && std::isfinite (a.getEnvelope());
        }
    };

    struct AnalyserBlock : BlockUnderTest
    {
        VocalBandAnalyser v;
        void prepare (double sr) override { v.prepare (sr); }
        void process (juce::AudioBuffer<float>& b) override { v.process (b); }
        // The analyser has no settings to change. Only its published levels are checked.
        void changeSettings (int) override {}
        bool publishedValuesFinite() const override
        {
            for (int k = 0; k < VocalBandAnalyser::numBands; ++k)
                if (! std::isfinite (v.getBandLevel (k)))
                    return false;

            return std::isfinite (v.getOverallLevel());
        }
    };

    struct BlockFactory
    {
        const char* name;
        // Each test builds its own instances through make, so no state carries over between tests
        // or bad-sample runs.
        std::function<std::unique_ptr<BlockUnderTest>()> make;
    };

    // Lets googletest print the parameter by its name in failure messages.
    std::ostream& operator<< (std::ostream& os, const BlockFactory& f) { return os << f.name; }
}

class EffectBlockProperties : public ::testing::TestWithParam<BlockFactory> {};

TEST_P (EffectBlockProperties, ProcessingAllocatesNothing)
{
    auto block = GetParam().make();
    block->prepare (48000.0);

    std::vector<juce::AudioBuffer<float>> buffers;
    // Buffers are built before the allocation scope opens, so their memory is not counted. The
    // shapes cover no samples, no channels, one sample, 8192 samples and four channels.
    for (const auto& [channels, samples] : { std::pair<int, int> { 2, 512 }, { 1, 256 }, { 2, 0 }, { 0, 64 },
                                             { 2, 1 }, { 2, 8192 }, { 4, 480 } })
        buffers.push_back (noise (channels, samples, 0.5f, 4));

    // Settings changes happen inside the scope too, so both the setters and process must not
    // allocate.
    veltrane::test::AllocationScope scope;

    for (int round = 0; round < 4; ++round)
    {
        block->changeSettings (round);

        for (auto& buffer : buffers)
            block->process (buffer);
    }

    EXPECT_EQ (scope.count(), 0u);
}

TEST_P (EffectBlockProperties, EmptyBlocksChangeNothing)
{
    auto block = GetParam().make();
    block->prepare (44100.0);

    juce::AudioBuffer<float> noSamples (2, 0);
    block->process (noSamples);
    juce::AudioBuffer<float> noChannels (0, 128);
    block->process (noChannels);

    // The block still behaves like a fresh one afterwards.
    auto fresh = GetParam().make();
    fresh->prepare (44100.0);
    auto a = noise (2, 2048, 0.5f, 12);
    auto b = a;
    block->process (a);
    fresh->process (b);
    // Exact equality with a fresh block would expose any state the empty calls had changed.
    EXPECT_EQ (maxAbsDifference (a, b, 0), 0.0f);
    EXPECT_EQ (maxAbsDifference (a, b, 1), 0.0f);
}

struct BadSample
{
    const char* name;
    float value;
};

TEST_P (EffectBlockProperties, RecoversAfterBadSamples)
{
    const BadSample badSamples[] = {
        { "nan", std::numeric_limits<float>::quiet_NaN() },
        { "+inf", std::numeric_limits<float>::infinity() },
        { "-inf", -std::numeric_limits<float>::infinity() },
        { "huge", 1.0e30f },
        { "denormal", 1.0e-42f },
    };

    for (const auto& bad : badSamples)
    {
        // A new block for each bad value, so one value cannot hide the effect of another.
        auto block = GetParam().make();
        block->prepare (44100.0);
        block->changeSettings (1);

        auto poisoned = noise (2, 512, 0.5f, 3);

        // Every 37 samples from 0 to 481, 14 per channel. Channel 1 is offset by 5 so the two
        // channels are hit at different times.
        for (int i = 0; i < 512; i += 37)
        {
            poisoned.setSample (0, i, bad.value);
            poisoned.setSample (1, (i + 5) % 512, bad.value);
        }

        block->process (poisoned);

        // Longer than every line and smoothing of the blocks (3 s delay line included).
        for (int n = 0; n < 400; ++n)
        {
            auto buffer = noise (2, 512, 0.5f, (uint32_t) (100 + n));
            block->process (buffer);

            // Blocks 300 to 399 are checked. At 44100 Hz, 300 blocks of 512 are 153600 samples,
            // about 3.48 s after the poisoned block.
            if (n >= 300)
            {
                ASSERT_TRUE (allFinite (buffer)) << bad.name << ", block " << n;
                // Catches output that is finite but still blown up.
                ASSERT_LT (buffer.getMagnitude (0, 512), 1.0e6f) << bad.name << ", block " << n;
            }
        }

        EXPECT_TRUE (block->publishedValuesFinite()) << bad.name;
    }
}

// The name lambda labels each instance by its block, for example a suffix of TempoDelay, so
// failures point at the block.
INSTANTIATE_TEST_SUITE_P (Blocks, EffectBlockProperties, ::testing::Values (
    BlockFactory { "Modulator", [] { return std::unique_ptr<BlockUnderTest> (new ModulatorBlock()); } },
    BlockFactory { "TempoDelay", [] { return std::unique_ptr<BlockUnderTest> (new TempoDelayBlock()); } },
    BlockFactory { "BeatGate", [] { return std::unique_ptr<BlockUnderTest> (new BeatGateBlock()); } },
    BlockFactory { "AirCompensator", [] { return std::unique_ptr<BlockUnderTest> (new AirBlock()); } },
    BlockFactory { "VocalBandAnalyser", [] { return std::unique_ptr<BlockUnderTest> (new AnalyserBlock()); } }),
    [] (const ::testing::TestParamInfo<BlockFactory>& info) { return std::string (info.param.name); });
