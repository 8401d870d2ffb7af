// Properties every dynamics block must keep, checked over a table of all of them: no allocation
// on the audio thread (setters included, since automation runs there), finite output for finite
// input of any size, recovery after non-finite input and a reset, harmless empty calls.
#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/MatchEq.h"
#include "vocal/processor/dynamics/NoiseGate.h"
#include "tests/vocal_dynamics/AllocationCounter.h"
#include "tests/vocal_dynamics/DynamicsTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using namespace dynamicstest;

namespace
{
    // Common face over the dynamics blocks so one parametrised suite can drive each; every
    // subclass forwards prepare, process and reset to its block and turns changeSettings into
    // calls on that block's own setters.
    struct Harness
    {
        // Virtual so that deleting a derived harness through the std::unique_ptr<Harness> from the
        // factory runs the derived destructor and destroys the block.
        virtual ~Harness() = default;
        virtual void prepare (double sampleRate, int blockSize) = 0;
        virtual void process (float* const* channels, int numChannels, int numSamples) = 0;
        virtual void reset() = 0;
        // Maps a small step number to a full set of parameter values; the tests pass 0 to 3, 1 or
        // 2, and step parity picks boolean modes so alternate steps flip them.
        virtual void changeSettings (int step) = 0;
    };

    struct GateHarness : Harness
    {
        NoiseGate block;
        void prepare (double sr, int n) override                     { block.prepare (sr, n); }
        void process (float* const* c, int nc, int n) override       { block.process (c, nc, n); }
        void reset() override                                        { block.reset(); }
        // Calls every gate setter plus updateTiming and updateFilters directly, so the allocation
        // test counts those recalculations too; at step 3 the threshold is -37, ratio 7, hold 30
        // and release 53. Reading the settings, changing them and writing them back turns
        // autoThreshold on for even steps only.
        void changeSettings (int step) override
        {
            block.setThreshold (-40.0f + static_cast<float> (step));
            block.setRatio (4.0f + static_cast<float> (step));
            block.setAttack (1.0f + static_cast<float> (step));
            block.setHold (static_cast<float> (step) * 10.0f);
            block.setRelease (50.0f + static_cast<float> (step));
            block.setSidechainHighPass (100.0f + static_cast<float> (step));
            block.setSidechainLowPass (6000.0f + static_cast<float> (step));
            block.setRange (-40.0f);
            block.setReferenceGain (static_cast<float> (step));
            NoiseGateSettings s = block.getParameters();
            s.autoThreshold = (step % 2) == 0;
            block.setParameters (s);
            block.updateTiming();
            block.updateFilters();
        }
    };

    struct CompressorHarness : Harness
    {
        Compressor block;
        // The compressor's prepare takes only the rate, so the block size is dropped.
        void prepare (double sr, int) override                       { block.prepare (sr); }
        void process (float* const* c, int nc, int n) override       { block.process (c, nc, n); }
        void reset() override                                        { block.reset(); }
        // Steps 0 and 2 switch auto makeup on and 1 and 3 off; the knee is set by reading the
        // settings struct, changing it and writing it back, after which updateTimeConstants is
        // called by hand.
        void changeSettings (int step) override
        {
            block.setThreshold (-30.0f + static_cast<float> (step));
            block.setRatio (3.0f + static_cast<float> (step));
            block.setAttack (5.0f + static_cast<float> (step));
            block.setRelease (100.0f + static_cast<float> (step));
            block.setInputGain (static_cast<float> (step));
            block.setMakeupGain (1.0f);
            block.setAutoMakeup ((step % 2) == 0);
            CompressorSettings s = block.getSettings();
            s.kneeDb = 6.0f;
            block.setSettings (s);
            block.updateTimeConstants();
        }
    };

    struct MatchEqHarness : Harness
    {
        MatchEq block;
        void prepare (double sr, int) override                       { block.prepare (sr); }
        void process (float* const* c, int nc, int n) override       { block.process (c, nc, n); }
        void reset() override                                        { block.reset(); }
        void changeSettings (int step) override
        {
            // Every band gets gain 6 - step, so 3 dB at step 3, and a frequency of 200 Hz times
            // one more than its index: band 0 at 200 Hz, band 2 at 600 Hz.
            for (int b = 0; b < MatchEq::numBands; ++b)
            {
                block.setBandGain (b, 6.0f - static_cast<float> (step));
                block.setBandFrequency (b, 200.0f * static_cast<float> (b + 1));
            }

            block.setInputGain (static_cast<float> (step));
            block.setBrightness (3.0f);
            block.setLowCutFrequency (80.0f + static_cast<float> (step));
            block.setLowCutEnabled (true);
            // Zero-initialised curve with only point 12 nonzero; applyMatchedBands then replaces
            // the bands just set with solved ones, inside the counted region.
            MatchCurve curve {};
            curve[12] = static_cast<float> (step);
            block.applyMatchedBands (curve);
            block.updateBandCoefficients (2);
            block.recalculate();
        }
    };

