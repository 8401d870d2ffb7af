// Tests of the reverb processor: its parameters, the frame of a block (tempo, dry/wet, onset,
// channel counts, bad input), and its state.
#include "ReverbTestHelpers.h"

#include "vocal/processor/reverb/ReverbTempo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace reverb_test;
namespace ids = ReverbParameterIds;

TEST (ReverbParameters, ThirtyParametersInOrderWithTheirDefaults)
{
    QuillmarReverbAudioProcessor reverb;
    // Thirty parameters in this order, each checked for its id, version hint 1 and default value.
    const std::vector<std::pair<const char*, float>> expected {
        { "lowPreDelay", 0.0f }, { "lowGain", 0.0f }, { "lowRoomSize", 0.84f }, { "lowDiffusion", 0.7f },
        { "lowDecay", 3.0f }, { "lowER", 0.5f }, { "lowWidth", 1.0f }, { "lowBoost", 0.0f },
        { "highPreDelay", 0.0f }, { "highGain", 0.0f }, { "highRoomSize", 0.84f }, { "highDiffusion", 0.7f },
        { "highDecay", 2.5f }, { "highER", 0.4f }, { "highWidth", 1.0f }, { "highDamping", 0.3f },
        { "bpm", 70.0f }, { "bpmSync", 1.0f }, { "crossoverFreq", 500.0f },
        { "eq1Freq", 100.0f }, { "eq1Gain", 2.0f }, { "eq1Q", 6.0f },
        { "eq2Freq", 800.0f }, { "eq2Gain", -8.0f }, { "eq2Q", 20.0f },
        { "eq3Freq", 4000.0f }, { "eq3Gain", -10.0f }, { "eq3Q", 20.0f },
        { "masterVolume", 0.0f }, { "dryWet", 35.0f }
    };

    const auto& list = reverb.getParameters();
    ASSERT_EQ (list.size(), (int) expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // A parameter that is not ranged has no id or range to check, so the cast must succeed for
        // each one.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (list[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i].first);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_NEAR (reverb.getParameterValue (expected[i].first), expected[i].second, 1.0e-4f) << expected[i].first;
    }
}

struct TextCase { const char* id; float value; const char* text; };
static void PrintTo (const TextCase& c, std::ostream* os) { *os << c.id << " " << c.value; }

class ReverbParameterText : public testing::TestWithParam<TextCase> {};

TEST_P (ReverbParameterText, ShowsTheValueAsTheEditorExpects)
{
    QuillmarReverbAudioProcessor reverb;
    auto* p = reverb.parameters.getParameter (GetParam().id);
    ASSERT_NE (p, nullptr);
    // getText is fed the normalised form of each value, as a host would pass it, with room for 100
    // characters.
    EXPECT_EQ (p->getText (p->convertTo0to1 (GetParam().value), 100), juce::String (GetParam().text));
}

// masterVolume's floor of -60 reads "-inf dB", and width and diffusion read as percentages of 1.
// The pre-delays read as note names, index 12 as "1/4" and index 3 as "1/32".
INSTANTIATE_TEST_SUITE_P (Table, ReverbParameterText, testing::Values (
    TextCase { "masterVolume", -60.0f, "-inf dB" }, TextCase { "masterVolume", 1.2f, "1.2 dB" },
    TextCase { "lowWidth", 2.0f, "200%" }, TextCase { "lowDiffusion", 0.7f, "70%" },
    TextCase { "dryWet", 35.0f, "35%" }, TextCase { "crossoverFreq", 777.0f, "777 Hz" },
    TextCase { "lowDecay", 3.5f, "3.5 s" }, TextCase { "eq2Gain", -8.0f, "-8.0 dB" },
    TextCase { "eq1Q", 6.0f, "6.0" }, TextCase { "bpm", 70.0f, "70.0" },
    TextCase { "lowPreDelay", 12.0f, "1/4" }, TextCase { "highPreDelay", 3.0f, "1/32" }));

