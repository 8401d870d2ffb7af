/*
 * Turns decoded audio into a BandProfile. It takes one RMS level over every sample, then averages
 * overlapping Hann-windowed FFT magnitude frames of the channel mean, and reads each graphic band
 * out as a floored dB value. The two file entry points decode the start of a file, the compressed
 * one first running it through a compressor in place, and pass it to computeBandProfile. That call
 * refills the member spectrum, so bandLevel always reflects the most recent analysis.
 */
#include "ProfileAnalyser.h"

#include "AudioFileDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace melisorn
{
namespace
{
    // Zero, negative and NaN give -100 at once; 0.5 gives about -6.02, while 1e-6 (-120 dB) is
    // clamped to -100.
    float decibelsFloored (double linear)
    {
        if (! (linear > 0.0))
            return -100.0f;
        return juce::jmax (-100.0f, (float) (20.0 * std::log10 (linear)));
    }

    float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
}

std::array<float, ProfileAnalyser::fftSize> ProfileAnalyser::makeWindow()
{
    std::array<float, fftSize> table {};
    double sum = 0.0;
    for (int k = 0; k < fftSize; ++k)
    {
        // Symmetric Hann, divided by fftSize - 1 so both ends are 0. Its raw sum is 2047.5, so
        // scale is about 2.0005 and the table sums to 4096, which fixes the magnitude scale the
        // stored profiles depend on.
        table[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / (fftSize - 1)));
        sum += table[(size_t) k];
    }

    const auto scale = (float) (fftSize / sum);
    for (auto& w : table)
        w *= scale;
    return table;
}

ProfileAnalyser::ProfileAnalyser() : windowTable (makeWindow()) {}

void ProfileAnalyser::releaseBuffers()
{
    // Swapping with an empty vector gives back the capacity, which clear() would keep.
    std::vector<float>().swap (work);
    std::vector<float>().swap (spectrum);
}

int ProfileAnalyser::averageSpectrum (const juce::AudioBuffer<float>& audio, int numSamples, const std::array<float, fftSize>& window,
                                      juce::dsp::FFT& fft, std::vector<float>& workBuffer, std::vector<float>& spectrumOut)
{
    const int channels = audio.getNumChannels();
    // numSamples must not exceed the buffer's length; fewer than 4096 yields no frame and leaves
    // spectrumOut untouched.
    if (channels <= 0 || numSamples < fftSize)
        return 0;

    workBuffer.assign ((size_t) fftSize * 2, 0.0f);
    std::vector<double> accumulator ((size_t) numBins, 0.0);
    int frames = 0;

    // A frame starts every 2048 samples while a whole 4096 still fits. With 10000 samples the
    // starts are 0, 2048 and 4096, so there are 3 frames and the tail is not analysed.
    for (int start = 0; start + fftSize <= numSamples; start += hopSize)
    {
        // Cleared per frame because the transform needs 2 × fftSize values and overwrites all of
        // them.
        std::fill (workBuffer.begin(), workBuffer.end(), 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = audio.getReadPointer (ch, start);
            for (int i = 0; i < fftSize; ++i)
                workBuffer[(size_t) i] += finiteOrZero (in[i]);
        }
        // Summing and then dividing by the channel count analyses the mean of the channels, with
        // non-finite samples counted as silence.
        const float channelScale = 1.0f / (float) channels;
        for (int i = 0; i < fftSize; ++i)
            workBuffer[(size_t) i] = workBuffer[(size_t) i] * channelScale * window[(size_t) i];

        fft.performFrequencyOnlyForwardTransform (workBuffer.data());

        for (int bin = 0; bin < numBins; ++bin)
            accumulator[(size_t) bin] += workBuffer[(size_t) bin];
        ++frames;
    }

    spectrumOut.assign ((size_t) numBins, 0.0f);
    for (int bin = 0; bin < numBins; ++bin)
        spectrumOut[(size_t) bin] = (float) (accumulator[(size_t) bin] / frames);
    return frames;
}