    struct DeEsserHarness : Harness
    {
        DeEsser block;
        void prepare (double sr, int n) override                     { block.prepare (sr, n); }
        void process (float* const* c, int nc, int n) override       { block.process (c, nc, n); }
        void reset() override                                        { block.reset(); }
        // The crossover moves 500 Hz per step, from 4000 at step 0 to 5500 at step 3; wideband is
        // on for even steps and stereo link for odd ones, so four steps cover both states of each.
        // Listen is forced off before both coefficient updates are called by hand.
        void changeSettings (int step) override
        {
            block.setThreshold (-45.0f + static_cast<float> (step));
            block.setRatio (4.0f);
            block.setMaxReduction (18.0f);
            block.setAttack (1.0f);
            block.setRelease (30.0f);
            block.setCrossoverFrequency (4000.0f + 500.0f * static_cast<float> (step));
            block.setWideband ((step % 2) == 0);
            block.setStereoLink ((step % 2) == 1);
            DeEsserSettings s = block.getParameters();
            s.listen = false;
            block.setParameters (s);
            block.updateFilterCoefficients();
            block.updateEnvelopeCoefficients();
        }
    };

    // One row of the property table: a display name, a factory giving each test its own fresh
    // harness, and whether the block itself must leave finite samples after non-finite input.
    struct BlockCase
    {
        const char* name;
        std::function<std::unique_ptr<Harness>()> make;
        // When false, the poison test skips its finite check on the poisoned block but still
        // requires recovery after reset.
        bool replacesNonFiniteOutput;   // the gate leaves that to the chain's sanitiser
    };

    std::ostream& operator<< (std::ostream& os, const BlockCase& c) { return os << c.name; }

    constexpr double sampleRate = 48000.0;
    // Size given to prepare; the oversized buffer is eight times this, handed over in a single
    // call.
    constexpr int blockSize = 512;

    // Hands the whole buffer over as one call, never split at blockSize, so the buffer's size is
    // the host block size the block sees.
    void processBuffer (Harness& h, juce::AudioBuffer<float>& buffer)
    {
        h.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }
}

class VocalDynamicsProperties : public ::testing::TestWithParam<BlockCase> {};

TEST_P (VocalDynamicsProperties, AudioThreadWorkAllocatesNothing)
{
    // Construction and prepare happen before the counter exists, so allocations made while
    // preparing are allowed.
    auto h = GetParam().make();
    h->prepare (sampleRate, blockSize);

    // Buffers are made before watching; an oversized host block must not grow anything.
    auto normal = sineBuffer (2, blockSize, sampleRate, 5000.0, 0.3f);
    // 4096 samples against a prepared 512, then one channel of one sample, then six channels:
    // sizes and channel counts beyond what prepare was told.
    auto oversized = sineBuffer (2, blockSize * 8, sampleRate, 7000.0, 0.3f);
    auto single = sineBuffer (1, 1, sampleRate, 100.0, 0.3f);
    auto many = sineBuffer (6, blockSize, sampleRate, 200.0, 0.3f);

    const AllocationCounter counter;

    // Each of the four steps changes every setting, runs all four buffer shapes and resets, so
    // setters, both parities of the boolean modes and reset all fall inside the counted span.
    for (int step = 0; step < 4; ++step)
    {
        h->changeSettings (step);
        processBuffer (*h, normal);
        processBuffer (*h, oversized);
        processBuffer (*h, single);
        processBuffer (*h, many);
        h->reset();
    }

    EXPECT_EQ (counter.count(), 0u);
}

