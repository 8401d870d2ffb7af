// Reduces a vocal to its BandProfile: a 4096-point FFT averaged over Hann-windowed frames of the
// mono mix, read out in the 29 graphic bands. The scale (magnitudes of the unnormalised FFT of
// the windowed signal) is shared with the stored reference profiles, so it must not change.
#pragma once

#include "BandProfile.h"
#include "vocal/processor/dynamics/Compressor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace melisorn
{

class ProfileAnalyser
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;      // 4096
    static constexpr int numBins = fftSize / 2 + 1;    // 2049
    static constexpr int hopSize = fftSize / 2;

    ProfileAnalyser();

    /** Decodes the file and profiles its first 120 s. */
    BandProfile analyseFile (const juce::File& file);

    /** The same after passing the audio through a fresh compressor with these settings (blocks
        of 512 samples); the name gets " (compressed)". */
    BandProfile analyseFileCompressed (const juce::File& file, const CompressorSettings& settings);

    /** Profiles audio already in memory. */
    BandProfile computeBandProfile (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& name);

    /** Linear RMS magnitude of one graphic band in the last averaged spectrum (0 when empty). */
    float bandLevel (int bandIndex, double sampleRate) const;

    /** Level in dB of the bins between two frequencies of a 2049-value magnitude spectrum;
        -60 when no bin falls inside. */
    static float rangeLevel (const float* magnitudes, int numMagnitudes, double sampleRate, float lowHz, float highHz);

    /** The averaged magnitude spectrum of the last analysis (empty before the first one). */
    const std::vector<float>& averagedSpectrum() const noexcept { return spectrum; }

    /** The Hann window, scaled so that its 4096 values sum to 4096. */
    const std::array<float, fftSize>& window() const noexcept { return windowTable; }

    /** Frees the work buffers (the next analysis makes them again). */
    void releaseBuffers();

    /** Adds the averaged magnitude spectrum of `audio` (mono mix, frames of 4096, hop 2048)
        into `spectrumOut` (2049 values); returns the number of frames (0: nothing written). */
    static int averageSpectrum (const juce::AudioBuffer<float>& audio, int numSamples, const std::array<float, fftSize>& window,
                                juce::dsp::FFT& fft, std::vector<float>& workBuffer, std::vector<float>& spectrumOut);

    static std::array<float, fftSize> makeWindow();

private:
    juce::dsp::FFT fft { fftOrder };
    std::array<float, fftSize> windowTable;
    std::vector<float> work;       // 8192 values once used
    std::vector<float> spectrum;   // 2049 values once used
};

} // namespace melisorn
