/*
 * Turns band profiles, level statistics and rendered audio into processor settings for a vocal
 * match. The EQ curve is a weighted, smoothed and clamped difference between a reference profile
 * and a source profile. Compressor, de-esser and gate records come either from statistics or from
 * fixed reset values. renderMatch applies the pre-compressor and then the graphic EQ to the start
 * of the source file, and then searches the processed audio for the de-esser band. It checks a
 * caller-supplied predicate between steps so that it can be cancelled.
 */
#include "VocalMatch.h"

#include "AudioFileDecoding.h"
#include "GraphicEqFilterBank.h"
#include "ProfileAnalyser.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace melisorn
{
// One weight per graphic band, 29 in all, multiplied into the raw level difference of that band.
const std::array<float, numGraphicBands> matchBandWeights {
    0.39f, 0.59f, 0.69f, 0.69f, 0.69f, 0.69f, 0.69f, 0.69f, 0.69f, 0.69f,
    0.69f, 0.69f, 0.69f, 0.69f, 0.69f, 0.69f, 0.55f, 0.5f, 0.55f, 0.69f,
    0.69f, 0.69f, 0.69f, 0.69f, 0.79f, 1.19f, 1.79f, 1.99f, 0.79f
};

MatchCurve computeMatchDifference (const BandProfile& reference, const BandProfile& source, float intensity)
{
    MatchCurve value {};
    // If either profile is invalid, the curve is all zeros, so no band is boosted or cut.
    if (! reference.valid || ! source.valid)
        return value;

    for (int i = 0; i < numGraphicBands; ++i)
        value[(size_t) i] = (reference.levels[(size_t) i] - source.levels[(size_t) i]) * matchBandWeights[(size_t) i] * 0.7f;

    for (int pass = 0; pass < 2; ++pass)
    {
        // Each pass reads a copy, so a band smoothed earlier in the pass does not feed into its
        // neighbour. Bands 0 and 28 have only one neighbour and are left as they are.
        const auto b = value;
        for (int i = 1; i <= 27; ++i)
            value[(size_t) i] = 0.15f * b[(size_t) i - 1] + 0.7f * b[(size_t) i] + 0.15f * b[(size_t) i + 1];
    }

    {
        const auto b = value;
        // The five-tap pass needs two neighbours on each side, so it covers bands 2 to 26 only.
        // The edge bands keep their three-tap values.
        for (int i = 2; i <= 26; ++i)
            value[(size_t) i] = 0.1f * b[(size_t) i - 2] + 0.2f * b[(size_t) i - 1] + 0.4f * b[(size_t) i]
                              + 0.2f * b[(size_t) i + 1] + 0.1f * b[(size_t) i + 2];
    }

    // A non-finite intensity applies the full curve. Any other value is clamped to the range 0 to
    // 1 before scaling.
    const float scale = std::isfinite (intensity) ? juce::jlimit (0.0f, 1.0f, intensity) : 1.0f;
    for (auto& v : value)
    {
        v = juce::jlimit (-18.0f, 18.0f, scale * v);
        // A NaN passes through jlimit unchanged, so this check is what zeroes it.
        if (! std::isfinite (v))
            v = 0.0f;
    }
    return value;
}

MatchCurve computeMatchCurve (const BandProfile& reference, const BandProfile& source, float intensity)
{
    auto curve = computeMatchDifference (reference, source, intensity);
    // Band 0 is pinned to the bottom of the ±18 dB range whatever the difference was.
    curve[0] = -18.0f;
    return curve;
}

float correctedMatchBandGain (int band, float solved)
{
    // Bands 0 and 1 are lowered by 1 dB, and bands 4 and 5 are raised by 3 and 6 dB: a solved −2
    // dB at band 5 becomes 4 dB. Bands 2 and 3 ignore the solved value and are fixed at 0.5 dB.
    // All other bands pass through unchanged.
    switch (band)
    {
        case 0: return solved - 1.0f;
        case 1: return solved - 1.0f;
        case 2: return 0.5f;
        case 3: return 0.5f;
        case 4: return solved + 3.0f;
        case 5: return solved + 6.0f;
        default: return solved;
    }
}

CompressorSettings matchPreCompressorSettings (const DynamicsStats& reference, const DynamicsStats& source)
{
    // Without both statistics the derived record keeps its start values; the match then sits
    // the threshold at -10 dB.
    auto s = deriveMatchCompressorSettings (reference, source);
    if (! (reference.valid && source.valid))
        s.thresholdDb = -10.0f;
    return s;
}

CompressorSettings matchCompressorSettings (const DynamicsStats& source)
{
    // A vocal whose mean sits at or below the -20 dB end of the range is not compressed from
    // that deep: the match starts such a vocal at -12 dB instead.
    auto s = deriveCompressorSettings (source);
    if (s.thresholdDb <= -20.0f)
        s.thresholdDb = -12.0f;
    return s;
}

float rangePeakLevel (const std::vector<float>& magnitudes, double sampleRate, float lowHz, float highHz)
{
    if (magnitudes.size() < 2 || ! (sampleRate > 0.0))
        return -60.0f;

    // The bin width is the sample rate divided by the transform size. With a width of 10 Hz, a
    // range of 300 to 2500 Hz maps to bins 30 to 250.
    const float binWidth = (float) sampleRate / (float) ProfileAnalyser::fftSize;
    int low = (int) std::ceil (lowHz / binWidth);
    // A start of bin 0 or 1 becomes 1, so the DC bin is never part of the peak.
    if (low < 2)
        low = 1;
    int high = (int) std::floor (highHz / binWidth);
    // The end is capped at bin 2048 and at the last magnitude present.
    high = juce::jmin (high, juce::jmin (2048, (int) magnitudes.size() - 1));
    if (high < low)
        return -60.0f;

    float peak = 0.0f;
    for (int bin = low; bin <= high; ++bin)
        peak = juce::jmax (peak, magnitudes[(size_t) bin]);
    if (! (peak > 0.0f))
        return -100.0f;
    // The tiny offset keeps the logarithm finite, and the result never drops below −100 dB.
    return juce::jmax (-100.0f, 20.0f * std::log10 (peak + 1.0e-10f));
}

DeEsserBandResult findDeEsserBand (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    DeEsserBandResult result;
    const int channels = audio.getNumChannels();
    const int n = audio.getNumSamples();
    // At least one full transform frame is required, which also guarantees the frame count used as
    // a divisor below is at least 1.
    if (channels <= 0 || n < ProfileAnalyser::fftSize || ! (sampleRate > 0.0))
        return result;

    constexpr int slices = DeEsserBandResult::numSlices;
    std::array<int, slices> votes {};
    std::array<double, slices> sums {};
    std::vector<double> accumulator ((size_t) ProfileAnalyser::numBins, 0.0);
    int frames = 0;

    juce::dsp::FFT fft (ProfileAnalyser::fftOrder);
    const auto window = ProfileAnalyser::makeWindow();
    // The buffer is twice the transform size because the frequency-only transform works in place
    // on that length.
    std::vector<float> work ((size_t) ProfileAnalyser::fftSize * 2, 0.0f);

    for (int start = 0; start + ProfileAnalyser::fftSize <= n; start += ProfileAnalyser::hopSize)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = audio.getReadPointer (ch, start);
            for (int i = 0; i < ProfileAnalyser::fftSize; ++i)
                work[(size_t) i] += std::isfinite (in[i]) ? in[i] : 0.0f;
        }
        for (int i = 0; i < ProfileAnalyser::fftSize; ++i)
            work[(size_t) i] = work[(size_t) i] / (float) channels * window[(size_t) i];

        fft.performFrequencyOnlyForwardTransform (work.data());
        for (int bin = 0; bin < ProfileAnalyser::numBins; ++bin)
            accumulator[(size_t) bin] += work[(size_t) bin];

        float loudest = -100.0f;
        int loudestSlice = -1;
        for (int k = 0; k < slices; ++k)
        {
            // Slice k covers 3500 + 100k to 3600 + 100k Hz.
            const float level = ProfileAnalyser::rangeLevel (work.data(), ProfileAnalyser::numBins, sampleRate,
                                                             3500.0f + 100.0f * (float) k, 3600.0f + 100.0f * (float) k);
            sums[(size_t) k] += level;
            if (level > loudest)
            {
                loudest = level;
                loudestSlice = k;
            }
        }
        // A frame votes only for its loudest slice, and only if that slice is above −60 dB. Quiet
        // frames still add to the level sums.
        if (loudestSlice >= 0 && loudest > -60.0f)
            ++votes[(size_t) loudestSlice];
        ++frames;
    }

    std::vector<float> averaged ((size_t) ProfileAnalyser::numBins);
    for (int bin = 0; bin < ProfileAnalyser::numBins; ++bin)
        averaged[(size_t) bin] = (float) (accumulator[(size_t) bin] / frames);

    result.peakLevelDb = rangePeakLevel (averaged, sampleRate, 300.0f, 2500.0f);
    // The threshold sits 40 dB above that peak: a peak of −70 dB gives −30 dB.
    result.thresholdDb = result.peakLevelDb + 40.0f;

    int bestVotes = 0;
    float bestLevel = -100.0f;
    int best = 0;
    for (int k = 0; k < slices; ++k)
    {
        const float level = (float) (sums[(size_t) k] / frames);
        result.sliceLevels[(size_t) k] = level;
        // The slice with the most votes wins, and a tie goes to the higher mean level. With no
        // votes at all, the loudest mean level above −100 dB wins; failing that, slice 0 is kept.
        if (votes[(size_t) k] > bestVotes || (votes[(size_t) k] == bestVotes && level > bestLevel))
        {
            bestVotes = votes[(size_t) k];
            bestLevel = level;
            best = k;
        }
    }

    result.bestSlice = best;
    result.bestLevel = result.sliceLevels[(size_t) best];
    // The centre is the middle of the chosen slice: slice 3 gives 3850 Hz.
    result.centreHz = 3550.0f + 100.0f * (float) best;
    result.found = true;
    return result;
}

