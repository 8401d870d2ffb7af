// Profile and statistics of a vocal file from one decode.
#include "VocalFileAnalysis.h"

#include "AudioFileDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace melisorn
{
VocalFileAnalysis analyseVocalFile (const juce::File& file, ProfileAnalyser& analyser)
{
    VocalFileAnalysis result;
    result.profile.name = displayNameOf (file);

    auto reader = openAudioReader (file);
    if (reader == nullptr || reader->numChannels == 0)
        return result;

    const auto audio = readAudioStart (*reader, analysedSeconds);
    const auto rate = reader->sampleRate;

    // The same length rules as the separate analyses: a profile needs one transform frame, the
    // statistics a thousand samples.
    const bool profiled = reader->lengthInSamples >= ProfileAnalyser::fftSize && audio.getNumSamples() >= ProfileAnalyser::fftSize;
    if (profiled)
        result.profile = analyser.computeBandProfile (audio, rate, result.profile.name);

    // The profile's averaged spectrum is the one the low-band test needs: it is not computed twice.
    if (reader->lengthInSamples > 999)
        result.stats = analyseDynamics (audio, rate, profiled && result.profile.valid ? &analyser.averagedSpectrum() : nullptr);

    return result;
}

} // namespace melisorn
