// The 101 host parameters of the vocal plug-in: their IDs, names, ranges, defaults and texts.
#pragma once

#include "VocalParameterIds.h"
#include "vocal/analysis/GraphicBands.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace VocalParameterLayout
{
/** Centre frequencies of the 29 graphic bands, in Hz, that name "eqBand0" .. "eqBand28". */
inline constexpr std::array<float, VocalParameterIds::numEqBands> bandFrequenciesHz = melisorn::graphicBandCentres;

/** "68 Hz" below 1 kHz; from 1 kHz on the kHz value computed in float with one decimal ("1.2 kHz"). */
juce::String bandName (int band);

// Value texts; each takes the plain value.
juce::String percentText (float value);
juce::String wholeHertzText (float value);
juce::String decibelText (float value);
juce::String wholeMillisecondText (float value);
juce::String millisecondText (float value);
juce::String ratioText (float value);

juce::StringArray delayTimeChoices();
juce::StringArray djFxPresetChoices();
juce::StringArray lfoTypeChoices();

/** A default that earlier builds gave a parameter whose default is now its block's first setting.
    Those builds showed that default in the host while the block ran its own first setting until
    the parameter moved, so their states hold it where the block ran the other value. */
struct EarlierDefault
{
    VocalParameterIds::Index index;
    float plainValue;
};

inline constexpr EarlierDefault earlierDefaults[] = {
    { VocalParameterIds::gateAttack, 1.0f },
    { VocalParameterIds::gateHold, 39.0f },
    { VocalParameterIds::gateRelease, 50.0f },
    { VocalParameterIds::compRelease, 139.0f },
    { VocalParameterIds::airTargetLevel, -15.0f },
    { VocalParameterIds::airMaxCompensation, 20.0f },
    { VocalParameterIds::djfxPreset, 28.0f },
};

/** Creates every parameter, in the order the host lists them. */
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();
} // namespace VocalParameterLayout