DeEsserSettings deriveDeEsserSettings (const DeEsserBandResult& result)
{
    auto s = defaultDeEsserSettings();
    // The band spans 500 Hz on each side of the centre, clamped into 3 to 10 kHz: a centre of 3550
    // Hz gives 3050 to 4050 Hz.
    s.bandLowerHz = juce::jmax (3000.0f, result.centreHz - 500.0f);
    s.bandUpperHz = juce::jmin (10000.0f, result.centreHz + 500.0f);
    s.frequencyHz = result.centreHz;
    // A non-finite threshold falls back to −20 dB. Any other value is clamped to the range −60 to
    // −20 dB.
    s.thresholdDb = std::isfinite (result.thresholdDb) ? juce::jlimit (-60.0f, -20.0f, result.thresholdDb) : -20.0f;
    s.attackMs = 2.0f;
    s.releaseMs = 39.0f;
    return s;
}

DeEsserSettings defaultDeEsserSettings()
{
    DeEsserSettings s;
    s.bandLowerHz = 5500.0f;
    s.bandUpperHz = 6500.0f;
    s.frequencyHz = 6000.0f;
    s.thresholdDb = -25.0f;
    s.attackMs = 0.1f;
    s.releaseMs = 50.0f;
    s.ratio = 9.0f;
    s.maxReductionDb = 12.0f;
    s.wideband = false;
    s.listen = false;
    s.stereoLink = true;
    s.frequencyShown = true;
    s.enabled = true;
    return s;
}