TEST (ReverbProcessor, HasNoEditorAndReportsItsFrame)
{
    QuillmarReverbAudioProcessor reverb;
    EXPECT_FALSE (reverb.hasEditor());
    EXPECT_EQ (reverb.createEditor(), nullptr);
    EXPECT_EQ (reverb.getTailLengthSeconds(), 10.0);
    EXPECT_EQ (reverb.getName(), "Melisorn");
    EXPECT_EQ (reverb.getTotalNumInputChannels(), 2);
    EXPECT_EQ (reverb.getTotalNumOutputChannels(), 2);
}

//==============================================================================
struct TempoCase { bool external; double externalBpm; float bpmParameter; float used; };
static void PrintTo (const TempoCase& c, std::ostream* os) { *os << (c.external ? "owner " : "no owner ") << c.externalBpm; }

class ReverbTempoChoice : public testing::TestWithParam<TempoCase> {};

// The tempo is chosen while a block runs, so it is read after one block has been processed.
TEST_P (ReverbTempoChoice, FollowsTheOwnersTempoOnlyWhenItIsUsable)
{
    const auto& c = GetParam();
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::bpm, c.bpmParameter);
    reverb.prepareToPlay (44100.0, 256);
    if (c.external)
        reverb.setExternalTempo (c.externalBpm);
    auto buffer = noise (2, 256, 1);
    process (reverb, buffer);
    EXPECT_NEAR (reverb.getCurrentTempo(), c.used, 1.0e-3f);
}

// An owner tempo is used only above 0 and below 300: 128 and 299.9 are taken as given, unfolded.
// 300, 0, -10 and NaN fall back to the bpm parameter, 95, as does having no owner tempo at all.
INSTANTIATE_TEST_SUITE_P (Table, ReverbTempoChoice, testing::Values (
    TempoCase { false, 0.0, 95.0f, 95.0f }, TempoCase { true, 128.0, 95.0f, 128.0f },
    TempoCase { true, 299.9, 95.0f, 299.9f }, TempoCase { true, 300.0, 95.0f, 95.0f },
    TempoCase { true, 0.0, 95.0f, 95.0f }, TempoCase { true, -10.0, 95.0f, 95.0f },
    TempoCase { true, std::numeric_limits<double>::quiet_NaN(), 95.0f, 95.0f }));

TEST (ReverbProcessor, ExternalTempoIsDroppedWhenItTurnsInvalid)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.prepareToPlay (44100.0, 128);
    // A later invalid tempo replaces a valid one, so the reverb goes back to the bpm parameter's
    // default of 70 rather than holding 140.
    reverb.setExternalTempo (140.0);
    reverb.setExternalTempo (0.0);
    auto buffer = noise (2, 128, 2);
    process (reverb, buffer);
    EXPECT_NEAR (reverb.getCurrentTempo(), 70.0f, 1.0e-4f);
}

//==============================================================================
struct OnsetCase { float tempo; int noteIndex; float reflections; int expectedOnset; };
static void PrintTo (const OnsetCase& c, std::ostream* os) { *os << c.tempo << " BPM note " << c.noteIndex << " ER " << c.reflections; }

class ReverbImpulseOnset : public testing::TestWithParam<OnsetCase> {};

// The wet signal starts after the pre-delay plus the first reflection tap (19 ms), or the
// shortest comb (1116 samples at 44.1 kHz) when the reflections are off.
TEST_P (ReverbImpulseOnset, StartsAfterThePreDelayPlusTheFirstPath)
{
    const auto& c = GetParam();
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    // The same note index and reflection level go to both bands, so both start together and the
    // onset is the same whichever band is read.
    reverb.setParameterValue (ids::lowPreDelay, (float) c.noteIndex);
    reverb.setParameterValue (ids::highPreDelay, (float) c.noteIndex);
    reverb.setParameterValue (ids::lowER, c.reflections);
    reverb.setParameterValue (ids::highER, c.reflections);
    reverb.setParameterValue (ids::bpm, c.tempo);
    reverb.prepareToPlay (44100.0, 512);
    settle (reverb);

    // An impulse on both channels at sample 0, in one block of 40000 samples, long enough for the
    // longest expected onset of 22887.
    auto buffer = silence (2, 40000);
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    process (reverb, buffer);

    int onset = -1;
    for (int i = 0; i < buffer.getNumSamples() && onset < 0; ++i)
        if (buffer.getSample (0, i) != 0.0f || buffer.getSample (1, i) != 0.0f)
            onset = i;

    EXPECT_EQ (onset, c.expectedOnset);
}

