// The vocal plug-in's state through the built bundle, as a host stores it: the stream inside the
// host's state, and a round trip of every stored field (load, save, new instance, load, save
// again: the same bytes).
#include "StateTestStreams.h"

#include "tests/support/HostTestHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace statetest;

namespace
{
std::unique_ptr<veltrane::host::HostedPlugin> loadMelisorn()
{
    return veltrane::test::loadBundle ("Melisorn");
}

// The plug-in's own bytes inside the host's state (the wrapper appends its private data after them).
Bytes componentBytes (const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        throw std::runtime_error ("host state without a component state");

    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    return toBytes (component);
}

juce::MemoryBlock hostStateFor (const Bytes& stream)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (stream.data(), stream.size()).toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

size_t reverbLengthOf (const Bytes& stream)
{
    return (size_t) i32At (stream, VocalStateStream::reverbLengthOffset);
}

// Offsets in the field tables assume an empty reverb state.
size_t shifted (size_t offset, size_t reverbLength)
{
    return offset >= VocalStateStream::reverbStateOffset ? offset + reverbLength : offset;
}

// The reverb state of a fresh instance with one parameter moved.
juce::MemoryBlock reverbStateWith (const Bytes& freshStream, const char* parameterId, float value)
{
    const auto length = reverbLengthOf (freshStream);
    auto xml = juce::AudioProcessor::getXmlFromBinary (freshStream.data() + VocalStateStream::reverbStateOffset, (int) length);
    if (xml == nullptr)
        throw std::runtime_error ("the reverb state is not XML");

    bool found = false;
    for (auto* parameter : xml->getChildIterator())
        if (parameter->getStringAttribute ("id") == parameterId)
        {
            parameter->setAttribute ("value", value);
            found = true;
        }

    if (! found)
        throw std::runtime_error ("no such reverb parameter");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

} // namespace

// Values in the state's trailer outside their parameter's range are refused one by one: the host
// sees those parameters keep their values while the others load.
TEST (VocalStateHost, TrailerValuesOutsideTheirRangeAreRefusedOneByOne)
{
    auto plugin = loadMelisorn();
    const auto fresh = componentBytes (plugin->saveState());
    auto stream = buildStream (distinctSnapshot (reverbStateWith (fresh, "masterVolume", -12.0f)), 11);
    appendTrailer (stream, { { "deEsserRatio", 1.0e30f }, { "intensity", -1.0e30f }, { "gateHold", 5.0e4f },
                             { "bypass", 1.0f } });

    ASSERT_TRUE (plugin->setParameter ("deEsserRatio", 0.3f));
    ASSERT_TRUE (plugin->setParameter ("intensity", 0.4f));
    ASSERT_TRUE (plugin->setParameter ("gateHold", 0.6f));
    plugin->loadState (hostStateFor (stream));

    EXPECT_NEAR (plugin->getParameter ("deEsserRatio"), 0.3f, 0.01f);
    EXPECT_NEAR (plugin->getParameter ("intensity"), 0.4f, 0.01f);
    EXPECT_NEAR (plugin->getParameter ("gateHold"), 0.6f, 0.01f);
    EXPECT_EQ (plugin->getParameterText ("bypass"), plugin->getParameterText ("bypass", 1.0f)) << "the good value loads";
    for (const auto& p : plugin->parameters())
        EXPECT_TRUE (std::isfinite (plugin->getParameter (p.id))) << p.name;
}

TEST (VocalStateHost, FreshInstanceSavesAVersion11Stream)
{
    auto plugin = loadMelisorn();
    const auto stream = componentBytes (plugin->saveState());

    ASSERT_GE (stream.size(), 455u);
    EXPECT_EQ (stream[0], 0x0B);
    EXPECT_EQ (stream[1], 0x00);
    EXPECT_EQ (stream[2], 0x00);
    EXPECT_EQ (stream[3], 0x00);

    const auto length = reverbLengthOf (stream);
    ASSERT_GT (length, 0u);
    ASSERT_GE (stream.size(), 455u + length);
    EXPECT_NE (juce::AudioProcessor::getXmlFromBinary (stream.data() + 231, (int) length), nullptr);

    // What follows the stream is the wrapper's own data, never part of ours.
    const juce::String tail (juce::CharPointer_UTF8 ((const char*) stream.data() + stream.size() - 15),
                             juce::CharPointer_UTF8 ((const char*) stream.data() + stream.size()));
    EXPECT_TRUE (stream.size() == 455u + length || tail == "JUCEPrivateData");
}

TEST (VocalStateHost, EveryStoredFieldRoundTripsByteForByte)
{
    auto first = loadMelisorn();
    const auto fresh = componentBytes (first->saveState());

    auto stored = distinctSnapshot (reverbStateWith (fresh, "masterVolume", -12.0f));
    // Without audio the delay saves its initial smoothed level whatever its target (checked in
    // the unit tests); keep the stored one equal to it so the comparison below holds.
    stored.delayLevel = 0.25f;
    first->loadState (hostStateFor (buildStream (stored, 11)));

    const auto state = first->saveState();
    const auto stream = componentBytes (state);
    const auto length = reverbLengthOf (stream);
    ASSERT_GE (stream.size(), 455u + length);

    auto found = stored;
    for (const auto& f : floatFields())
    {
        const auto offset = shifted (f.offset, length);
        const auto value = f32At (stream, offset);
        // Modulator values pass through their parameters, which keep them on the parameter grid.
        EXPECT_NEAR (value, f.field (found), f.name.rfind ("modulator", 0) == 0 ? 1.0e-3f : 0.0f) << f.name;
    }

    for (const auto& f : intFields())
    {
        const auto offset = shifted (f.offset, length);
        EXPECT_EQ (f.isByte ? (int) stream.at (offset) : i32At (stream, offset), f.field (stored)) << f.name;
    }

    auto reverbXml = juce::AudioProcessor::getXmlFromBinary (stream.data() + 231, (int) length);
    ASSERT_NE (reverbXml, nullptr);
    for (auto* parameter : reverbXml->getChildIterator())
    {
        if (parameter->getStringAttribute ("id") == "masterVolume")
            EXPECT_NEAR (parameter->getDoubleAttribute ("value"), -12.0, 1.0e-4);
        if (parameter->getStringAttribute ("id") == "dryWet")
            EXPECT_NEAR (parameter->getDoubleAttribute ("value"), 35.0, 1.0e-4);
    }

    auto second = loadMelisorn();
    second->loadState (state);
    EXPECT_EQ (second->saveState(), state);

    // The host sees the loaded modulator, and only the modulator.
    EXPECT_EQ (second->getParameterText ("modulatorEnabled"), first->getParameterText ("modulatorEnabled"));
    EXPECT_NEAR (second->getParameter ("modulatorDepth"), 12.5f / 30.0f, 1.0e-4f);
}

TEST (VocalStateHost, DamagedStreamsLoadWithoutHarm)
{
    auto plugin = loadMelisorn();
    const auto fresh = componentBytes (plugin->saveState());
    const Bytes stream (fresh.begin(), fresh.begin() + (long) (455 + reverbLengthOf (fresh)));

    std::vector<Bytes> damaged;
    damaged.push_back ({});
    damaged.push_back (Bytes (stream.begin(), stream.begin() + 100));
    auto hugeLength = stream;
    putI32 (hugeLength, 227, 0x7fffffff);
    damaged.push_back (hugeLength);
    auto poisoned = stream;
    for (const auto& f : floatFields())
        putF32 (poisoned, shifted (f.offset, reverbLengthOf (stream)), std::numeric_limits<float>::quiet_NaN());
    damaged.push_back (poisoned);

    for (const auto& bytes : damaged)
    {
        plugin->loadState (hostStateFor (bytes));

        juce::AudioBuffer<float> audio (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.4f * std::sin (0.06f * (float) i));
        const auto output = plugin->render (audio);

        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << bytes.size();
                peak = std::max (peak, std::abs (output.getSample (ch, i)));
            }
        EXPECT_GT (peak, 0.0f) << "damaged stream of " << bytes.size() << " bytes silenced the plug-in";
    }
}

