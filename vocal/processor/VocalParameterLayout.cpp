// Builds the vocal plug-in's parameter list. The order here is the order the host shows and
// automates, so it must never change.
#include "VocalParameterLayout.h"

namespace VocalParameterLayout
{
namespace
{
using Ids = VocalParameterIds::Index;
using TextFunction = std::function<juce::String (float, int)>;

// Truncating to a whole number on purpose: 0.999 shows 99%, 7999.6 shows 7999 Hz.
juce::String wholeNumber (float value) { return juce::String ((int) value); }

// Adapts a one-argument formatter to the framework's (value, maximum length) text function; the
// length is ignored, so texts are never shortened.
TextFunction wrap (juce::String (*format) (float))
{
    return [format] (float value, int) { return format (value); };
}

// The string ID and the layout entry come from the same index, so a parameter's ID follows its Ids
// value.
juce::ParameterID idFor (Ids index)
{
    // "delayTime" changed its choice list once; its version hint tells hosts about it.
    return { VocalParameterIds::idOf (index), index == Ids::delayTime ? 2 : 1 };
}

// Holds a reference to the caller's layout, so it must not outlive it; each call appends one
// parameter, so the order of calls is the order the host lists them.
struct Adder
{
    juce::AudioProcessorValueTreeState::ParameterLayout& layout;

    void boolean (Ids index, const char* name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (idFor (index), name, defaultValue));
    }

    // The range snaps to multiples of step from minimum; a skew below 1 gives the low end more of
    // the control's travel. defaultValue is a plain value, not a normalised one.
    void number (Ids index, const juce::String& name, float minimum, float maximum, float step, float skew,
                 float defaultValue, juce::String (*format) (float))
    {
        juce::AudioParameterFloatAttributes attributes;
        // With a null format the attributes stay as they are, and the framework's own value text
        // is shown.
        if (format != nullptr)
            attributes = attributes.withStringFromValueFunction (wrap (format));

        layout.add (std::make_unique<juce::AudioParameterFloat> (idFor (index), name,
                                                                 juce::NormalisableRange<float> (minimum, maximum, step, skew),
                                                                 defaultValue, attributes));
    }

    // defaultIndex counts into names: delayTime's 3 selects "1/4".
    void choice (Ids index, const char* name, const juce::StringArray& names, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (idFor (index), name, names, defaultIndex));
    }
};
} // namespace

// The band is clamped to 0 .. numEqBands - 1, so an index out of range names the nearest end band
// instead of reading past the array.
juce::String bandName (int band)
{
    const auto frequency = bandFrequenciesHz[(size_t) juce::jlimit (0, VocalParameterIds::numEqBands - 1, band)];
    // Below 1 kHz the frequency is truncated to whole hertz: a centre of 80 is shown as "80 Hz".
    if (frequency < 1000.0f)
        return wholeNumber (frequency) + " Hz";

    // Divided in float: 1250 gives exactly 1.25 (printed as 1.2), 3150 a little above 3.15 (3.2).
    return juce::String (frequency / 1000.0f, 1) + " kHz";
}

// Step snapping leaves 0.8 as 0.79999995, which would truncate to 79%: a thousandth of a percent
// of tolerance absorbs that without rounding real fractions up (0.999 still shows 99%).
juce::String percentText (float value)          { return wholeNumber (value * 100.0f + 0.001f) + "%"; }
// Whole steps of 1 land on whole floats in these ranges, all below 2^24, so truncation needs no
// tolerance here: 79 is shown as "79 Hz".
juce::String wholeHertzText (float value)       { return wholeNumber (value) + " Hz"; }
// juce::String (value, 1) rounds to one decimal: -33 is shown as "-33.0 dB".
juce::String decibelText (float value)          { return juce::String (value, 1) + " dB"; }
juce::String wholeMillisecondText (float value) { return wholeNumber (value) + " ms"; }
// One decimal for the 0.1-step timings: 0.1 is shown as "0.1 ms".
juce::String millisecondText (float value)      { return juce::String (value, 1) + " ms"; }
// 15 is shown as "15.0:1".
juce::String ratioText (float value)            { return juce::String (value, 1) + ":1"; }