// The first reflection at 44.1 kHz is 0.019 × 44100 = 837.9, expected as 837 samples. The
// pre-delays are note lengths at the folded tempo: 1/16 at 60 BPM is 250 ms, or 11025 samples. A
// 1/4 would be 44100 samples, but the line stops at 22050.
INSTANTIATE_TEST_SUITE_P (Table, ReverbImpulseOnset, testing::Values (
    OnsetCase { 70.0f, 0, 0.5f, 837 },               // no pre-delay
    OnsetCase { 120.0f, 6, 0.5f, 11025 + 837 },      // 1/16 at a folded 60 BPM: 250 ms
    OnsetCase { 75.0f, 6, 0.5f, 8820 + 837 },        // 1/16 at 75 BPM: 200 ms
    OnsetCase { 120.0f, 9, 0.5f, 22050 + 837 },      // 1/8: 500 ms, just fits the line
    OnsetCase { 120.0f, 12, 0.5f, 22050 + 837 },     // 1/4: 1000 ms, cut to the line
    OnsetCase { 70.0f, 0, 0.0f, 1116 },              // reflections off: the shortest comb
    OnsetCase { 120.0f, 6, 0.0f, 11025 + 1116 }));

TEST (ReverbProcessor, OwnersTempoDrivesThePreDelay)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::lowPreDelay, 6.0f);
    reverb.setParameterValue (ids::highPreDelay, 9.0f);
    reverb.prepareToPlay (44100.0, 512);
    reverb.setExternalTempo (150.0); // folds to 75: 1/16 = 200 ms, 1/8 = 400 ms
    auto buffer = noise (2, 512, 3);
    process (reverb, buffer);
    // 200 ms × 44.1 samples per ms = 8820 and 400 ms = 17640, read after a block because the tempo
    // is only taken up while processing.
    EXPECT_EQ (reverb.getSignalPath().getLowPreDelay().getDelay(), 8820);
    EXPECT_EQ (reverb.getSignalPath().getHighPreDelay().getDelay(), 17640);
}

TEST (ReverbProcessor, TankFollowsDecayAndRoomSize)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::lowDecay, 10.0f);
    reverb.setParameterValue (ids::lowRoomSize, 1.0f);
    reverb.prepareToPlay (44100.0, 64);
    auto buffer = noise (2, 64, 4);
    process (reverb, buffer);
    // 10 s and room size 1 give the same 0.9786 as the tank's own table.
    EXPECT_NEAR (reverb.getSignalPath().getLowTank().getCombFeedback(), 0.9786f, 1.0e-4f);
    // the high band keeps its defaults: 2.5 s, 0.84
    const auto expected = std::pow (10.0f, (1378.0f / 44100.0f) * -3.0f / 2.5f) * (0.95f + 0.05f * 0.84f);
    // Worked: 1378 / 44100 × -3 / 2.5 ≈ -0.0375, and 10 to that power ≈ 0.9173, times 0.95 + 0.042
    // = 0.992, gives about 0.9100.
    EXPECT_NEAR (reverb.getSignalPath().getHighTank().getCombFeedback(), expected, 1.0e-5f);
}

//==============================================================================
class ReverbDryWetZero : public testing::TestWithParam<float> {};

TEST_P (ReverbDryWetZero, ReturnsTheInputExactlyOnceTheRampHasSettled)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, GetParam());
    reverb.prepareToPlay (44100.0, 4096);
    auto first = noise (2, 4096, 5);
    process (reverb, first);

    // The first block runs at the starting share. This block, at 0, lets the wet share ramp down
    // within 4096 samples, and the next block must then return the input bit for bit.
    reverb.setParameterValue (ids::dryWet, 0.0f);
    auto ramp = noise (2, 4096, 6);
    process (reverb, ramp);

    const auto input = noise (2, 4096, 7);
    auto output = input;
    process (reverb, output);
    EXPECT_TRUE (identical (input, output));
}