// A host saves a project with bypass on, parameters away from their defaults and a matched chain
// (the match's curve and dynamics, which no parameter shows), closes it and opens it again in a
// fresh instance: every parameter comes back, the new instance saves the same bytes, and with
// bypass off both instances turn the same input into the same output.
TEST (VocalStateHost, ParametersBypassAndTheMatchSurviveSaveAndReload)
{
    auto first = loadMelisorn();
    const auto fresh = componentBytes (first->saveState());
    auto matched = distinctSnapshot (reverbStateWith (fresh, "masterVolume", -12.0f));
    matched.delayLevel = 0.25f;   // the level a delay that has not run yet saves
    first->loadState (hostStateFor (buildStream (matched, 11)));

    // Normalised values; none is a default, and several have no field in the stream.
    const std::vector<std::pair<const char*, float>> values {
        { "intensity", 0.4f }, { "gateHold", 0.6f }, { "preCompAutoMakeup", 0.0f }, { "eqBand3", 0.7f },
        { "eqBand17", 0.25f }, { "deEsserRatio", 0.3f }, { "deEsserAttack", 0.7f }, { "deEsserRelease", 0.2f },
        { "deEsserMaxReduction", 0.2f }, { "deEsserWideband", 1.0f }, { "deEsserStereoLink", 0.0f },
        { "compAutoMakeup", 0.0f }, { "compMakeupGain", 0.6f }, { "airTargetLevel", 0.3f }, { "delayHPF", 0.5f },
        { "delayLPF", 0.6f }, { "delayPingPong", 0.0f }, { "djfxPreset", 0.2f }, { "modulatorDepth", 0.3f },
    };
    for (const auto& [id, value] : values)
        ASSERT_TRUE (first->setParameter (id, value)) << id;
    first->setBypassed (true);

    const auto state = first->saveState();
    auto second = loadMelisorn();
    second->loadState (state);

    // The host keeps the values it set; the plug-in holds them on each parameter's step grid.
    for (const auto& p : first->parameters())
    {
        EXPECT_NEAR (second->getParameter (p.id), first->getParameter (p.id), 0.01f) << p.name;
        EXPECT_EQ (second->getParameterText (p.id), first->getParameterText (p.id)) << p.name;
    }
    EXPECT_EQ (second->getParameterText ("bypass"), first->getParameterText ("bypass", 1.0f));
    EXPECT_EQ (second->saveState(), state);

    juce::AudioBuffer<float> input (2, 48000);
    juce::Random random (77);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, 0.3f * std::sin (0.031f * (float) i) * (1.0f + 0.5f * std::sin (0.0007f * (float) i))
                                        + 0.02f * (random.nextFloat() - 0.5f));

    first->setBypassed (false);
    second->setBypassed (false);
    const auto before = first->render (input);
    const auto after = second->render (input);

    float largestDifference = 0.0f, peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            largestDifference = std::max (largestDifference, std::abs (before.getSample (ch, i) - after.getSample (ch, i)));
            peak = std::max (peak, std::abs (before.getSample (ch, i)));
        }
    EXPECT_GT (peak, 0.0f);
    EXPECT_EQ (largestDifference, 0.0f);
}

