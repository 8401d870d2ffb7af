// Buffers, signals and measurements shared by the dynamics block tests.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <vector>

namespace dynamicstest
{
    // Every channel is filled with the same value, so RMS and peak both equal its magnitude.
    inline juce::AudioBuffer<float> constantBuffer (int numChannels, int numSamples, float value)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

        return buffer;
    }

    // Every channel carries the same sine starting at phase zero; the phase is computed in double
    // from the sample index, so long buffers do not drift. At 5000 Hz and 48 kHz one cycle lasts
    // 9.6 samples.
    inline juce::AudioBuffer<float> sineBuffer (int numChannels, int numSamples, double sampleRate, double hz, float amplitude)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate)));

        return buffer;
    }

    // Runs a block-processing callable over the buffer in blocks of blockSize samples.
    template <typename Block>
    void processInBlocks (juce::AudioBuffer<float>& buffer, int blockSize, Block&& block)
    {
        // Steps through in blocks with a shorter last one: 1000 samples at 512 give 512 then 488.
        // Each block gets channel pointers offset to its own start.
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            std::vector<float*> pointers;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                pointers.push_back (buffer.getWritePointer (ch, start));

            block (pointers.data(), buffer.getNumChannels(), n);
        }
    }

    // RMS over the half-open range start to end, summed in double; an empty range divides by one
    // and gives 0.
    inline double rms (const float* samples, int start, int end)
    {
        double sum = 0.0;

        for (int i = start; i < end; ++i)
            sum += static_cast<double> (samples[i]) * samples[i];

        return std::sqrt (sum / std::max (1, end - start));
    }

    // Amplitude ratio to decibels: 0.5 gives about -6.02, and a gain of 0 gives minus infinity.
    inline double toDb (double gain)
    {
        return 20.0 * std::log10 (gain);
    }

    // Magnitude in dB of an impulse response at one frequency (direct DFT).
    inline double responseDb (const std::vector<float>& impulseResponse, double amplitude, double sampleRate, double hz)
    {
        // Sums each sample times e^(-jwn) and divides the magnitude by the impulse amplitude, so
        // an unchanged impulse reads 0 dB; the value is only accurate once the response has
        // decayed within the vector.
        std::complex<double> sum {};
        const double w = juce::MathConstants<double>::twoPi * hz / sampleRate;

        for (size_t n = 0; n < impulseResponse.size(); ++n)
            sum += static_cast<double> (impulseResponse[n]) * std::polar (1.0, -w * static_cast<double> (n));

        return toDb (std::abs (sum) / amplitude);
    }

    // Stops at the first NaN or infinity.
    inline bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;

        return true;
    }
}
