// Builds the reverb's parameter layout and reads one block's values through cached handles.
#include "ReverbParameters.h"

#include "ReverbParameterIds.h"

namespace
{
    namespace ids = ReverbParameterIds;

    // Formats one digit after the point followed by the unit, so 3.0f with " s" gives "3.0 s".
    juce::String oneDecimal (float value, const char* suffix)
    {
        return juce::String (value, 1) + suffix;
    }

    // Shows a 0-to-high value as a whole percent by truncating toward zero rather than rounding,
    // so a width of 2.0 reads "200%" and 0.5 reads "50%".
    juce::String wholePercentOfUnit (float value)
    {
        return juce::String ((int) (value * 100.0f)) + "%";
    }

    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;

    // Every float parameter is built here with version hint 1 in its ID. The text that hosts and
    // panels show comes from toText, and each caller ignores its int argument, the maximum string
    // length.
    std::unique_ptr<Float> makeFloat (const char* id, const char* name, juce::NormalisableRange<float> range,
                                      float defaultValue, std::function<juce::String (float, int)> toText)
    {
        return std::make_unique<Float> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                        Attributes().withStringFromValueFunction (std::move (toText)));
    }

    // Decibel parameters move in 0.1 dB steps over a linear range from low to high.
    std::unique_ptr<Float> makeDecibels (const char* id, const char* name, float low, float high, float defaultValue)
    {
        return makeFloat (id, name, { low, high, 0.1f }, defaultValue,
                          [] (float v, int) { return oneDecimal (v, " dB"); });
    }

    // Unit parameters run from 0 to high in 0.01 steps. High is 1 for the amounts and 2 for the
    // widths, which can therefore show up to 200%.
    std::unique_ptr<Float> makeUnit (const char* id, const char* name, float high, float defaultValue)
    {
        return makeFloat (id, name, { 0.0f, high, 0.01f }, defaultValue,
                          [] (float v, int) { return wholePercentOfUnit (v); });
    }

    // Decay times run from 0.1 to 10 s in 0.1 s steps. Both bands use this range and differ only
    // in their defaults.
    std::unique_ptr<Float> makeSeconds (const char* id, const char* name, float defaultValue)
    {
        return makeFloat (id, name, { 0.1f, 10.0f, 0.1f }, defaultValue,
                          [] (float v, int) { return oneDecimal (v, " s"); });
    }

    // Frequencies move in whole-hertz steps and are shown truncated to an int. A skew below 1
    // gives the low end more of the control's travel, so the EQs' 0.3 favours low frequencies more
    // strongly than the crossover's 0.5.
    std::unique_ptr<Float> makeHertz (const char* id, const char* name, float low, float high, float skew, float defaultValue)
    {
        return makeFloat (id, name, { low, high, 1.0f, skew }, defaultValue,
                          [] (float v, int) { return juce::String ((int) v) + " Hz"; });
    }

    // Q runs from 0.1 to 20 in 0.1 steps and is shown with no unit.
    std::unique_ptr<Float> makeQ (const char* id, const char* name, float defaultValue)
    {
        return makeFloat (id, name, { 0.1f, 20.0f, 0.1f }, defaultValue,
                          [] (float v, int) { return juce::String (v, 1); });
    }

    // A pre-delay choice over the note names that starts at index 0 ("Off"). Its raw value is that
    // index as a float, which read() casts back to an int.
    std::unique_ptr<juce::AudioParameterChoice> makeNote (const char* id, const char* name)
    {
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name,
                                                             reverbPreDelayNoteNames(), 0);
    }
}

// A stored choice is an index into this list of 13 names (0 to 12), so reordering or inserting
// entries changes what existing values mean.
juce::StringArray reverbPreDelayNoteNames()
{
    return { "Off", "1/64", "1/32T", "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4" };
}

