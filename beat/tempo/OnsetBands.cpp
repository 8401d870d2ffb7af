// Band levels, onset strength and onsets of the tempo detector (see OnsetBands.h).
#include "beat/tempo/OnsetBands.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float minOnsetDelta = 0.003f;
constexpr float minOnsetStrength = 0.3f;
constexpr double onsetHoldOffMs = 50.0;
constexpr double strengthMeanMs = 500.0;        // the onset strength's running mean (removed)
constexpr double bandLevelMs = 2000.0;          // each band's reference level
constexpr float bandWeights[OnsetBands::numBands] = { 1.0f, 1.0f, 0.8f };
constexpr float snareKickShare = 0.35f;
} // namespace

void OnsetBands::prepare (double sampleRate, double hopSize)
{
    const auto hopMs = (float) (1000.0 * hopSize / sampleRate);
    const double corners[5] = { 120.0, 120.0, 300.0, 2500.0, 5000.0 };
    for (size_t k = 0; k < 5; ++k)
        coef[k] = (float) (1.0 - std::exp (-2.0 * M_PI * std::min (corners[k], 0.45 * sampleRate) / sampleRate));
    thresholdDecay = (float) std::exp (-hopSize / (0.2 * sampleRate));
    bandLevelCoef = (float) std::exp (-(double) hopMs / bandLevelMs);
    strengthMeanCoef = (float) std::exp (-(double) hopMs / strengthMeanMs);
    onsetHoldOffSamples = (int64_t) std::ceil (onsetHoldOffMs * sampleRate / 1000.0);
    reset();
}

void OnsetBands::reset()
{
    lp.fill (0.0f);
    lowHistory.fill (0.0f);
    meanEnergy.fill (0.0f);
    prevLog.fill (0.0f);
    prevLevel = {};
    prevWindowLevel = {};
    strengthMean = 0.0f;
    snareMean = 0.0f;
    threshold = 0.003f;
    prevStrength = 0.0f;
    earlierStrength = 0.0f;
    prevRise = 0.0f;
    analysed = 0;
    lastOnsetSample = 0;
    anyOnset = false;
}

