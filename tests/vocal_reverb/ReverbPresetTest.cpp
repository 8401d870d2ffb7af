// Tests of the built-in reverb presets: the table, the embedded files, and what applying a
// preset does to the reverb.
#include "ReverbTestHelpers.h"

#include "vocal/processor/reverb/ReverbPresets.h"

#include <gtest/gtest.h>

using namespace reverb_test;
namespace ids = ReverbParameterIds;

TEST (ReverbPresetTable, ListsThirteenEmbeddedPresetsInTableOrder)
{
    const juce::StringArray expected { "Default", "Quillmar Ballad 1", "Quillmar Ballad 2", "Quillmar Ballad 3",
                                       "Quillmar Ballad 4", "Quillmar Ballad 5", "Quillmar Ballad 6", "Quillmar 480",
                                       "Quillmar PCM96", "Vocal 1", "Vocal 2", "Vocal 3", "Vocal 4" };
    // Thirteen names in table order. Vocal 5 is the table's last row, but it is left out of the
    // available list, and its resource lookup below finds nothing.
    EXPECT_EQ (availableBuiltInReverbPresets(), expected);
    EXPECT_FALSE (availableBuiltInReverbPresets().contains ("Vocal 5"));
    EXPECT_STREQ (builtInReverbPresets.back().displayName, "Vocal 5");
}

TEST (ReverbPresetTable, ResourceNamesFollowTheFileNames)
{
    // For every row, Vocal 5 included, the resource name made from the file name must equal the
    // stored one.
    for (const auto& row : builtInReverbPresets)
        EXPECT_EQ (reverbPresetResourceName (row.fileName), juce::String (row.resourceName));
}