INSTANTIATE_TEST_SUITE_P (FromWetShares, ReverbDryWetZero, testing::Values (0.0f, 35.0f, 100.0f));

TEST (ReverbProcessor, FullyWetOutputIsTheClampedReverbOnly)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    reverb.setParameterValue (ids::masterVolume, 6.0f);
    reverb.setParameterValue (ids::lowGain, 12.0f);
    reverb.setParameterValue (ids::highGain, 12.0f);
    reverb.prepareToPlay (44100.0, 4096);
    settle (reverb);

    for (int block = 0; block < 20; ++block)
    {
        // With +6 dB master, +12 dB on both band gains and the noise built with 1.0e6, each of 20
        // fully wet blocks must peak at or below 2.0 on both channels.
        auto buffer = noise (2, 4096, 10 + block, 1.0e6f);
        process (reverb, buffer);
        ASSERT_LE (peak (buffer, 0), 2.0f);
        ASSERT_LE (peak (buffer, 1), 2.0f);
    }
}

TEST (ReverbProcessor, QuietestMasterVolumeStillPassesTheReverb)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    // -60 dB is a factor of 0.001. The text shows it as "-inf dB", yet the output must stay
    // non-zero and below 0.01.
    reverb.setParameterValue (ids::masterVolume, -60.0f);
    reverb.prepareToPlay (44100.0, 4096);
    settle (reverb);
    auto buffer = noise (2, 4096, 20);
    process (reverb, buffer);
    EXPECT_GT (peak (buffer, 0), 0.0f);
    EXPECT_LT (peak (buffer, 0), 0.01f);
}

TEST (ReverbProcessor, WetPathRecoversFromNaNAndInfinity)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    reverb.prepareToPlay (44100.0, 1024);
    settle (reverb);

    // NaN, +inf and -inf land at samples 100, 200 and 300 of a fully wet block.
    auto bad = noise (2, 1024, 21);
    bad.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (1, 200, std::numeric_limits<float>::infinity());
    bad.setSample (0, 300, -std::numeric_limits<float>::infinity());
    process (reverb, bad);

    // only the dry share of the bad samples themselves may carry them
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < bad.getNumSamples(); ++i)
            if (i != 100 && i != 200 && i != 300)
                ASSERT_TRUE (std::isfinite (bad.getSample (c, i))) << c << ":" << i;

    // Fifty more blocks of finite noise must stay finite, and the last must still peak above 1e-4,
    // so the wet path came back rather than going silent.
    float lastPeak = 0.0f;
    for (int block = 0; block < 50; ++block)
    {
        auto buffer = noise (2, 1024, 30 + block);
        process (reverb, buffer);
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        lastPeak = peak (buffer, 0);
    }
    EXPECT_GT (lastPeak, 1.0e-4f);
}

TEST (ReverbProcessor, MonoBufferIsProcessedOnItsOnlyChannel)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    reverb.prepareToPlay (44100.0, 4096);
    // After a silent block, noise on the single channel must come out finite and above 1e-4.
    auto quiet = silence (1, 4096);
    process (reverb, quiet);

    auto buffer = noise (1, 4096, 40);
    process (reverb, buffer);
    EXPECT_TRUE (allFinite (buffer));
    EXPECT_GT (peak (buffer, 0), 1.0e-4f);
}

TEST (ReverbProcessor, ChannelsPastTheSecondAreLeftAlone)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    reverb.prepareToPlay (44100.0, 2048);
    const auto input = noise (3, 2048, 41);
    auto buffer = input;
    // Two blocks run over the same three-channel buffer, and after both, channel 2 must still
    // equal the input sample for sample.
    process (reverb, buffer);
    process (reverb, buffer);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (buffer.getSample (2, i), input.getSample (2, i));
}

