// Seeded mutation fuzzing of the state reader: valid streams of every version (and the bare curve)
// are damaged in many small ways and read, first by the reader alone, then by a prepared processor
// that keeps playing. Nothing may crash, hang or leave a setting outside its range, and the audio
// must stay finite. Built as its own executable so that it also runs under the sanitizers.
#include "StateTestStreams.h"

#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/VocalStateApply.h"

#include <cmath>
#include <limits>
#include <random>

using namespace statetest;

namespace
{
// Saves a real reverb processor's state with masterVolume moved to -6, so the version seeds carry
// an actual reverb payload rather than an empty block.
juce::MemoryBlock realReverbState()
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue ("masterVolume", -6.0f);
    juce::MemoryBlock block;
    reverb.getStateInformation (block);
    return block;
}

std::vector<Bytes> seedStreams()
{
    const auto reverb = realReverbState();
    std::vector<Bytes> seeds;

    // For each version from 6 through 11 there are two seeds: one with distinct values around the
    // real reverb state, and one from a default snapshot. Together with the two seeds below, that
    // makes 14 seeds, which the tests cycle through by iteration modulo the seed count.
    for (int version = 6; version <= 11; ++version)
    {
        seeds.push_back (buildStream (distinctSnapshot (reverb), version));
        seeds.push_back (buildStream (VocalStateSnapshot {}, version));
    }

    StreamBuilder curve;
    // The bare curve seed is 29 floats rising by one from -12 to 16, which is 116 bytes.
    for (int i = 0; i < 29; ++i)
        curve.f32 (-12.0f + (float) i);
    seeds.push_back (curve.bytes);
    // An empty seed lets mutations also build streams from nothing, since the append and insert
    // cases work on zero bytes.
    seeds.push_back ({});
    return seeds;
}

class Mutator
{
public:
    // A fixed seed makes every run produce the same mutations, so a failing iteration number can
    // be replayed.
    explicit Mutator (std::uint32_t seed) : random (seed) {}

    Bytes mutate (Bytes bytes)
    {
        // Each call stacks between one and four mutations on its own copy of the seed.
        const int count = 1 + below (4);
        for (int i = 0; i < count; ++i)
            mutateOnce (bytes);
        return bytes;
    }

private:
    // Returns a value from 0 to n-1. For n of 0 or less it returns 0, so below (size + 1) on an
    // empty stream gives 0 rather than an invalid range.
    int below (int n) { return std::uniform_int_distribution<int> (0, std::max (0, n - 1)) (random); }

    // Writes little-endian and stops at the end of the buffer: at size - 2 only two bytes change.
    // The buffer never grows here.
    void put32 (Bytes& bytes, size_t at, std::uint32_t bits)
    {
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
            bytes[at + i] = (std::uint8_t) (bits >> (8 * i));
    }

    // Half the time this returns the bit pattern of a hostile float: NaN of either sign, an
    // infinity, a near-maximum value, a denormal or negative zero. Otherwise it returns an
    // integer: small counts (including 6 through 11, the versions seeded above) or the int
    // extremes.
    std::uint32_t interestingWord()
    {
        static const float floats[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                        3.4e38f, -3.4e38f, 1.0e-45f, -0.0f, 1.0e9f, -1.0e9f };
        static const int ints[] = { 0, 1, -1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 255, 65536, 1 << 30,
                                    std::numeric_limits<int>::max(), std::numeric_limits<int>::min() };

        if (below (2) == 0)
        {
            std::uint32_t bits = 0;
            const float f = floats[below ((int) std::size (floats))];
            // Copies the float's bits with memcpy, which reinterprets them without breaking
            // aliasing rules.
            std::memcpy (&bits, &f, 4);
            return bits;
        }

        return (std::uint32_t) ints[below ((int) std::size (ints))];
    }