DeEsserSettings matchDeEsserSettings (const DeEsserBandResult& result)
{
    if (! result.found)
        return defaultDeEsserSettings();

    auto s = deriveDeEsserSettings (result);
    // The match threshold sits 3.9 dB below the derived one but not below −60 dB: −30 dB becomes
    // −33.9 dB.
    s.thresholdDb = juce::jmax (s.thresholdDb - 3.9f, -60.0f);
    return s;
}

// The settings are taken by value, so any field not set here keeps the caller's value.
NoiseGateSettings resetNoiseGateSettings (NoiseGateSettings s)
{
    s.thresholdDb = -39.0f;
    s.rangeDb = -30.0f;
    s.ratio = 10.0f;
    s.attackMs = 1.0f;
    s.holdMs = 39.0f;
    s.releaseMs = 50.0f;
    s.sidechainHighPassHz = 79.0f;
    s.sidechainLowPassHz = 7999.0f;
    s.sidechainFilterEnabled = true;
    s.enabled = true;
    s.autoThreshold = true;
    return s;
}

static CompressorSettings fixedCompressor (float threshold, float ratio, float attack, float release)
{
    CompressorSettings s;
    s.thresholdDb = threshold;
    s.ratio = ratio;
    s.attackMs = attack;
    s.releaseMs = release;
    s.kneeDb = 0.0f;
    s.inputGainDb = 0.0f;
    s.makeupGainDb = 0.0f;
    s.autoMakeup = true;
    s.enabled = true;
    return s;
}

