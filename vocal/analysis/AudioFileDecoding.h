// Decodes the start of an audio file into memory for the offline analyses.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace juce { class AudioFormatReader; }

namespace melisorn
{
/** An open reader for any format JUCE decodes here (WAV, AIFF, FLAC, Ogg Vorbis, MP3), or none. */
std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file);

/** How much of a file's start every analysis reads (and what the analysed copy of a chosen file
    keeps of it). */
constexpr double analysedSeconds = 120.0;

/** Reads up to `maxSeconds` of the file from its start (all channels). The buffer is empty when
    the file cannot be decoded. `sampleRate` receives the file's rate. */
juce::AudioBuffer<float> readAudioStart (juce::AudioFormatReader& reader, double maxSeconds);

/** The name analyses give a file: its file name without the last extension. */
juce::String displayNameOf (const juce::File& file);

} // namespace melisorn
