// The 101 host parameters of the vocal plug-in: their IDs, names, ranges, defaults and texts.
#pragma once

#include "VocalParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace VocalParameterLayout
{
/** Centre frequencies of the 29 graphic bands, in Hz, that name "eqBand0" .. "eqBand28". */
inline constexpr std::array<float, VocalParameterIds::numEqBands> bandFrequenciesHz {
    68.0f, 72.0f, 80.0f, 85.0f, 90.0f, 100.0f, 125.0f, 160.0f, 200.0f, 250.0f,
    315.0f, 400.0f, 500.0f, 630.0f, 800.0f, 1000.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f,
    3150.0f, 4000.0f, 5000.0f, 6800.0f, 8000.0f, 10000.0f, 12500.0f, 16000.0f, 20000.0f
};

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
