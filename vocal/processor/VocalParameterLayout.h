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

/** Creates every parameter, in the order the host lists them. */
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();
} // namespace VocalParameterLayout
