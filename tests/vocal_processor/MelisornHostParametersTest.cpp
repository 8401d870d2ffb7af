// The vocal plug-in's parameters as a host sees them through the built bundle: count, order,
// VST3 IDs, names, default texts, and value texts away from the defaults.
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
// One row per parameter. The id is the plain layout ID, which the test maps to the host's VST3 ID.
// The name is the host's display name, and defaultText is the value text at the default.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
};

// The full list in host order. Texts follow the layout's formats: one decimal for dB, ms with
// decimals and ratios, whole numbers for Hz, whole ms and percent, the framework's text elsewhere.
const ExpectedParameter expectedParameters[] = {
    { "bypass", "Bypass", "Off" },
    { "intensity", "Intensity", "100%" },
    { "gateEnabled", "Gate On", "On" },
    { "gateThreshold", "Gate Threshold", "-33.0 dB" },
    { "gateRange", "Gate Range", "-30.0 dB" },
    { "gateRatio", "Gate Ratio", "15.0:1" },
    { "gateAttack", "Gate Attack", "5.0 ms" },
    { "gateHold", "Gate Hold", "80 ms" },
    { "gateRelease", "Gate Release", "120 ms" },
    { "gateHPF", "Gate HPF", "79 Hz" },
    { "gateLPF", "Gate LPF", "7999 Hz" },
    { "gateFilterEnabled", "Gate Filter", "On" },
    { "gateAutoThreshold", "Gate Auto", "On" },
    { "preCompEnabled", "Pre-Comp On", "On" },
    { "preCompThreshold", "Pre-Comp Threshold", "-15.0 dB" },
    { "preCompRatio", "Pre-Comp Ratio", "3.0:1" },
    { "preCompAttack", "Pre-Comp Attack", "39.0 ms" },
    { "preCompRelease", "Pre-Comp Release", "139 ms" },
    { "preCompInputGain", "Pre-Comp Input", "0.0 dB" },
    { "preCompMakeupGain", "Pre-Comp Makeup", "0.0 dB" },
    { "preCompAutoMakeup", "Pre-Comp Auto Makeup", "On" },
    { "eqEnabled", "EQ On", "On" },
    { "eqInputGain", "EQ Input Gain", "0.0 dB" },
    { "eqBrightness", "EQ Brightness", "0.0 dB" },
    { "eqLowcutEnabled", "Lowcut On", "On" },
    { "eqLowcutFreq", "Lowcut Freq", "60 Hz" },
    { "eqBand0", "68 Hz", "0.0 dB" },
    { "eqBand1", "72 Hz", "0.0 dB" },
    { "eqBand2", "80 Hz", "0.0 dB" },
    { "eqBand3", "85 Hz", "0.0 dB" },
    { "eqBand4", "90 Hz", "0.0 dB" },
    { "eqBand5", "100 Hz", "0.0 dB" },
    { "eqBand6", "125 Hz", "0.0 dB" },
    { "eqBand7", "160 Hz", "0.0 dB" },
    { "eqBand8", "200 Hz", "0.0 dB" },
    { "eqBand9", "250 Hz", "0.0 dB" },
    { "eqBand10", "315 Hz", "0.0 dB" },
    { "eqBand11", "400 Hz", "0.0 dB" },
    { "eqBand12", "500 Hz", "0.0 dB" },
    { "eqBand13", "630 Hz", "0.0 dB" },
    { "eqBand14", "800 Hz", "0.0 dB" },
    { "eqBand15", "1.0 kHz", "0.0 dB" },
    { "eqBand16", "1.2 kHz", "0.0 dB" },
    { "eqBand17", "1.6 kHz", "0.0 dB" },
    { "eqBand18", "2.0 kHz", "0.0 dB" },
    { "eqBand19", "2.5 kHz", "0.0 dB" },
    { "eqBand20", "3.2 kHz", "0.0 dB" },
    { "eqBand21", "4.0 kHz", "0.0 dB" },
    { "eqBand22", "5.0 kHz", "0.0 dB" },
    { "eqBand23", "6.8 kHz", "0.0 dB" },
    { "eqBand24", "8.0 kHz", "0.0 dB" },
    { "eqBand25", "10.0 kHz", "0.0 dB" },
    { "eqBand26", "12.5 kHz", "0.0 dB" },
    { "eqBand27", "16.0 kHz", "0.0 dB" },
    { "eqBand28", "20.0 kHz", "0.0 dB" },
    { "deEsserEnabled", "De-Esser On", "On" },
    { "deEsserThreshold", "De-Esser Threshold", "-39.0 dB" },
    { "deEsserRatio", "De-Esser Ratio", "9.0:1" },
    { "deEsserAttack", "De-Esser Attack", "2.0 ms" },
    { "deEsserRelease", "De-Esser Release", "39 ms" },
    { "deEsserMaxReduction", "De-Esser Max Reduction", "12.0 dB" },
    { "deEsserWideband", "De-Esser Wideband", "Off" },
    { "deEsserListen", "De-Esser Listen", "Off" },
    { "deEsserStereoLink", "De-Esser Stereo Link", "On" },
    { "compEnabled", "Compressor On", "On" },
    { "compThreshold", "Comp Threshold", "-15.0 dB" },
    { "compRatio", "Comp Ratio", "2.0:1" },
    { "compAttack", "Comp Attack", "39.0 ms" },
    { "compRelease", "Comp Release", "179 ms" },
    { "compInputGain", "Comp Input", "0.0 dB" },
    { "compMakeupGain", "Comp Makeup", "0.0 dB" },
    { "compAutoMakeup", "Comp Auto Makeup", "On" },
    { "airEnabled", "Air Comp On", "Off" },
    { "airTargetLevel", "Air Target", "-18.0 dB" },
    { "airSensitivity", "Air Sensitivity", "80%" },
    { "airMaxCompensation", "Air Max Comp", "16.0 dB" },
    { "delayEnabled", "Delay On", "On" },
    { "delayTime", "Delay Time", "1/4" },
    { "delayFeedback", "Delay Feedback", "60%" },
    { "delayMix", "Delay Mix", "100%" },
    { "delayHPF", "Delay HPF", "100 Hz" },
    { "delayLPF", "Delay LPF", "1000 Hz" },
    { "delayPingPong", "Ping Pong", "On" },
    { "delayAutoMode", "Delay Auto", "On" },
    { "delayAutoSensitivity", "Delay Auto Sensitivity", "19%" },
    { "delayGain", "Delay Gain", "39%" },
    { "djfxPreset", "DJ FX Preset", "Accel 2 Measure" },
    { "reverbEnabled", "Reverb On", "Off" },
    { "modulatorEnabled", "Modulator On", "Off" },
    { "modulatorRate", "Modulator Rate", "0.40" },
    { "modulatorDepth", "Modulator Depth", "2.00" },
    { "modulatorDelay", "Modulator Delay", "0.50" },
    { "modulatorFeedback", "Modulator Feedback", "85" },
    { "modulatorCrossMix", "Modulator Cross Mix", "0" },
    { "modulatorMix", "Modulator Mix", "70" },
    { "modulatorOutput", "Modulator Output", "-3.0" },
    { "modulatorPhase", "Modulator Phase", "180" },
    { "modulatorLfoType", "Modulator LFO", "Triangle" },
    { "modulatorTape", "Modulator Tape", "Off" },
    { "modulatorFbInvert", "Modulator FB Invert", "On" },
    { "modulatorMixInvert", "Modulator Mix Invert", "Off" },
};

