// How much audio a file really holds, whatever its header claims. JUCE's readers believe the
// length a header states (a WAV's data size, a FLAC stream's total samples, an Ogg stream's last
// granule position, the frame count of an MP3's Xing header) and make up silence past the end of
// the data for as long as it says: 2^36 samples claimed by a 120 KB file would render for a day.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace veltrane::host
{
/** The samples (at the file's rate) that `reader`, opened on `file`, can really give: for WAV,
    RF64 and AIFF the sample frames the file's data holds, for FLAC, Ogg Vorbis and MP3 as many as
    their decoder gets out of the file (it is decoded once for this, at several hundred times real
    time); the reader's own length for any other format. */
juce::int64 samplesPresent (const juce::File& file, const juce::AudioFormatReader& reader);

} // namespace veltrane::host