TEST (ReverbProcessor, EmptyBlocksAreHarmless)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> noSamples (2, 0);
    // A block with no samples and one with no channels must both pass, and the next normal block
    // must still be finite.
    process (reverb, noSamples);
    juce::AudioBuffer<float> noChannels (0, 512);
    process (reverb, noChannels);

    auto buffer = noise (2, 512, 42);
    process (reverb, buffer);
    EXPECT_TRUE (allFinite (buffer));
}

class ReverbUnusableRate : public testing::TestWithParam<double> {};

TEST_P (ReverbUnusableRate, PassesTheSignalThroughUntouched)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.prepareToPlay (GetParam(), 512);
    const auto input = noise (2, 512, 43);
    auto buffer = input;
    process (reverb, buffer);
    // Rates outside the accepted band, NaN and infinity included, leave the block bit-identical.
    // 7999 fails where 8000, in the next suite, works.
    EXPECT_TRUE (identical (input, buffer));
}

INSTANTIATE_TEST_SUITE_P (Rates, ReverbUnusableRate, testing::Values (
    0.0, -44100.0, 1000.0, 7999.0, 1.0e9, std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity()));

class ReverbUsableRate : public testing::TestWithParam<double> {};

TEST_P (ReverbUsableRate, ProducesFiniteReverb)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    // At 8 kHz the Nyquist limit is 4 kHz, so eq3 at 20 kHz lies above anything the rate can
    // carry, and 40 blocks must still stay finite.
    reverb.setParameterValue (ids::eq3Freq, 20000.0f);
    reverb.setParameterValue (ids::crossoverFreq, 2000.0f);
    reverb.prepareToPlay (GetParam(), 1024);
    for (int block = 0; block < 40; ++block)
    {
        auto buffer = noise (2, 1024, 50 + block);
        process (reverb, buffer);
        ASSERT_TRUE (allFinite (buffer));
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ReverbUsableRate, testing::Values (8000.0, 22050.0, 44100.0, 96000.0, 192000.0));

// After a new prepare at another rate, every filter is designed for the new rate in the next
// block: the result is the same as a reverb prepared at that rate from the start.
TEST (ReverbProcessor, SecondPrepareRedesignsForTheNewRate)
{
    auto configure = [] (QuillmarReverbAudioProcessor& r)
    {
        r.setParameterValue (ids::lowBoost, 6.0f);
        r.setParameterValue (ids::dryWet, 100.0f);
        r.setParameterValue (ids::crossoverFreq, 900.0f);
    };

    QuillmarReverbAudioProcessor moved, fresh;
    configure (moved);
    configure (fresh);
    // moved first runs at 44.1 kHz and fresh at 48 kHz, each for one block of the same noise.
    moved.prepareToPlay (44100.0, 512);
    auto warmUp = noise (2, 512, 60);
    process (moved, warmUp);

    // both start from settled level ramps
    fresh.prepareToPlay (48000.0, 512);
    auto freshWarmUp = noise (2, 512, 60);
    process (fresh, freshWarmUp);

    // After both are prepared again at 48 kHz, ten blocks must match bit for bit, so the second
    // prepare leaves no trace of the 44.1 kHz history.
    moved.prepareToPlay (48000.0, 512);
    fresh.prepareToPlay (48000.0, 512);
    for (int block = 0; block < 10; ++block)
    {
        auto a = noise (2, 512, 61 + block);
        auto b = a;
        process (moved, a);
        process (fresh, b);
        ASSERT_TRUE (identical (a, b)) << "block " << block;
    }
}

TEST (ReverbProcessor, BlocksLargerThanAnnouncedAreProcessedWhole)
{
    QuillmarReverbAudioProcessor big, small;
    // big announces 64-sample blocks and small announces 8192. An 8192-sample block must come out
    // the same from both, so the announced size does not change the result.
    big.prepareToPlay (44100.0, 64);
    small.prepareToPlay (44100.0, 8192);
    auto a = noise (2, 8192, 70);
    auto b = a;
    process (big, a);
    process (small, b);
    EXPECT_TRUE (identical (a, b));
}