TEST (ReverbPresetResources, LookUpByExactResourceNameOnly)
{
    int size = -1;
    // Default is found under "Default_xml" with 1331 bytes that begin with a CRLF-ended XML
    // declaration.
    auto* data = findReverbPresetResource ("Default_xml", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, 1331);
    EXPECT_TRUE (juce::String::fromUTF8 (data, size).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    // Lookup is exact and case-sensitive. The file name with its dot, other letter cases, an empty
    // name, an unrelated resource and Vocal 5 all fail. size is set to -1 first, so the check
    // proves that a failed lookup writes 0.
    for (const char* missing : { "Vocal_5_xml", "Default.xml", "default_xml", "DEFAULT_XML", "", "Lang_English_txt" })
    {
        size = -1;
        EXPECT_EQ (findReverbPresetResource (missing, size), nullptr) << missing;
        EXPECT_EQ (size, 0) << missing;
    }
    size = -1;
    // A null name is also a failed lookup that writes size 0.
    EXPECT_EQ (findReverbPresetResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

//==============================================================================
struct PresetValues
{
    const char* name;
    std::vector<float> values; // in the order of presetTableIds
};
static void PrintTo (const PresetValues& p, std::ostream* os) { *os << p.name; }

// The 22 parameters a preset's values are checked against; each PresetValues row lists one value
// per id, in this order.
static const std::vector<const char*> presetTableIds {
    "lowPreDelay", "lowGain", "lowDiffusion", "lowDecay", "lowBoost", "highPreDelay", "highGain", "highDiffusion",
    "highDecay", "highWidth", "highDamping", "crossoverFreq", "eq1Freq", "eq1Gain", "eq1Q", "eq2Freq", "eq2Gain",
    "eq2Q", "eq3Freq", "eq3Gain", "eq3Q", "masterVolume"
};

class ReverbEmbeddedPreset : public testing::TestWithParam<PresetValues> {};

TEST_P (ReverbEmbeddedPreset, ParsesAndAppliesItsValues)
{
    const auto& preset = GetParam();
    // Guards the table itself: a row with a missing or extra value fails here instead of shifting
    // every later comparison.
    ASSERT_EQ (preset.values.size(), presetTableIds.size());

    const auto text = embeddedReverbPresetText (preset.name);
    ASSERT_TRUE (text.isNotEmpty());
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    // Each embedded file has the Parameters root, 31 children and no bpm element.
    EXPECT_EQ (xml->getNumChildElements(), 31);
    EXPECT_EQ (xml->getChildByAttribute ("id", "bpm"), nullptr);

    QuillmarReverbAudioProcessor reverb;
    // bpm and dryWet are set away from their defaults, so the checks below show that applying
    // leaves the tempo alone and forces the wet share.
    reverb.setParameterValue (ids::bpm, 123.4f);
    reverb.setParameterValue (ids::dryWet, 80.0f);
    ASSERT_TRUE (applyReverbPreset (reverb, text));

    for (size_t i = 0; i < presetTableIds.size(); ++i)
        EXPECT_NEAR (reverb.getParameterValue (presetTableIds[i]), preset.values[i], 1.0e-3f) << presetTableIds[i];

    // Ids outside presetTableIds end the same for every preset: bpmSync on, both room sizes 1,
    // early reflections off and lowWidth 2.
    EXPECT_EQ (reverb.getParameterValue (ids::bpmSync), 1.0f);
    EXPECT_EQ (reverb.getParameterValue (ids::lowRoomSize), 1.0f);
    EXPECT_EQ (reverb.getParameterValue (ids::highRoomSize), 1.0f);
    EXPECT_EQ (reverb.getParameterValue (ids::lowER), 0.0f);
    EXPECT_EQ (reverb.getParameterValue (ids::highER), 0.0f);
    EXPECT_EQ (reverb.getParameterValue (ids::lowWidth), 2.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::dryWet), 35.0f);
    EXPECT_NEAR (reverb.getParameterValue (ids::bpm), 123.4f, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Table, ReverbEmbeddedPreset, testing::Values (
    PresetValues { "Default",           { 0, -6, 1, 3, 6, 3, -5.3f, 1, 3, 2, 0, 777, 506, 5.9f, 6, 3000, -20, 15.2f, 12599, 3, 12, 1.2f } },
    PresetValues { "Quillmar Ballad 1", { 0, -6, 1, 3.5f, 5.8f, 1, -7.9f, 1, 3.2f, 2, 0, 689, 1976, -8, 20, 5063, -24, 16, 10194, 6, 3, 3 } },
    PresetValues { "Quillmar Ballad 2", { 0, -6, 1, 2.7f, 5, 1, -5.5f, 1, 3.2f, 2, 0, 682, 800, -24, 20, 1500, -5.5f, 15.8f, 10676, 6, 8.7f, 3 } },
    PresetValues { "Quillmar Ballad 3", { 0, -6.6f, 1, 3, 4.8f, 2, -7.5f, 1, 3.6f, 2, 0.11f, 689, 1976, -8.9f, 20, 5063, -24, 15.2f, 11194, 2.3f, 16.5f, 3 } },
    PresetValues { "Quillmar Ballad 4", { 0, -4.9f, 0.87f, 3, 6, 3, -6, 0.77f, 3.5f, 2, 0, 771, 800, -24, 15, 1219, -8.7f, 20, 11872, 8, 8, 3 } },
    PresetValues { "Quillmar Ballad 5", { 0, -9.9f, 1, 3, 4.2f, 3, -13, 1, 3.6f, 2, 0, 747, 1292, 1.5f, 9.7f, 2805, 1.5f, 5.9f, 7812, 5.7f, 6.9f, 4 } },
    PresetValues { "Quillmar Ballad 6", { 0, -5.6f, 1, 2.9f, 3.9f, 0, -7.5f, 1, 3.4f, 2, 0, 808, 250, -24, 20, 2805, 1.5f, 5.9f, 4000, 0, 6.9f, 0 } },
    PresetValues { "Quillmar 480",      { 0, -8, 1, 3.2f, 0, 3, -8, 1, 2.8f, 1.7f, 0, 800, 250, -24, 20, 800, -24, 16, 10671, 3.9f, 8, 5 } },
    PresetValues { "Quillmar PCM96",    { 0, -6, 1, 2.8f, 6, 2, -12, 1, 2.8f, 2, 0.2f, 800, 250, -24, 18.1f, 800, -24, 15, 10671, 3.9f, 8, 4 } },
    PresetValues { "Vocal 1",           { 0, -3, 1, 3, 6, 3, -6, 1, 3, 2, 0, 789, 852, 3, 6, 1893, 3, 6, 5281, -6, 6, 0 } },
    PresetValues { "Vocal 2",           { 2, -3.4f, 1, 2.9f, 3.4f, 3, -9.4f, 0.88f, 2.8f, 2, 0, 800, 250, -10, 18.1f, 800, -24, 19.4f, 10671, 3.9f, 8, 3 } },
    PresetValues { "Vocal 3",           { 3, -6, 1, 3.3f, 3.6f, 0, -4.2f, 0.88f, 2.8f, 1.09f, 0.12f, 800, 250, -24, 18.1f, 800, -24, 12.2f, 10671, 3.9f, 8, 4 } },
    PresetValues { "Vocal 4",           { 3, -6, 1, 3, 3.5f, 3, -4, 1, 3, 2, 0, 800, 250, -24, 20, 800, -8, 18.2f, 10671, 3.9f, 6, 2 } }),
    [] (const auto& info) { return juce::String (info.param.name).removeCharacters (" ").toStdString(); });

TEST (ReverbPresetLookup, FindsPresetsByDisplayOrFileName)
{
    // A preset is found by its display name or by that name with ".xml". An unknown name, a path
    // with "../" and an empty name give empty text.
    EXPECT_EQ (embeddedReverbPresetText ("Vocal 1"), embeddedReverbPresetText ("Vocal 1.xml"));
    EXPECT_TRUE (embeddedReverbPresetText ("Vocal 1").isNotEmpty());
    EXPECT_TRUE (embeddedReverbPresetText ("Vocal 5").isEmpty());
    EXPECT_TRUE (embeddedReverbPresetText ("../Default").isEmpty());
    EXPECT_TRUE (embeddedReverbPresetText ({}).isEmpty());
}

//==============================================================================
struct RejectCase { const char* what; const char* text; };
static void PrintTo (const RejectCase& c, std::ostream* os) { *os << c.what; }

class ReverbPresetRejected : public testing::TestWithParam<RejectCase> {};

TEST_P (ReverbPresetRejected, LeavesTheReverbAsItIs)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.setParameterValue (ids::lowGain, -1.0f);
    reverb.setParameterValue (ids::dryWet, 60.0f);
    // Each case must make applyReverbPreset return false and leave lowGain at -1 and dryWet at 60.
    EXPECT_FALSE (applyReverbPreset (reverb, GetParam().text)) << GetParam().what;
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -1.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::dryWet), 60.0f);
}