    void mutateOnce (Bytes& bytes)
    {
        const int size = (int) bytes.size();

        // The nine cases are: flip a bit, replace a byte, write a word at a random offset,
        // truncate, append up to 63 bytes, erase a run, insert a run, overwrite the leading word,
        // and overwrite the reverb length.
        switch (below (9))
        {
            case 0:
                if (size > 0)
                    bytes[(size_t) below (size)] ^= (std::uint8_t) (1u << below (8));
                break;
            case 1:
                if (size > 0)
                    bytes[(size_t) below (size)] = (std::uint8_t) below (256);
                break;
            case 2:
                if (size > 0)
                    put32 (bytes, (size_t) below (size), interestingWord());
                break;
            case 3:
                // The kept length ranges from 0 to size, so the whole stream may also survive
                // untouched.
                bytes.resize ((size_t) below (size + 1));
                break;
            case 4:
                for (int n = below (64); n > 0; --n)
                    bytes.push_back ((std::uint8_t) below (256));
                break;
            case 5:
                if (size > 0)
                {
                    const int from = below (size);
                    // Because from is below size, size - from is at least 1 and the erase never
                    // passes the end. For example, with size 5 and from 4 the length is 1.
                    const int length = 1 + below (std::min (16, size - from));
                    bytes.erase (bytes.begin() + from, bytes.begin() + from + length);
                }
                break;
            case 6:
            {
                // The insert position ranges from 0 to size, so bytes can also be inserted at the
                // very end or into an empty stream.
                const int at = below (size + 1);
                Bytes extra ((size_t) (1 + below (16)));
                for (auto& b : extra)
                    b = (std::uint8_t) below (256);
                bytes.insert (bytes.begin() + at, extra.begin(), extra.end());
                break;
            }
            case 7:
                if (size >= 4)
                    put32 (bytes, 0, interestingWord());
                break;
            // The size check of 231, which is 227 + 4, skips streams too short to hold the whole
            // length word instead of writing part of it.
            default:
                // The reverb length of the main layout.
                if (size >= 231)
                    put32 (bytes, 227, interestingWord());
                break;
        }
    }

    // This single generator is shared across all calls. Adding or removing any call to below
    // shifts every later iteration's mutations.
    std::mt19937 random;
};

::testing::AssertionResult readingIsSafe (const VocalStateReading& reading, size_t inputSize)
{
    // The reverb state is a copy of bytes from the input, so it can never be longer than the
    // input.
    if (reading.values.reverbState.getSize() > inputSize)
        return ::testing::AssertionFailure() << "reverb state larger than the stream";

    // The negated form also rejects NaN, because every comparison with NaN is false.
    for (auto v : reading.legacyCurve)
        if (! (v >= -100.0f && v <= 100.0f))
            return ::testing::AssertionFailure() << "curve value " << v;

    if (reading.bandsRead < 0 || reading.bandsRead > 6)
        return ::testing::AssertionFailure() << "bands read " << reading.bandsRead;

    return allFieldsInRange (reading.values);
}

// Two sines, with a phase offset of 0.7 radians on the second channel and a peak of at most 0.8.
// Continuing from offset makes consecutive blocks one unbroken signal.
void fillSignal (juce::AudioBuffer<float>& buffer, int offset)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.6f * std::sin (0.043f * (float) (offset + i) + 0.7f * (float) ch)
                                       + 0.2f * std::sin (1.9f * (float) (offset + i)));
}
} // namespace

TEST (VocalStateFuzz, ReaderKeepsEveryMutatedStreamInRange)
{
    const auto seeds = seedStreams();
    Mutator mutator (0x5eed0001u);

    // 100000 iterations cycle through the 14 seeds, so each seed comes back with different
    // mutations every 14 iterations.
    for (int iteration = 0; iteration < 100000; ++iteration)
    {
        const auto& seed = seeds[(size_t) iteration % seeds.size()];
        const auto bytes = mutator.mutate (seed);
        const auto reading = VocalStateStream::read (bytes.data(), bytes.size());
        ASSERT_TRUE (readingIsSafe (reading, bytes.size())) << "iteration " << iteration;

        // What the reader accepted, the writer writes again and the reader reads back unchanged.
        const auto rewritten = VocalStateStream::write (reading.values);
        const auto again = VocalStateStream::read (rewritten.getData(), rewritten.getSize());
        // The rewritten stream may be up to fixedSize larger than the damaged input, so the bound
        // on its reverb state is raised by that amount.
        ASSERT_TRUE (readingIsSafe (again, bytes.size() + VocalStateStream::fixedSize)) << "iteration " << iteration;
        ASSERT_EQ (again.values.gateRatio, reading.values.gateRatio) << "iteration " << iteration;
    }
}