//==============================================================================
TEST (ReverbState, RoundTripsEveryParameter)
{
    QuillmarReverbAudioProcessor source;
    source.setParameterValue (ids::lowGain, -7.5f);
    source.setParameterValue (ids::highPreDelay, 11.0f);
    // bpmSync 0 and a pre-delay index check switch and note parameters as well as plain values,
    // and ids::all then compares every parameter.
    source.setParameterValue (ids::bpmSync, 0.0f);
    source.setParameterValue (ids::eq3Freq, 12599.0f);
    source.setParameterValue (ids::masterVolume, -12.3f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    QuillmarReverbAudioProcessor target;
    target.setStateInformation (state.getData(), (int) state.getSize());
    for (auto* id : ids::all)
        EXPECT_FLOAT_EQ (target.getParameterValue (id), source.getParameterValue (id)) << id;
}

struct BadState { const char* what; juce::MemoryBlock bytes; };

TEST (ReverbState, UnreadableOrForeignStateChangesNothing)
{
    // The valid state is made in a nested scope, so its processor is gone before the cases use its
    // bytes.
    juce::MemoryBlock valid;
    {
        QuillmarReverbAudioProcessor other;
        other.setParameterValue (ids::lowGain, 9.0f);
        other.getStateInformation (valid);
    }

    std::vector<BadState> cases;
    cases.push_back ({ "other root", stateFromXml ("<Other><PARAM id=\"lowGain\" value=\"9\"/></Other>") });
    // Half of a valid state is kept to make a truncated one.
    cases.push_back ({ "truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) });
    cases.push_back ({ "plain text", juce::MemoryBlock ("lowGain=9", 9) });
    cases.push_back ({ "empty", juce::MemoryBlock() });

    for (auto& c : cases)
    {
        QuillmarReverbAudioProcessor reverb;
        reverb.setParameterValue (ids::lowGain, -3.0f);
        // Each case starts from a fresh reverb with lowGain -3, and a rejected state must leave it
        // there.
        reverb.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -3.0f) << c.what;
    }

    QuillmarReverbAudioProcessor reverb;
    // A null pointer with a non-zero size must be ignored, leaving lowGain at its default of 0.
    reverb.setStateInformation (nullptr, 100);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), 0.0f);
}

TEST (ReverbState, MissingParametersKeepTheirValuesAndUnknownOnesAreIgnored)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::bpm, 123.4f);
    reverb.setParameterValue (ids::highGain, -2.0f);
    const auto state = stateFromXml ("<Parameters><PARAM id=\"lowGain\" value=\"-6\"/>"
                                     "<PARAM id=\"modDepth\" value=\"1\"/><PARAM id=\"modRate\" value=\"5\"/></Parameters>");
    // Only lowGain is present, so bpm and highGain keep their set values, and modDepth and
    // modRate, which are not parameters, are ignored.
    reverb.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -6.0f);
    EXPECT_NEAR (reverb.getParameterValue (ids::bpm), 123.4f, 1.0e-4f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::highGain), -2.0f);

    juce::MemoryBlock saved;
    reverb.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // Saving again writes no element for the unknown modDepth but does write lowGain.
    EXPECT_EQ (xml->getChildByAttribute ("id", "modDepth"), nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "lowGain"), nullptr);
}

struct ValueCase { const char* text; float expected; };
static void PrintTo (const ValueCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class ReverbStateValues : public testing::TestWithParam<ValueCase> {};

TEST_P (ReverbStateValues, OnlyFiniteNumbersAreTakenAndThenClamped)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::eq2Q, 7.0f);
    // Builds a state with eq2Q from the case text, followed by lowGain -4.
    const auto state = stateFromXml (juce::String ("<Parameters><PARAM id=\"eq2Q\" value=\"") + GetParam().text
                                     + "\"/><PARAM id=\"lowGain\" value=\"-4\"/></Parameters>");
    reverb.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (reverb.getParameterValue (ids::eq2Q), GetParam().expected, 1.0e-4f) << GetParam().text;
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -4.0f);
}