BandProfile ProfileAnalyser::computeBandProfile (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& name)
{
    BandProfile profile;
    profile.name = name;

    const int channels = audio.getNumChannels();
    const int samples = audio.getNumSamples();
    // On bad input the profile carries only the name. The > test rejects a zero, negative or NaN
    // rate, and isfinite rejects an infinite one.
    if (channels <= 0 || samples < fftSize || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return profile;

    double sumOfSquares = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = audio.getReadPointer (ch);
        for (int i = 0; i < samples; ++i)
        {
            const double x = finiteOrZero (in[i]);
            sumOfSquares += x * x;
        }
    }
    profile.overallLevel = decibelsFloored (std::sqrt (sumOfSquares / ((double) samples * channels)));

    averageSpectrum (audio, samples, windowTable, fft, work, spectrum);

    for (int band = 0; band < numGraphicBands; ++band)
        profile.levels[(size_t) band] = decibelsFloored ((double) bandLevel (band, sampleRate) + 1.0e-10);

    profile.valid = true;
    return profile;
}

float ProfileAnalyser::bandLevel (int bandIndex, double sampleRate) const
{
    if (bandIndex < 0 || bandIndex >= numGraphicBands || spectrum.size() < (size_t) numBins || ! (sampleRate > 0.0))
        return 0.0f;

    const float centre = graphicBandCentres[(size_t) bandIndex];
    const float ratio = graphicBandEdgeRatio();
    const float binWidth = (float) sampleRate / (float) fftSize;

    // The band spans centre / ratio to centre * ratio, rounded inward to whole bins. A low index
    // of 0 or 1 becomes 1, so the DC bin is never counted, and high stops at numBins - 2, leaving
    // out the Nyquist bin.
    int low = (int) std::ceil (centre / ratio / binWidth);
    if (low < 2)
        low = 1;
    int high = (int) std::floor (centre * ratio / binWidth);
    if (high >= numBins - 1)
        high = numBins - 2;
    if (high < low)
        return 0.0f;

    double sum = 0.0;
    for (int bin = low; bin <= high; ++bin)
        sum += (double) spectrum[(size_t) bin] * spectrum[(size_t) bin];
    return (float) std::sqrt (sum / (high - low + 1));
}

float ProfileAnalyser::rangeLevel (const float* magnitudes, int numMagnitudes, double sampleRate, float lowHz, float highHz)
{
    if (magnitudes == nullptr || numMagnitudes <= 1 || ! (sampleRate > 0.0))
        return -60.0f;

    // The bin width assumes the 4096-point FFT whatever numMagnitudes is. At 48 kHz it is 11.71875
    // Hz, so 1000–2000 Hz gives bins 86 to 170 (85 bins). Unlike in bandLevel, high may reach the
    // last bin.
    const float binWidth = (float) sampleRate / (float) fftSize;
    int low = (int) std::ceil (lowHz / binWidth);
    if (low < 2)
        low = 1;
    int high = (int) std::floor (highHz / binWidth);
    if (high > numMagnitudes - 1)
        high = numMagnitudes - 1;
    if (high < low)
        return -60.0f;

    double sum = 0.0;
    for (int bin = low; bin <= high; ++bin)
        sum += (double) magnitudes[bin] * magnitudes[bin];
    // -100 marks bins that exist but are all zero, as distinct from -60 for a range with no bin.
    if (! (sum > 0.0))
        return -100.0f;

    return decibelsFloored (std::sqrt (sum / (high - low + 1)) + 1.0e-10);
}

BandProfile ProfileAnalyser::analyseFile (const juce::File& file)
{
    BandProfile profile;
    profile.name = displayNameOf (file);

    auto reader = openAudioReader (file);
    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples < fftSize)
        return profile;

    const auto audio = readAudioStart (*reader, analysedSeconds);
    if (audio.getNumSamples() < fftSize)
        return profile;

    return computeBandProfile (audio, reader->sampleRate, profile.name);
}

BandProfile ProfileAnalyser::analyseFileCompressed (const juce::File& file, const CompressorSettings& settings)
{
    BandProfile profile;
    profile.name = displayNameOf (file);

    auto reader = openAudioReader (file);
    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples < fftSize)
        return profile;

    auto audio = readAudioStart (*reader, analysedSeconds);
    if (audio.getNumSamples() < fftSize)
        return profile;

    Compressor compressor;
    compressor.prepare (reader->sampleRate);
    compressor.setSettings (settings);
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        const int length = juce::jmin (512, audio.getNumSamples() - start);
        // This buffer points into audio's own channel memory from start on, so the compressor
        // writes its output straight into audio. The last block may be shorter than 512, and the
        // single compressor's state carries across blocks.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        compressor.process (block);
    }

    return computeBandProfile (audio, reader->sampleRate, profile.name + " (compressed)");
}

} // namespace melisorn