TEST (VocalStateFuzz, ProcessorSurvivesMutatedStatesWhilePlaying)
{
    const auto seeds = seedStreams();
    Mutator mutator (0x5eed0002u);

    OrbelinProcessor processor;
    // One processor is prepared once and loads all 4000 states in a row, so whatever one load
    // leaves behind carries into the next.
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    int played = 0;

    for (int iteration = 0; iteration < 4000; ++iteration)
    {
        const auto& seed = seeds[(size_t) iteration % seeds.size()];
        const auto bytes = mutator.mutate (seed);
        processor.setStateInformation (bytes.data(), (int) bytes.size());

        // On every fifth iteration (0, 5, 10 and so on) the applied settings are captured and
        // range-checked.
        if (iteration % 5 == 0)
        {
            ASSERT_TRUE (allFieldsInRange (VocalStateApply::capture (processor))) << "iteration " << iteration;
        }

        // Play past the mute so that the loaded settings are heard.
        processor.pendingMuteSamples.store (0);
        // played advances by 256 samples per block, so the test signal stays continuous across
        // iterations.
        fillSignal (buffer, played);
        processor.processBlock (buffer, midi);
        played += buffer.getNumSamples();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "iteration " << iteration;
    }

    // Whatever was loaded last, the processor still saves a stream it can read back.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto reading = VocalStateStream::read (state.getData(), state.getSize());
    // Whatever stream was loaded last, saving still writes version 11 with the beat gate present.
    EXPECT_EQ (reading.version, 11);
    EXPECT_TRUE (reading.hasBeatGate);
}

TEST (VocalStateFuzz, DeeplyNestedReverbStateIsNotParsed)
{
    // Nested deep enough to exhaust the stack of a recursive XML reader.
    std::string text;
    // 200000 "<a>" tags make 600000 characters. The payload's length word also counts the
    // terminating null written after them.
    for (int i = 0; i < 200000; ++i)
        text += "<a>";
    juce::MemoryBlock payload;
    {
        juce::MemoryOutputStream out (payload, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size() + 1);
        out.write (text.c_str(), text.size() + 1);
    }

    OrbelinProcessor processor;
    processor.reverb->setParameterValue ("masterVolume", -9.0f);
    const auto bytes = buildStream (distinctSnapshot (payload), 11);
    processor.setStateInformation (bytes.data(), (int) bytes.size());

    // masterVolume staying at -9 shows the nested payload never reached the reverb. The remaining
    // checks show the call still left the processor with these settings.
    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("masterVolume"), -9.0f);
    EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("dryWet"), 35.0f);
    EXPECT_TRUE (processor.reverbEnabled.load());
    EXPECT_EQ (processor.beatGate.getDivision(), 3);
}

TEST (VocalStateFuzz, ReverbStateWithBrokenUtf8IsNotParsed)
{
    // Valid XML up to a multi-byte sequence cut short at the very end of the text.
    const std::string text = "<Parameters><PARAM id=\"masterVolume\" value=\"-3\"/> \xf0";
    juce::MemoryBlock payload;
    {
        juce::MemoryOutputStream out (payload, false);
        out.writeInt (0x21324356);
        // The declared length covers the whole text, so it ends on the lone lead byte \xf0.
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
    }

    // And valid text whose header cuts a multi-byte character in two.
    const std::string accented = "<Parameters><PARAM id=\"masterVolume\" value=\"-3\"/> \xc3\xa9</Parameters>";
    juce::MemoryBlock cutPayload;
    {
        juce::MemoryOutputStream out (cutPayload, false);
        out.writeInt (0x21324356);
        // The declared length stops at the position of \xa9, so the counted text ends on a lone
        // \xc3. The full text and its null are still written after it.
        out.writeInt ((int) accented.find ('\xa9'));
        out.write (accented.data(), accented.size() + 1);
    }

    // Each payload gets a fresh processor, so one case's load cannot mask a failure in the other.
    for (const auto* state : { &payload, &cutPayload })
    {
        OrbelinProcessor processor;
        processor.reverb->setParameterValue ("masterVolume", -9.0f);
        const auto bytes = buildStream (distinctSnapshot (*state), 11);
        processor.setStateInformation (bytes.data(), (int) bytes.size());

        EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("masterVolume"), -9.0f);
        EXPECT_FLOAT_EQ (processor.reverb->getParameterValue ("dryWet"), 35.0f);
    }
}