OnsetBands::Hop OnsetBands::analyse (const float* samples, int numSamples, int64_t hopStart)
{
    const auto c = coef;
    float lp0 = lp[0], lp1 = lp[1], lp2 = lp[2], lp3 = lp[3], lp4 = lp[4], lp5 = lp[5];
    // Each one-pole as y = a y + c x: one multiply-add carries the state from sample to sample.
    const float a0 = 1.0f - c[0], a1 = 1.0f - c[1], a2 = 1.0f - c[2], a3 = 1.0f - c[3], a4 = 1.0f - c[4];
    float eLow = 0.0f, eMid = 0.0f, eHigh = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        // Low: two low-passes at 120 Hz. Mid: two high-passes at 300 Hz (a kick's body or a bass
        // note barely reaches it) and a low-pass at 2.5 kHz. High: a high-pass at 5 kHz.
        const float x = samples[i];
        lp0 = a0 * lp0 + c[0] * x;
        lp1 = a1 * lp1 + c[1] * lp0;
        lp2 = a2 * lp2 + c[2] * x;
        const float hp1 = x - lp2;
        lp5 = a2 * lp5 + c[2] * hp1;
        const float hp2 = hp1 - lp5;
        lp3 = a3 * lp3 + c[3] * hp2;
        lp4 = a4 * lp4 + c[4] * x;
        const float mid = lp3;
        const float high = x - lp4;
        eLow += lp1 * lp1;
        eMid += mid * mid;
        eHigh += high * high;
    }

    // Tiny states would turn denormal in silence; huge ones (full-scale noise is fine) cannot
    // come from finite input, but a poisoned state would never recover: start it afresh.
    const float states[6] = { lp0, lp1, lp2, lp3, lp4, lp5 };
    for (size_t k = 0; k < 6; ++k)
        lp[k] = std::abs (states[k]) > 1.0e-15f && std::isfinite (states[k]) ? states[k] : 0.0f;

    Hop hop;
    const float energies[numBands] = { eLow / (float) numSamples, eMid / (float) numSamples, eHigh / (float) numSamples };
    if (! std::isfinite (energies[0] + energies[1] + energies[2]))
        return hop;
    // A hop is shorter than the period of a bass note, so the low band's energy per hop swings
    // with the note's phase; its log level is taken over the last four hops (23 ms), so that a
    // held note does not rise and fall from one hop to the next.
    for (size_t i = lowHistory.size() - 1; i > 0; --i)
        lowHistory[i] = lowHistory[i - 1];
    lowHistory[0] = energies[0];
    const float lowWindowEnergy = 0.25f * ((lowHistory[0] + lowHistory[1]) + (lowHistory[2] + lowHistory[3]));

    const float levelCoef = bandLevelCoef, meanCoef = strengthMeanCoef;
    float strength = 0.0f, snare = 0.0f, kick = 0.0f, kickWindowRise = 0.0f, hat = 0.0f, rise = 0.0f;
    for (int k = 0; k < numBands; ++k)
    {
        const auto band = (size_t) k;
        const float e = k == 0 ? lowWindowEnergy : energies[k];
        if (analysed == 0)
            meanEnergy[band] = e;

        // Rise in log level against the band's own running level: each band counts on its own
        // scale, and a rise that takes several hops (a swell, a slow attack) adds up to little.
        const float logLevel = std::log1p (e / (0.1f * meanEnergy[band] + 1.0e-10f));
        const float flux = analysed == 0 ? 0.0f : std::max (0.0f, logLevel - prevLog[band]);
        prevLog[band] = logLevel;
        meanEnergy[band] = levelCoef * meanEnergy[band] + (1.0f - levelCoef) * e;
        strength += bandWeights[k] * flux;

        // Linear rise of the band's level over the two hops before, for the onsets.
        // Kick and snare are told apart by these linear rises: in log terms the little of a kick
        // that reaches the snare band would count as much as a snare.
        const float level = std::sqrt (energies[k]);
        const float bandRise = std::max (0.0f, level - std::max (prevLevel[band][0], prevLevel[band][1]));
        rise += bandRise;
        if (k == 0)
        {
            kick = bandRise;
            // The kick's rise for the groove profile, from the low band's level over the last
            // four hops: a held bass note's ripple, which the hop's own level swings with, rises
            // far less than its attack there, so it reads as no kick between the hits.
            const float windowLevel = std::sqrt (lowWindowEnergy);
            kickWindowRise = std::max (0.0f, windowLevel - std::max (prevWindowLevel[0], prevWindowLevel[1]));
            prevWindowLevel[1] = prevWindowLevel[0];
            prevWindowLevel[0] = windowLevel;
        }
        else if (k == 1)
            snare = bandRise;
        else
            hat = bandRise;
        prevLevel[band][1] = prevLevel[band][0];
        prevLevel[band][0] = level;
    }

    // The snare band's rise, less what a kick's click brings to it.
    snare = std::max (0.0f, snare - snareKickShare * kick);

    // The mean of each signal is removed so that the autocorrelation measures repetition only.
    if (analysed == 0)
    {
        strengthMean = strength;
        snareMean = snare;
    }
    strengthMean = meanCoef * strengthMean + (1.0f - meanCoef) * strength;
    snareMean = meanCoef * snareMean + (1.0f - meanCoef) * snare;
    ++analysed;
    hop.valid = true;
    hop.strength = strength - strengthMean;
    hop.snare = snare - snareMean;
    hop.kickRise = kickWindowRise;
    hop.snareRise = snare;
    hop.hatRise = hat;

    // Onsets: the previous hop is one when its onset strength was a local peak above the adaptive
    // threshold (a loud hit raises it, and it decays in 200 ms). The onset's weight is its rise in
    // level, so that an accent counts as loud as it is.
    const float d = prevStrength;
    const bool peak = d > earlierStrength && d >= strength;
    if (d > threshold)
        threshold = 1.2f * d;
    else
        threshold = std::max (minOnsetStrength, threshold * thresholdDecay);

    const auto position = hopStart - numSamples / 2; // middle of the previous hop
    if (peak && d > 0.6f * threshold && d > minOnsetStrength && prevRise > minOnsetDelta
        && (! anyOnset || position - lastOnsetSample > onsetHoldOffSamples))
    {
        hop.onset = true;
        hop.onsetPosition = position;
        hop.onsetAccent = prevRise;
        lastOnsetSample = position;
        anyOnset = true;
    }
    earlierStrength = prevStrength;
    prevStrength = strength;
    prevRise = rise;
    return hop;
}