// Loads with the host loader's default channel count, because these tests only read parameters and
// identity.
std::unique_ptr<veltrane::host::HostedPlugin> loadMelisorn()
{
    juce::String error;
    auto plugin = veltrane::host::HostedPlugin::load (veltrane::host::bundlePath ("Melisorn"), 48000.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}
} // namespace

// The count must match, and each position i must have index i, the mapped VST3 ID, the name and
// the default text. Only position 0 may be flagged as the host's bypass parameter.
TEST (MelisornHostParameters, HostSeesExactlyTheLayoutInOrderWithIdsNamesAndDefaults)
{
    auto plugin = loadMelisorn();
    ASSERT_NE (plugin, nullptr);

    const auto parameters = plugin->parameters();
    // This is ASSERT rather than EXPECT, so the loop below cannot read past the end of
    // expectedParameters.
    ASSERT_EQ (parameters.size(), std::size (expectedParameters));

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& seen = parameters[i];
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (seen.index, (int) i);
        // The comparison is against the ID after vst3ParameterIdFor, not the plain layout string,
        // because the host sees the VST3 form.
        EXPECT_EQ (seen.id, juce::String (veltrane::host::vst3ParameterIdFor (expected.id)));
        EXPECT_EQ (seen.name, juce::String (expected.name));
        EXPECT_EQ (seen.defaultText, juce::String (expected.defaultText));
        // This requires the bypass parameter to be first and to be the only one the host treats as
        // bypass.
        EXPECT_EQ (seen.isBypass, i == 0);
    }
}