// A fresh instance through the bundle: each parameter's value as the host shows it is the setting
// its block runs with, as the saved state's fields hold it (E is the offset after the reverb).
TEST (VocalStateHost, FreshInstanceShowsTheHostWhatItsBlocksRun)
{
    auto plugin = loadMelisorn();
    const auto stream = componentBytes (plugin->saveState());
    const auto e = VocalStateStream::reverbStateOffset + reverbLengthOf (stream);

    enum Kind { number, percent, onOff, choice };
    struct Row
    {
        const char* id;
        size_t offset;
        Kind kind;
        int lastChoice = 0;
    };
    const Row rows[] = {
        { "eqInputGain", 106, number }, { "eqBrightness", 110, number }, { "eqLowcutEnabled", 114, onOff }, { "eqLowcutFreq", 115, number },
        { "preCompThreshold", 119, number }, { "preCompRatio", 123, number }, { "preCompAttack", 127, number },
        { "preCompRelease", 131, number }, { "preCompInputGain", 135, number }, { "preCompMakeupGain", 139, number },
        { "compThreshold", 144, number }, { "compRatio", 148, number }, { "compAttack", 152, number },
        { "compRelease", 156, number }, { "compInputGain", 160, number }, { "compMakeupGain", 164, number },
        { "deEsserThreshold", 181, number },
        { "preCompEnabled", 187, onOff }, { "eqEnabled", 188, onOff }, { "deEsserEnabled", 189, onOff }, { "compEnabled", 190, onOff },
        { "gateThreshold", 191, number }, { "gateRange", 195, number }, { "gateRatio", 199, number },
        { "gateAttack", 203, number }, { "gateHold", 207, number }, { "gateRelease", 211, number },
        { "gateFilterEnabled", 215, onOff }, { "gateHPF", 216, number }, { "gateLPF", 220, number },
        { "gateAutoThreshold", 224, onOff }, { "gateEnabled", 225, onOff }, { "reverbEnabled", 226, onOff },
        { "delayEnabled", e, onOff }, { "delayAutoMode", e + 1, onOff }, { "delayTime", e + 2, choice, 6 },
        { "delayFeedback", e + 10, percent }, { "delayMix", e + 14, percent }, { "delayAutoSensitivity", e + 18, percent },
        { "airEnabled", e + 22, onOff }, { "airTargetLevel", e + 23, number }, { "airSensitivity", e + 27, percent },
        { "airMaxCompensation", e + 31, number },
        { "modulatorEnabled", e + 47, onOff }, { "modulatorRate", e + 48, number }, { "modulatorDepth", e + 52, number },
        { "modulatorDelay", e + 56, number }, { "modulatorFeedback", e + 60, number }, { "modulatorCrossMix", e + 64, number },
        { "modulatorMix", e + 68, number }, { "modulatorOutput", e + 72, number }, { "modulatorPhase", e + 76, number },
        { "modulatorLfoType", e + 80, choice, 1 }, { "modulatorTape", e + 84, onOff }, { "modulatorFbInvert", e + 85, onOff },
        { "modulatorMixInvert", e + 86, onOff },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto text = plugin->getParameterText (row.id);
        switch (row.kind)
        {
            case onOff:
                EXPECT_EQ (text, stream.at (row.offset) != 0 ? "On" : "Off");
                break;
            case choice:
                EXPECT_EQ (juce::roundToInt (plugin->getParameter (row.id) * (float) row.lastChoice), i32At (stream, row.offset)) << text;
                break;
            case percent:
                EXPECT_NEAR (text.getFloatValue() / 100.0f, f32At (stream, row.offset), 0.0101f) << text;
                break;
            case number:
                // The texts show one decimal, or whole numbers cut toward zero.
                EXPECT_NEAR (text.getFloatValue(), f32At (stream, row.offset), text.containsChar ('.') ? 0.051f : 1.0f) << text;
                break;
        }
    }
}
