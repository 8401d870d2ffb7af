// Decodes the start of an audio file into memory for the offline analyses.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace juce { class AudioFormatReader; }

namespace melisorn
{
/** An open reader for any format JUCE decodes here (WAV, AIFF, FLAC, Ogg Vorbis, MP3), or none.
    The file is opened once, without waiting on a FIFO or device put in its place, and judged and
    read through that one descriptor. An uncompressed file is believed only as far as its bytes
    go, whatever its header claims. */
std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file);

/** How often the decoder of a reader from openAudioReader has asked its file for more after its
    last byte. Compressed formats only find out there that a header claimed more than the file
    holds; once the decoder has, what the framework's readers hand out is silence up to the
    claimed length, not the file. */
juce::int64 timesAskedPastTheEnd (const juce::AudioFormatReader& reader);

/** How much of a file's start every analysis reads (and what the analysed copy of a chosen file
    keeps of it). */
constexpr double analysedSeconds = 120.0;

/** Reads up to `maxSeconds` of the file from its start (all channels). The buffer is empty when
    the file cannot be decoded. `sampleRate` receives the file's rate. */
juce::AudioBuffer<float> readAudioStart (juce::AudioFormatReader& reader, double maxSeconds);

/** The name analyses give a file: its file name without the last extension. */
juce::String displayNameOf (const juce::File& file);

/** Test seam: while VELTRANE_TEST_AUDIO_READ_GATE names a FIFO, every read from an audio file
    opened here first opens that FIFO for reading, which waits until somebody holds it open for
    writing: a read that hangs, as on a network mount that stopped answering, until a test lets it
    go (one read for each time the FIFO is opened for writing, or all while it is held open). */
constexpr const char* audioReadGateVariable = "VELTRANE_TEST_AUDIO_READ_GATE";

} // namespace melisorn