// A choice parameter stores its index, so inserting or reordering entries changes what saved
// states and automation select.
juce::StringArray delayTimeChoices()
{
    return { "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2" };
}

// 36 entries, indices 0 to 35. The layout's default 17 is "Accel 2 Measure"; the earlier default
// 28 listed in the header is "Ramp Up".
juce::StringArray djFxPresetChoices()
{
    return { "1/4 Note", "1/8 Note", "1/16 Note", "1/32 Note", "1/8 Triplet", "Accel 1/2-1/8",
             "Accel Complex", "Accel to Triplet", "Accel 1/4-Triplet", "Riser 1 Octave", "Riser 2 Octave",
             "Riser 3 Octave", "Riser Fast", "Melodic Up-Down", "Melodic Wave", "Up-Down Deep", "Delay Simple",
             "Accel 2 Measure", "Accel 1 Measure", "Ramp Up Smooth", "Ramp Up Stepped", "Ramp Up Exponential",
             "Ramp Up + Pitch", "Ramp Down Smooth", "Ramp Down Stepped", "Ramp Down + Pitch", "Ramp Up-Down",
             "Ramp Down", "Ramp Up", "Triplet Accel", "Triplet Decel", "Chop Forward", "Chop Reverse",
             "Chop Half Speed", "Chop Double Speed", "Chop Glitch" };
}

// Index 0 is "Sine" and index 1 is "Triangle", the layout's default.
juce::StringArray lfoTypeChoices()
{
    return { "Sine", "Triangle" };
}