juce::AudioProcessorValueTreeState::ParameterLayout createReverbParameterLayout()
{
    // Parameters are added in the same order as ReverbParameterIds::all: low band, high band,
    // tempo and crossover, the three EQ bands, then the output. The defaults repeat the member
    // initialisers of ReverbParameterValues, and changing one does not change the other.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeNote (ids::lowPreDelay, "Low Pre-Delay"),
                makeDecibels (ids::lowGain, "Low Gain", -24.0f, 12.0f, 0.0f),
                makeUnit (ids::lowRoomSize, "Low Room Size", 1.0f, 0.84f),
                makeUnit (ids::lowDiffusion, "Low Diffusion", 1.0f, 0.7f),
                makeSeconds (ids::lowDecay, "Low Decay", 3.0f),
                makeUnit (ids::lowER, "Low Early Reflections", 1.0f, 0.5f),
                makeUnit (ids::lowWidth, "Low Width", 2.0f, 1.0f),
                makeDecibels (ids::lowBoost, "Low Boost", -12.0f, 12.0f, 0.0f));

    // The high band has the same shapes as the low band, except that damping takes the place of
    // the low boost, and its decay and early-reflection defaults are lower.
    layout.add (makeNote (ids::highPreDelay, "High Pre-Delay"),
                makeDecibels (ids::highGain, "High Gain", -24.0f, 12.0f, 0.0f),
                makeUnit (ids::highRoomSize, "High Room Size", 1.0f, 0.84f),
                makeUnit (ids::highDiffusion, "High Diffusion", 1.0f, 0.7f),
                makeSeconds (ids::highDecay, "High Decay", 2.5f),
                makeUnit (ids::highER, "High Early Reflections", 1.0f, 0.4f),
                makeUnit (ids::highWidth, "High Width", 2.0f, 1.0f),
                makeUnit (ids::highDamping, "High Damping", 1.0f, 0.3f));

    // Tempo is a plain float in 0.1 steps. The sync switch defaults to on and is the one parameter
    // that ReverbParameterHandles gives no slot.
    layout.add (makeFloat (ids::bpm, "BPM", { 20.0f, 300.0f, 0.1f }, 70.0f,
                           [] (float v, int) { return juce::String (v, 1); }),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::bpmSync, 1 }, "BPM Sync", true),
                makeHertz (ids::crossoverFreq, "Crossover Frequency", 100.0f, 2000.0f, 0.5f, 500.0f));

    // Three bell bands with defaults of 100 Hz +2 dB Q 6, 800 Hz -8 dB Q 20 and 4 kHz -10 dB Q 20;
    // these are the same values ReverbParameterValues starts from.
    layout.add (makeHertz (ids::eq1Freq, "EQ1 Freq", 20.0f, 20000.0f, 0.3f, 100.0f),
                makeDecibels (ids::eq1Gain, "EQ1 Gain", -24.0f, 24.0f, 2.0f),
                makeQ (ids::eq1Q, "EQ1 Q", 6.0f),
                makeHertz (ids::eq2Freq, "EQ2 Freq", 20.0f, 20000.0f, 0.3f, 800.0f),
                makeDecibels (ids::eq2Gain, "EQ2 Gain", -24.0f, 24.0f, -8.0f),
                makeQ (ids::eq2Q, "EQ2 Q", 20.0f),
                makeHertz (ids::eq3Freq, "EQ3 Freq", 20.0f, 20000.0f, 0.3f, 4000.0f),
                makeDecibels (ids::eq3Gain, "EQ3 Gain", -24.0f, 24.0f, -10.0f),
                makeQ (ids::eq3Q, "EQ3 Q", 20.0f));

    // At its floor of -60 the volume reads "-inf dB". Dry/wet defaults to 35, the same value
    // presetDryWet sets after a preset load, and is shown truncated to a whole percent.
    layout.add (makeFloat (ids::masterVolume, "Master Volume", { -60.0f, 6.0f, 0.1f }, 0.0f,
                           [] (float v, int) { return v <= -60.0f ? juce::String ("-inf dB") : oneDecimal (v, " dB"); }),
                makeFloat (ids::dryWet, "Dry/Wet", { 0.0f, 100.0f, 0.1f }, 35.0f,
                           [] (float v, int) { return juce::String ((int) v) + "%"; }));

    return layout;
}

// Resolves each ID to its raw atomic value once, so read() never searches the tree. Only pointers
// into the tree are kept, so the tree must outlive this object.
ReverbParameterHandles::ReverbParameterHandles (juce::AudioProcessorValueTreeState& tree)
{
    // The array is indexed by the Slot enum, so its 29 entries must stay in the enum's order;
    // bpmSync is the one ID left out.
    static constexpr const char* slotIds[numSlots] = {
        ids::lowPreDelay, ids::lowGain, ids::lowRoomSize, ids::lowDiffusion, ids::lowDecay, ids::lowER,
        ids::lowWidth, ids::lowBoost, ids::highPreDelay, ids::highGain, ids::highRoomSize, ids::highDiffusion,
        ids::highDecay, ids::highER, ids::highWidth, ids::highDamping, ids::bpm, ids::crossoverFreq,
        ids::eq1Freq, ids::eq1Gain, ids::eq1Q, ids::eq2Freq, ids::eq2Gain, ids::eq2Q,
        ids::eq3Freq, ids::eq3Gain, ids::eq3Q, ids::masterVolume, ids::dryWet
    };

    for (int i = 0; i < numSlots; ++i)
    {
        slots[(size_t) i] = tree.getRawParameterValue (slotIds[i]);
        // A misspelt or absent ID leaves a null slot, and this assertion catches that in debug
        // builds only.
        jassert (slots[(size_t) i] != nullptr);
    }
}

ReverbParameterValues ReverbParameterHandles::read() const noexcept
{
    // Each value is its own relaxed load. A change made on another thread during the read can
    // therefore appear in some fields and not yet in others.
    ReverbParameterValues v;
    // The choice's raw value is its index stored as a float, and the cast truncates it, so 3.0f
    // becomes note index 3.
    v.lowPreDelay = (int) get (lowPreDelay);
    v.lowGain = get (lowGain);
    v.lowRoomSize = get (lowRoomSize);
    v.lowDiffusion = get (lowDiffusion);
    v.lowDecay = get (lowDecay);
    v.lowER = get (lowER);
    v.lowWidth = get (lowWidth);
    v.lowBoost = get (lowBoost);
    v.highPreDelay = (int) get (highPreDelay);
    v.highGain = get (highGain);
    v.highRoomSize = get (highRoomSize);
    v.highDiffusion = get (highDiffusion);
    v.highDecay = get (highDecay);
    v.highER = get (highER);
    v.highWidth = get (highWidth);
    v.highDamping = get (highDamping);
    v.bpm = get (bpm);
    v.crossoverFreq = get (crossoverFreq);
    // The three EQ bands are packed into arrays indexed 0 to 2, band 1 first.
    v.eqFreq = { get (eq1Freq), get (eq2Freq), get (eq3Freq) };
    v.eqGain = { get (eq1Gain), get (eq2Gain), get (eq3Gain) };
    v.eqQ = { get (eq1Q), get (eq2Q), get (eq3Q) };
    v.masterVolume = get (masterVolume);
    v.dryWet = get (dryWet);
    return v;
}