CompressorSettings resetPreCompressorSettings() { return fixedCompressor (-15.0f, 3.0f, 39.0f, 139.0f); }
CompressorSettings resetCompressorSettings()    { return fixedCompressor (-10.0f, 2.0f, 39.0f, 150.0f); }

// Returns the outcome as first constructed whenever the predicate says the work is no longer
// wanted. Returns the defaults kind when the source is missing or unreadable.
MatchRenderOutcome renderMatch (const juce::File& source, const CompressorSettings& preCompressor,
                                const MatchCurve& curve, const std::function<bool()>& stillWanted)
{
    MatchRenderOutcome outcome;
    // A null predicate means the work is always wanted.
    auto wanted = [&] { return ! stillWanted || stillWanted(); };

    if (! wanted())
        return outcome;

    if (source == juce::File() || ! source.existsAsFile())
    {
        outcome.kind = MatchRenderOutcome::Kind::defaults;
        return outcome;
    }

    if (! wanted())
        return outcome;

    auto reader = openAudioReader (source);
    if (reader == nullptr)
    {
        outcome.kind = MatchRenderOutcome::Kind::defaults;
        return outcome;
    }

    auto audio = readAudioStart (*reader, analysedSeconds);
    const double rate = reader->sampleRate;
    if (! wanted())
        return outcome;

    Compressor compressor;
    compressor.prepare (rate);
    compressor.setSettings (preCompressor);
    // The compressor runs over the whole buffer in place, in blocks of 512 samples that alias the
    // buffer. The EQ therefore acts on the compressed audio, and the de-esser search sees both.
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        // Checking before each block means a cancellation takes effect within 512 samples.
        if (! wanted())
            return outcome;
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                        juce::jmin (512, audio.getNumSamples() - start));
        compressor.process (block);
    }

    if (! wanted())
        return outcome;

    GraphicEqFilterBank bank;
    bank.prepare (rate);
    bank.setGains (curve.data());
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        if (! wanted())
            return outcome;
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                        juce::jmin (512, audio.getNumSamples() - start));
        bank.process (block);
    }

    if (! wanted())
        return outcome;

    // The de-esser band is searched on the compressed and equalised audio, not on the file as
    // decoded.
    outcome.result = findDeEsserBand (audio, rate);
    outcome.kind = MatchRenderOutcome::Kind::result;
    return outcome;
}

} // namespace melisorn