// Finite numbers are clamped into eq2Q's range: 20.1 to 20 and -5 to 0.1. NaN, the infinities,
// 1e999 (beyond float range), non-numbers, an empty value and hex text all leave the earlier 7.
// lowGain -4 applies in every case, so one bad value does not reject the rest.
INSTANTIATE_TEST_SUITE_P (Table, ReverbStateValues, testing::Values (
    ValueCase { "20.1", 20.0f }, ValueCase { "-5", 0.1f }, ValueCase { "12.2", 12.2f },
    ValueCase { "nan", 7.0f }, ValueCase { "inf", 7.0f }, ValueCase { "-inf", 7.0f },
    ValueCase { "1e999", 7.0f }, ValueCase { "abc", 7.0f }, ValueCase { "", 7.0f }, ValueCase { "0x10", 7.0f }));

TEST (ReverbState, LoadSilencesTheTailAtTheNextBlock)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    reverb.prepareToPlay (44100.0, 4096);
    auto excite = noise (2, 4096, 80);
    process (reverb, excite);

    auto ringing = silence (2, 4096);
    process (reverb, ringing);
    // Confirms there is a tail before the load, so the silence after it means something.
    ASSERT_GT (peak (ringing, 0), 1.0e-4f);

    juce::MemoryBlock state;
    reverb.getStateInformation (state);
    // Loading even the unchanged state clears the tail: the next silent block must be exactly zero
    // on both channels.
    reverb.setStateInformation (state.getData(), (int) state.getSize());

    auto after = silence (2, 4096);
    process (reverb, after);
    EXPECT_EQ (peak (after, 0), 0.0f);
    EXPECT_EQ (peak (after, 1), 0.0f);
}

// A state load on another thread while blocks run: the audio thread never sees a half-cleared
// reverb, and its output stays finite and bounded.
TEST (ReverbState, LoadsWhileAudioRunsStayClean)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::dryWet, 100.0f);
    reverb.prepareToPlay (44100.0, 256);

    juce::MemoryBlock stateA, stateB;
    reverb.getStateInformation (stateA);
    reverb.setParameterValue (ids::crossoverFreq, 1500.0f);
    reverb.setParameterValue (ids::lowBoost, 9.0f);
    reverb.getStateInformation (stateB);

    std::atomic<bool> stop { false };
    std::atomic<bool> clean { true };
    // The audio thread runs 256-sample blocks until stop is set. Any non-finite sample or a peak
    // above 2.0 clears clean.
    std::thread audio ([&]
    {
        int seed = 100;
        while (! stop.load())
        {
            auto buffer = noise (2, 256, seed++);
            process (reverb, buffer);
            if (! allFinite (buffer) || peak (buffer, 0) > 2.0f || peak (buffer, 1) > 2.0f)
                clean = false;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        // The loads alternate between A and B, which differ in crossoverFreq and lowBoost, so
        // consecutive loads always change values while blocks run.
        const auto& state = (i % 2 == 0) ? stateA : stateB;
        reverb.setStateInformation (state.getData(), (int) state.getSize());
    }
    // stop is set only after all 300 loads, and join waits for the block in progress before clean
    // is read.
    stop = true;
    audio.join();
    EXPECT_TRUE (clean.load());
}

TEST (ReverbProcessor, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    QuillmarReverbAudioProcessor reverb;
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    // Input and output must match and be mono or stereo; mono into stereo and 5.1 are refused.
    EXPECT_TRUE (reverb.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (reverb.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (reverb.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (reverb.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST (ReverbProcessor, SettingByIdClampsAndIgnoresWhatItCannotUse)
{
    QuillmarReverbAudioProcessor reverb;
    // Out-of-range values clamp to masterVolume's -60 to 6 dB, and NaN is ignored and keeps 6. An
    // unknown id sets nothing and reads back 0.
    reverb.setParameterValue (ids::masterVolume, -80.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::masterVolume), -60.0f);
    reverb.setParameterValue (ids::masterVolume, 10.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::masterVolume), 6.0f);
    reverb.setParameterValue (ids::masterVolume, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::masterVolume), 6.0f);
    reverb.setParameterValue ("modDepth", 1.0f);
    EXPECT_EQ (reverb.getParameterValue ("modDepth"), 0.0f);
}