// Checks what the host reads from the bundle: a stereo in and out bus, a 10-second tail, and no
// MIDI in either direction.
TEST (MelisornHostParameters, IdentityIsTheVocalPluginWithStereoBuses)
{
    auto plugin = loadMelisorn();
    ASSERT_NE (plugin, nullptr);

    const auto identity = plugin->identity();
    EXPECT_EQ (identity.name, "Melisorn");
    EXPECT_EQ (identity.vendor, "Veltrane");
    EXPECT_EQ (identity.version, "1.0.0");
    EXPECT_EQ (identity.numInputChannels, 2);
    EXPECT_EQ (identity.numOutputChannels, 2);
    EXPECT_DOUBLE_EQ (identity.tailSeconds, 10.0);
    EXPECT_FALSE (identity.acceptsMidi);
    EXPECT_FALSE (identity.producesMidi);
}

// The minimum and maximum are used only to turn plainValue into the normalised value the host
// passes.
struct ValueTextCase
{
    const char* id;
    float plainMinimum, plainMaximum; // to normalise a linear range
    float plainValue;
    const char* text;
};

// Each case checks the text for a value other than the default, including both ends of a range.
TEST (MelisornHostParameters, ValueTextsAwayFromTheDefaults)
{
    auto plugin = loadMelisorn();
    ASSERT_NE (plugin, nullptr);

    // Linear ranges only, so the normalised value is plain arithmetic here.
    const ValueTextCase cases[] = {
        { "gateThreshold", -60.0f, 0.0f, -60.0f, "-60.0 dB" },
        { "gateThreshold", -60.0f, 0.0f, -12.5f, "-12.5 dB" },
        { "gateHold", 0.0f, 500.0f, 500.0f, "500 ms" },
        { "intensity", 0.0f, 1.0f, 0.5f, "50%" },
        { "intensity", 0.0f, 1.0f, 0.0f, "0%" },
        { "delayFeedback", 0.0f, 0.9f, 0.9f, "90%" },
        { "airSensitivity", 0.0f, 1.0f, 0.25f, "25%" },
        { "eqBand3", -18.0f, 18.0f, 4.0f, "4.0 dB" },
        { "eqBand28", -18.0f, 18.0f, -18.0f, "-18.0 dB" },
        { "deEsserMaxReduction", 0.0f, 24.0f, 24.0f, "24.0 dB" },
        { "modulatorPhase", 0.0f, 360.0f, 90.0f, "90" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.plainValue));
        // Worked example: gateThreshold −12.5 in [−60, 0] gives 47.5 / 60 ≈ 0.7917, which must
        // read "-12.5 dB". delayFeedback 0.9 in [0, 0.9] gives 1.0, which must read "90%", so
        // percent texts show the plain value × 100, not the normalised one.
        const auto normalised = (c.plainValue - c.plainMinimum) / (c.plainMaximum - c.plainMinimum);
        EXPECT_EQ (plugin->getParameterText (c.id, normalised), juce::String (c.text));
    }

    // Choices: the name of each end of the lists.
    EXPECT_EQ (plugin->getParameterText ("delayTime", 0.0f), "1/8");
    // For a choice, normalised 0 and 1 must name the first and last list entries. For delayTime
    // those are "1/8" and "1/2", matching the list in the layout test.
    EXPECT_EQ (plugin->getParameterText ("delayTime", 1.0f), "1/2");
    EXPECT_EQ (plugin->getParameterText ("djfxPreset", 0.0f), "1/4 Note");
    EXPECT_EQ (plugin->getParameterText ("djfxPreset", 1.0f), "Chop Glitch");
    // Only the 0 end is checked for the LFO type, so "Triangle" is covered only as the default
    // text in the first test.
    EXPECT_EQ (plugin->getParameterText ("modulatorLfoType", 0.0f), "Sine");
}

// The host's bypass switch must drive the "bypass" parameter itself: on gives exactly 1.0 with
// text "On", and off gives exactly 0.0.
TEST (MelisornHostParameters, HostBypassIsTheBypassParameter)
{
    auto plugin = loadMelisorn();
    ASSERT_NE (plugin, nullptr);

    plugin->setBypassed (true);
    EXPECT_EQ (plugin->getParameter ("bypass"), 1.0f);
    // With no value argument, the text is taken from the parameter's current value.
    EXPECT_EQ (plugin->getParameterText ("bypass"), "On");
    plugin->setBypassed (false);
    EXPECT_EQ (plugin->getParameter ("bypass"), 0.0f);
}
