/*
 * Turns audio into loudness statistics: it splits the signal into 50 ms windows, keeps the levels
 * above -50 dB, and takes their 10th and 90th percentiles, mean and spread. With at least one FFT
 * frame of audio it also reads the averaged spectrum near 20 and 35 Hz. The file overload decodes
 * the analysed start through openAudioReader. The buffer overload computes the spectrum with
 * ProfileAnalyser unless a caller passes one.
 */
#include "DynamicsStats.h"

#include "AudioFileDecoding.h"
#include "ProfileAnalyser.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace melisorn
{
DynamicsStats statisticsOfWindowLevels (std::vector<float> levels)
{
    DynamicsStats stats;
    if (levels.empty())
        return stats;

    std::sort (levels.begin(), levels.end());
    const auto count = levels.size();
    // Index by rank in the sorted list: with 25 levels, p10 is index floor(2.5) = 2 and p90 is
    // index floor(22.5) = 22.
    stats.p10 = levels[(size_t) std::floor ((double) count * 0.1)];
    stats.p90 = levels[juce::jmin (count - 1, (size_t) std::floor ((double) count * 0.9))];

    double sum = 0.0;
    for (auto level : levels)
        sum += level;
    stats.mean = (float) (sum / (double) count);
    stats.range = stats.p90 - stats.p10;
    stats.valid = true;
    return stats;
}

namespace
{
    // Low-frequency activity: the averaged spectrum read around 20 Hz and 35 Hz.
    bool hasLowBandActivity (const std::vector<float>& spectrum, double sampleRate)
    {
        const float binWidth = (float) sampleRate / (float) ProfileAnalyser::fftSize;
        auto levelAt = [&] (float hz)
        {
            // Averages the bins from ceil(hz / binWidth) to floor(hz / binWidth). When no bin
            // index lies between them, the level is -100 dB.
            int low = juce::jmax (1, (int) std::ceil (hz / binWidth));
            int high = juce::jmin (ProfileAnalyser::numBins - 2, (int) std::floor (hz / binWidth));
            if (high < low)
                return -100.0f;
            double sum = 0.0;
            for (int bin = low; bin <= high; ++bin)
                sum += spectrum[(size_t) bin];
            // The tiny offset keeps the logarithm finite when the bins hold zero.
            return (float) (20.0 * std::log10 (sum / (high - low + 1) + 1.0e-10));
        };
        return levelAt (20.0f) > -50.0f || levelAt (35.0f) > -50.0f;
    }
}

DynamicsStats analyseDynamics (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return analyseDynamics (audio, sampleRate, nullptr);
}

DynamicsStats analyseDynamics (const juce::AudioBuffer<float>& audio, double sampleRate,
                               const std::vector<float>* averagedSpectrum)
{
    const int n = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    // Needs at least 1000 samples and a finite, positive rate.
    if (n <= 999 || channels <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return {};

    // At 44100 Hz a window is 2205 samples. Samples after the last full window are not measured.
    const int windowLength = (int) (sampleRate * 50.0 / 1000.0);
    if (windowLength <= 0 || n / windowLength == 0)
        return {};

    std::vector<float> kept;
    kept.reserve ((size_t) (n / windowLength));
    for (int w = 0; w < n / windowLength; ++w)
    {
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = audio.getReadPointer (ch, w * windowLength);
            for (int i = 0; i < windowLength; ++i)
            {
                // A non-finite sample counts as silence so it cannot turn the whole window's level
                // into NaN.
                const double x = std::isfinite (in[i]) ? in[i] : 0.0;
                sum += x * x;
            }
        }
        // One RMS over all channels together, floored at -100 dB.
        const double rms = std::sqrt (sum / ((double) windowLength * channels));
        const float level = rms > 0.0 ? juce::jmax (-100.0f, (float) (20.0 * std::log10 (rms))) : -100.0f;
        if (level > -50.0f)
            kept.push_back (level);
    }

    auto stats = statisticsOfWindowLevels (std::move (kept));
    // When no window rose above -50 dB, the result is the invalid defaults.
    if (! stats.valid)
        return {};

    // A passed spectrum is used only when it has exactly numBins values. lowCutHz stays 0 unless a
    // spectrum was read.
    if (n >= ProfileAnalyser::fftSize && averagedSpectrum != nullptr
        && averagedSpectrum->size() == (size_t) ProfileAnalyser::numBins)
    {
        stats.lowCutHz = 70.0f;
        stats.lowBandActive = hasLowBandActivity (*averagedSpectrum, sampleRate);
    }
    else if (n >= ProfileAnalyser::fftSize)
    {
        juce::dsp::FFT fft (ProfileAnalyser::fftOrder);
        std::vector<float> work, spectrum;
        // Only a positive return from averageSpectrum lets its spectrum set the low-band fields.
        if (ProfileAnalyser::averageSpectrum (audio, n, ProfileAnalyser::makeWindow(), fft, work, spectrum) > 0)
        {
            stats.lowCutHz = 70.0f;
            stats.lowBandActive = hasLowBandActivity (spectrum, sampleRate);
        }
    }

    return stats;
}

DynamicsStats analyseDynamics (const juce::File& file)
{
    auto reader = openAudioReader (file);
    // The same 999-sample threshold as the buffer overload, checked before decoding anything.
    if (reader == nullptr || reader->lengthInSamples <= 999)
        return {};

    const auto audio = readAudioStart (*reader, analysedSeconds);
    // No spectrum is passed here, so the buffer overload computes its own.
    return analyseDynamics (audio, reader->sampleRate);
}

} // namespace melisorn