// "nothing usable" holds only a non-finite value and an unknown id, so no parameter can be applied
// and the call returns false.
INSTANTIATE_TEST_SUITE_P (Table, ReverbPresetRejected, testing::Values (
    RejectCase { "empty", "" },
    RejectCase { "not xml", "lowGain = 5" },
    RejectCase { "error page", "<html><body>not found</body></html>" },
    RejectCase { "other root", "<Preset><PARAM id=\"lowGain\" value=\"5\"/></Preset>" },
    RejectCase { "nothing usable", "<Parameters><PARAM id=\"lowGain\" value=\"nan\"/><PARAM id=\"modRate\" value=\"1\"/></Parameters>" },
    RejectCase { "no params", "<Parameters/>" }));

TEST (ReverbPresetApply, AlwaysEndsAtThirtyFivePercentWet)
{
    QuillmarReverbAudioProcessor reverb;
    for (auto mode : { ReverbPresetLoad::clearTail, ReverbPresetLoad::keepTail })
    {
        // dryWet is reset to 5 each round, so the 35 comes from this apply in both load modes and
        // is not carried from the round before. The file's 80 is overridden.
        reverb.setParameterValue (ids::dryWet, 5.0f);
        ASSERT_TRUE (applyReverbPreset (reverb, "<Parameters><PARAM id=\"dryWet\" value=\"80\"/>"
                                                "<PARAM id=\"lowGain\" value=\"-2\"/></Parameters>", mode));
        EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::dryWet), 35.0f);
        EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -2.0f);
    }
}

TEST (ReverbPresetApply, NotifiesListenersOfTheWetShare)
{
    QuillmarReverbAudioProcessor reverb;
    // Records the last dryWet value the state reports to its listeners.
    struct Counter : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String& id, float value) override
        {
            if (id == ids::dryWet)
                last = value;
        }
        float last = -1.0f;
    } counter;
    reverb.parameters.addParameterListener (ids::dryWet, &counter);
    // Starting from 90, the listener can only see 35 if applying notifies it.
    reverb.setParameterValue (ids::dryWet, 90.0f);
    ASSERT_TRUE (applyReverbPreset (reverb, embeddedReverbPresetText ("Vocal 2")));
    EXPECT_FLOAT_EQ (counter.last, 35.0f);
    // The listener is a local destroyed before the reverb, so it is removed here and the state
    // keeps no pointer to it.
    reverb.parameters.removeParameterListener (ids::dryWet, &counter);
}

class ReverbPresetTail : public testing::TestWithParam<ReverbPresetLoad> {};
static void PrintTo (ReverbPresetLoad m, std::ostream* os) { *os << (m == ReverbPresetLoad::clearTail ? "clearTail" : "keepTail"); }

TEST_P (ReverbPresetTail, ClearsTheTailOnlyWhenAsked)
{
    QuillmarReverbAudioProcessor reverb;
    // The reverb is fully wet and excited with a block of noise, so it has a tail when the preset
    // loads.
    reverb.setParameterValue (ids::dryWet, 100.0f);
    reverb.prepareToPlay (44100.0, 4096);
    auto excite = noise (2, 4096, 90);
    process (reverb, excite);

    ASSERT_TRUE (applyReverbPreset (reverb, embeddedReverbPresetText ("Default"), GetParam()));
    // Applying forces dryWet to 35, so it is set back to 100 to hear only the reverb.
    reverb.setParameterValue (ids::dryWet, 100.0f);

    auto after = silence (2, 4096);
    process (reverb, after);
    // clearTail must give exact silence in the next block, while keepTail must still ring above
    // 1e-5.
    if (GetParam() == ReverbPresetLoad::clearTail)
        EXPECT_EQ (peak (after, 0), 0.0f);
    else
        EXPECT_GT (peak (after, 0), 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (Modes, ReverbPresetTail, testing::Values (ReverbPresetLoad::clearTail, ReverbPresetLoad::keepTail));