TEST_P (VocalDynamicsProperties, FiniteInputOfAnySizeGivesFiniteOutput)
{
    // Values near the float limit in both signs, a subnormal (1e-40 is below the smallest normal
    // float), an ordinary value and zero; each gets a fresh block so no state carries from one
    // value to the next.
    for (float value : { 1.0e30f, -3.0e38f, 1.0e-40f, 2.0f, 0.0f })
    {
        auto h = GetParam().make();
        h->prepare (sampleRate, blockSize);
        h->changeSettings (1);

        juce::AudioBuffer<float> buffer (2, blockSize * 4);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Channel 0 gives value on every third sample and its negation elsewhere, e.g. 2, -2,
            // -2, 2 for value 2; channel 1 holds half the value throughout.
            buffer.setSample (0, i, (i % 3 == 0) ? value : -value);
            buffer.setSample (1, i, value * 0.5f);
        }

        processBuffer (*h, buffer);
        EXPECT_TRUE (allFinite (buffer)) << value;
    }
}

TEST_P (VocalDynamicsProperties, NonFiniteInputIsContainedAndResetRecovers)
{
    auto h = GetParam().make();
    h->prepare (sampleRate, blockSize);
    h->changeSettings (2);

    // Twin built and set up identically that never sees the poisoned block; it is the reference
    // for recovery.
    auto fresh = GetParam().make();
    fresh->prepare (sampleRate, blockSize);
    fresh->changeSettings (2);

    // Bring both to the same settled state, then poison one of them.
    auto warmA = sineBuffer (2, blockSize, sampleRate, 440.0, 0.2f);
    // The copy gives both blocks the same warm-up input, so they enter the poison step in the same
    // state.
    auto warmB = warmA;
    processBuffer (*h, warmA);
    processBuffer (*fresh, warmB);

    // Channel 0 has NaN on every even sample and 0.1 between; channel 1 has +infinity on every
    // fifth sample and -0.1 elsewhere.
    juce::AudioBuffer<float> poison (2, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        poison.setSample (0, i, (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : 0.1f);
        poison.setSample (1, i, (i % 5 == 0) ? std::numeric_limits<float>::infinity() : -0.1f);
    }

    processBuffer (*h, poison);

    // Gate output is not checked here; only blocks flagged to replace non-finite output must
    // return finite samples from the poisoned block.
    if (GetParam().replacesNonFiniteOutput)
    {
        EXPECT_TRUE (allFinite (poison));
    }

    // The chain's sanitiser resets the block after non-finite samples; from then on the output
    // must be what a block reset from the same settings gives.
    h->reset();
    // Both are reset so the reference takes the same path as the poisoned block; equal output
    // afterwards means reset cleared whatever the NaN and infinity left behind in h.
    fresh->reset();
    auto a = sineBuffer (2, blockSize * 4, sampleRate, 3000.0, 0.25f);
    auto b = a;
    processBuffer (*h, a);
    processBuffer (*fresh, b);

    ASSERT_TRUE (allFinite (a));

    // Per-sample tolerance of 1e-6 over both channels and all 2048 samples; the message names the
    // first differing channel and sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;
}

TEST_P (VocalDynamicsProperties, EmptyCallsChangeNothing)
{
    auto h = GetParam().make();
    h->prepare (sampleRate, blockSize);

    auto buffer = sineBuffer (2, blockSize, sampleRate, 1000.0, 0.3f);
    const auto original = buffer;

    // Null channel array, zero channels, zero samples, and negative channel and sample counts:
    // each call must return without touching the buffer.
    h->process (nullptr, 2, blockSize);
    h->process (buffer.getArrayOfWritePointers(), 0, blockSize);
    h->process (buffer.getArrayOfWritePointers(), 2, 0);
    h->process (buffer.getArrayOfWritePointers(), -1, blockSize);
    h->process (buffer.getArrayOfWritePointers(), 2, -5);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

// Four rows; the name lambda makes test names end in the block name, such as
// AllBlocks/VocalDynamicsProperties.EmptyCallsChangeNothing/NoiseGate. Only the gate row has the
// non-finite flag false.
INSTANTIATE_TEST_SUITE_P (AllBlocks, VocalDynamicsProperties,
    ::testing::Values (BlockCase { "NoiseGate", [] { return std::unique_ptr<Harness> (new GateHarness()); }, false },
                       BlockCase { "Compressor", [] { return std::unique_ptr<Harness> (new CompressorHarness()); }, true },
                       BlockCase { "MatchEq", [] { return std::unique_ptr<Harness> (new MatchEqHarness()); }, true },
                       BlockCase { "DeEsser", [] { return std::unique_ptr<Harness> (new DeEsserHarness()); }, true }),
    [] (const auto& info) { return std::string (info.param.name); });