// A parameter that the processor does not push into its block at construction has the block's own
// first setting as its default, so that a fresh instance's host shows what runs (and the host's
// "reset to default" gives the sound of a fresh instance).
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    Adder add { layout };
    // A skew of 1 maps the control evenly; the skewed parameters use 0.5.
    constexpr float linear = 1.0f;
    constexpr float skewed = 0.5f;

    add.boolean (Ids::bypass, "Bypass", false);
    // Shown through percentText: the default 1.0 is shown as "100%".
    add.number (Ids::intensity, "Intensity", 0.0f, 1.0f, 0.01f, linear, 1.0f, percentText);

    add.boolean (Ids::gateEnabled, "Gate On", true);
    add.number (Ids::gateThreshold, "Gate Threshold", -60.0f, 0.0f, 0.1f, linear, -33.0f, decibelText);
    add.number (Ids::gateRange, "Gate Range", -60.0f, 0.0f, 0.1f, linear, -30.0f, decibelText);
    add.number (Ids::gateRatio, "Gate Ratio", 1.0f, 50.0f, 0.1f, skewed, 15.0f, ratioText);
    add.number (Ids::gateAttack, "Gate Attack", 0.1f, 100.0f, 0.1f, skewed, 5.0f, millisecondText);
    add.number (Ids::gateHold, "Gate Hold", 0.0f, 500.0f, 1.0f, linear, 80.0f, wholeMillisecondText);
    add.number (Ids::gateRelease, "Gate Release", 10.0f, 1000.0f, 1.0f, skewed, 120.0f, wholeMillisecondText);
    // Gate HPF defaults to 79 Hz and Gate LPF to 7999 Hz; both lie inside their ranges, 20..500
    // and 2000..20000.
    add.number (Ids::gateHPF, "Gate HPF", 20.0f, 500.0f, 1.0f, skewed, 79.0f, wholeHertzText);
    add.number (Ids::gateLPF, "Gate LPF", 2000.0f, 20000.0f, 1.0f, skewed, 7999.0f, wholeHertzText);
    add.boolean (Ids::gateFilterEnabled, "Gate Filter", true);
    add.boolean (Ids::gateAutoThreshold, "Gate Auto", true);

    add.boolean (Ids::preCompEnabled, "Pre-Comp On", true);
    add.number (Ids::preCompThreshold, "Pre-Comp Threshold", -60.0f, 0.0f, 0.1f, linear, -15.0f, decibelText);
    add.number (Ids::preCompRatio, "Pre-Comp Ratio", 1.0f, 20.0f, 0.1f, skewed, 3.0f, ratioText);
    add.number (Ids::preCompAttack, "Pre-Comp Attack", 0.1f, 200.0f, 0.1f, skewed, 39.0f, millisecondText);
    add.number (Ids::preCompRelease, "Pre-Comp Release", 10.0f, 1000.0f, 1.0f, skewed, 139.0f, wholeMillisecondText);
    add.number (Ids::preCompInputGain, "Pre-Comp Input", -24.0f, 24.0f, 0.1f, linear, 0.0f, decibelText);
    add.number (Ids::preCompMakeupGain, "Pre-Comp Makeup", -12.0f, 24.0f, 0.1f, linear, 0.0f, decibelText);
    add.boolean (Ids::preCompAutoMakeup, "Pre-Comp Auto Makeup", true);

    add.boolean (Ids::eqEnabled, "EQ On", true);
    add.number (Ids::eqInputGain, "EQ Input Gain", -18.0f, 18.0f, 0.1f, linear, 0.0f, decibelText);
    add.number (Ids::eqBrightness, "EQ Brightness", -18.0f, 18.0f, 0.1f, linear, 0.0f, decibelText);
    add.boolean (Ids::eqLowcutEnabled, "Lowcut On", true);
    add.number (Ids::eqLowcutFreq, "Lowcut Freq", 20.0f, 500.0f, 1.0f, skewed, 60.0f, wholeHertzText);

    // Each band's index is firstEqBand + band, so VocalParameterIds must keep the band entries
    // consecutive. Every band runs from -18 to +18 dB in 0.1 steps with a flat default of 0, and
    // is named by bandName.
    for (int band = 0; band < VocalParameterIds::numEqBands; ++band)
        add.number ((Ids) (VocalParameterIds::firstEqBand + band), bandName (band),
                    -18.0f, 18.0f, 0.1f, linear, 0.0f, decibelText);

    add.boolean (Ids::deEsserEnabled, "De-Esser On", true);
    add.number (Ids::deEsserThreshold, "De-Esser Threshold", -60.0f, 0.0f, 0.1f, linear, -39.0f, decibelText);
    add.number (Ids::deEsserRatio, "De-Esser Ratio", 1.0f, 20.0f, 0.1f, skewed, 9.0f, ratioText);
    add.number (Ids::deEsserAttack, "De-Esser Attack", 0.1f, 50.0f, 0.1f, skewed, 2.0f, millisecondText);
    add.number (Ids::deEsserRelease, "De-Esser Release", 10.0f, 200.0f, 1.0f, skewed, 39.0f, wholeMillisecondText);
    add.number (Ids::deEsserMaxReduction, "De-Esser Max Reduction", 0.0f, 24.0f, 0.1f, linear, 12.0f, decibelText);
    add.boolean (Ids::deEsserWideband, "De-Esser Wideband", false);
    add.boolean (Ids::deEsserListen, "De-Esser Listen", false);
    add.boolean (Ids::deEsserStereoLink, "De-Esser Stereo Link", true);

    add.boolean (Ids::compEnabled, "Compressor On", true);
    add.number (Ids::compThreshold, "Comp Threshold", -60.0f, 0.0f, 0.1f, linear, -15.0f, decibelText);
    add.number (Ids::compRatio, "Comp Ratio", 1.0f, 20.0f, 0.1f, skewed, 2.0f, ratioText);
    add.number (Ids::compAttack, "Comp Attack", 0.1f, 200.0f, 0.1f, skewed, 39.0f, millisecondText);
    add.number (Ids::compRelease, "Comp Release", 10.0f, 1000.0f, 1.0f, skewed, 179.0f, wholeMillisecondText);
    add.number (Ids::compInputGain, "Comp Input", -24.0f, 24.0f, 0.1f, linear, 0.0f, decibelText);
    add.number (Ids::compMakeupGain, "Comp Makeup", -12.0f, 24.0f, 0.1f, linear, 0.0f, decibelText);
    add.boolean (Ids::compAutoMakeup, "Comp Auto Makeup", true);

    add.boolean (Ids::airEnabled, "Air Comp On", false);
    add.number (Ids::airTargetLevel, "Air Target", -40.0f, 0.0f, 0.1f, linear, -18.0f, decibelText);
    // The stored value is 0 to 1, which percentText shows as 0% to 100%.
    add.number (Ids::airSensitivity, "Air Sensitivity", 0.0f, 1.0f, 0.01f, linear, 0.8f, percentText);
    add.number (Ids::airMaxCompensation, "Air Max Comp", 0.0f, 24.0f, 0.1f, linear, 16.0f, decibelText);

    add.boolean (Ids::delayEnabled, "Delay On", true);
    // A choice, not a number: the default index 3 is "1/4".
    add.choice (Ids::delayTime, "Delay Time", delayTimeChoices(), 3);
    // The range ends at 0.9, so the highest feedback is shown as "90%"; the default 0.6 is shown
    // as "60%".
    add.number (Ids::delayFeedback, "Delay Feedback", 0.0f, 0.9f, 0.01f, linear, 0.6f, percentText);
    add.number (Ids::delayMix, "Delay Mix", 0.0f, 1.0f, 0.01f, linear, 1.0f, percentText);
    add.number (Ids::delayHPF, "Delay HPF", 20.0f, 1000.0f, 1.0f, skewed, 100.0f, wholeHertzText);
    // The default of 1000 Hz is this range's lowest value.
    add.number (Ids::delayLPF, "Delay LPF", 1000.0f, 20000.0f, 1.0f, skewed, 1000.0f, wholeHertzText);
    add.boolean (Ids::delayPingPong, "Ping Pong", true);
    add.boolean (Ids::delayAutoMode, "Delay Auto", true);
    // The float nearest 0.19 is a little below it: times 100 it gives 18.9999998, and the 0.001 of
    // tolerance in percentText lifts that to 19.0009, shown as "19%".
    add.number (Ids::delayAutoSensitivity, "Delay Auto Sensitivity", 0.0f, 1.0f, 0.01f, linear, 0.19f, percentText);
    add.number (Ids::delayGain, "Delay Gain", 0.0f, 1.0f, 0.01f, linear, 0.39f, percentText);
    // Default index 17 is "Accel 2 Measure".
    add.choice (Ids::djfxPreset, "DJ FX Preset", djFxPresetChoices(), 17);
    add.boolean (Ids::reverbEnabled, "Reverb On", false);

    add.boolean (Ids::modulatorEnabled, "Modulator On", false);
    // The modulator parameters pass no formatter, so the host shows the framework's default number
    // text for them.
    add.number (Ids::modulatorRate, "Modulator Rate", 0.01f, 10.0f, 0.01f, skewed, 0.4f, nullptr);
    add.number (Ids::modulatorDepth, "Modulator Depth", 0.0f, 30.0f, 0.01f, linear, 2.0f, nullptr);
    add.number (Ids::modulatorDelay, "Modulator Delay", 0.0f, 20.0f, 0.01f, linear, 0.5f, nullptr);
    add.number (Ids::modulatorFeedback, "Modulator Feedback", 0.0f, 100.0f, 1.0f, linear, 85.0f, nullptr);
    add.number (Ids::modulatorCrossMix, "Modulator Cross Mix", 0.0f, 100.0f, 1.0f, linear, 0.0f, nullptr);
    add.number (Ids::modulatorMix, "Modulator Mix", 0.0f, 100.0f, 1.0f, linear, 70.0f, nullptr);
    add.number (Ids::modulatorOutput, "Modulator Output", -24.0f, 0.0f, 0.1f, linear, -3.0f, nullptr);
    add.number (Ids::modulatorPhase, "Modulator Phase", 0.0f, 360.0f, 1.0f, linear, 180.0f, nullptr);
    // Default index 1 is "Triangle".
    add.choice (Ids::modulatorLfoType, "Modulator LFO", lfoTypeChoices(), 1);
    add.boolean (Ids::modulatorTape, "Modulator Tape", false);
    add.boolean (Ids::modulatorFbInvert, "Modulator FB Invert", true);
    add.boolean (Ids::modulatorMixInvert, "Modulator Mix Invert", false);

    // Every parameter has been added by this point; the host lists them in the order of the calls
    // above.
    return layout;
}
} // namespace VocalParameterLayout
