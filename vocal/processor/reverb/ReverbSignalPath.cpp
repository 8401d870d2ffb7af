// Per-block setup and per-sample flow of the reverb.
#include "ReverbSignalPath.h"

#include "ReverbTempo.h"

ReverbSignalPath::ReverbSignalPath()
{
    for (auto& shelf : shelves)
        shelf.prepare (44100.0, 200.0f);
    for (auto& eq : equalisers)
        eq.prepare (44100.0);
}

void ReverbSignalPath::prepare (double newSampleRate, float crossoverFrequency)
{
    sampleRate = newSampleRate;

    const auto rampLength = (int) std::floor (0.05 * newSampleRate);
    wetLevel.reset (rampLength);
    masterGain.reset (rampLength);

    lowTank.prepare (newSampleRate);
    highTank.prepare (newSampleRate);
    for (auto& unit : reflections)
        unit.prepare (newSampleRate);

    for (auto& crossover : crossovers)
        crossover.prepare (newSampleRate, crossoverFrequency);
    appliedCrossover = crossoverFrequency;

    for (auto& shelf : shelves)
        shelf.prepare (newSampleRate, 200.0f);
    for (auto& eq : equalisers)
        eq.prepare (newSampleRate);

    appliedEqFreq = { -1.0f, -1.0f, -1.0f };
    appliedEqGain = { -999.0f, -999.0f, -999.0f };
    appliedEqQ = { -1.0f, -1.0f, -1.0f };
    appliedLowBoost = -999.0f;

    for (auto& line : preDelays)
        line.prepare (newSampleRate);
}

void ReverbSignalPath::clear() noexcept
{
    lowTank.clear();
    highTank.clear();
    for (auto& crossover : crossovers)
        crossover.reset();
    for (auto& shelf : shelves)
        shelf.reset();
    for (auto& eq : equalisers)
        eq.reset();
    for (auto& line : preDelays)
        line.clear();
    for (auto& unit : reflections)
        unit.clear();

    appliedCrossover = -1.0f;
    appliedEqFreq = { -1.0f, -1.0f, -1.0f };
    appliedLowBoost = -999.0f;
}

void ReverbSignalPath::setUpBlock (const ReverbParameterValues& v, float tempo) noexcept
{
    masterGain.setTargetValue (reverbDecibelsToGain (v.masterVolume));
    wetLevel.setTargetValue (v.dryWet / 100.0f);

    const auto folded = foldReverbTempo (tempo);
    const auto lowMs = reverbNoteToMilliseconds (v.lowPreDelay, folded);
    const auto highMs = reverbNoteToMilliseconds (v.highPreDelay, folded);

    if (std::abs (v.crossoverFreq - appliedCrossover) > 1.0f)
    {
        for (auto& crossover : crossovers)
            crossover.setFrequency (sampleRate, v.crossoverFreq);
        appliedCrossover = v.crossoverFreq;
    }

    for (int band = 0; band < 3; ++band)
    {
        const auto b = (size_t) band;
        if (v.eqFreq[b] != appliedEqFreq[b] || v.eqGain[b] != appliedEqGain[b] || v.eqQ[b] != appliedEqQ[b])
        {
            for (auto& eq : equalisers)
                eq.setBand (band, v.eqFreq[b], v.eqGain[b], v.eqQ[b]);
            appliedEqFreq[b] = v.eqFreq[b];
            appliedEqGain[b] = v.eqGain[b];
            appliedEqQ[b] = v.eqQ[b];
        }
    }

    lowTank.setRoomSize (v.lowRoomSize);
    lowTank.setDiffusion (v.lowDiffusion);
    lowTank.setDecay (v.lowDecay);
    lowTank.setWidth (0.5f);
    lowTank.setInputGain (reverbDecibelsToGain (v.lowGain) * 0.015f);

    highTank.setRoomSize (v.highRoomSize);
    highTank.setDiffusion (v.highDiffusion);
    highTank.setDecay (v.highDecay);
    highTank.setWidth (0.5f);
    highTank.setInputGain (reverbDecibelsToGain (v.highGain) * 0.015f);
    highTank.setDamping (v.highDamping);

    reflections[0].setLevel (v.lowER);
    reflections[1].setLevel (v.lowER);
    reflections[2].setLevel (v.highER);
    reflections[3].setLevel (v.highER);

    if (v.lowBoost != appliedLowBoost)
    {
        for (auto& shelf : shelves)
            shelf.setGain (v.lowBoost);
        appliedLowBoost = v.lowBoost;
    }

    const auto lowSamples = (int) ((double) lowMs * sampleRate / 1000.0);
    const auto highSamples = (int) ((double) highMs * sampleRate / 1000.0);
    preDelays[0].setDelay (lowSamples);
    preDelays[1].setDelay (lowSamples);
    preDelays[2].setDelay (highSamples);
    preDelays[3].setDelay (highSamples);

    lowWidth = v.lowWidth;
    highWidth = v.highWidth;
}

void ReverbSignalPath::process (float* const* channels, int numChannels, int numSamples,
                                const ReverbParameterValues& values, float tempo) noexcept
{
    if (numChannels < 1 || numSamples < 1)
        return;

    setUpBlock (values, tempo);

    // Stage by stage over short stretches: each loop carries a few independent filters or lines,
    // so consecutive samples overlap in the processor instead of waiting on one long chain per
    // sample. Every unit still sees its samples in order, so the result is the same.
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;

    for (int start = 0; start < numSamples; start += stretch)
    {
        const auto count = std::min (stretch, numSamples - start);
        float* dryL = left + start;
        const float* dryR = right != nullptr ? right + start : dryL;

        float lowL[stretch], lowR[stretch], highL[stretch], highR[stretch];
        float erLowL[stretch], erLowR[stretch], erHighL[stretch], erHighR[stretch];

        for (int i = 0; i < count; ++i)
        {
            highL[i] = sanitise (equalisers[0].process (dryL[i]));
            highR[i] = sanitise (equalisers[1].process (dryR[i]));
        }

        for (int i = 0; i < count; ++i)
        {
            const auto [lL, hL] = crossovers[0].process (highL[i]);
            const auto [lR, hR] = crossovers[1].process (highR[i]);
            lowL[i] = sanitise (lL);
            highL[i] = sanitise (hL);
            lowR[i] = sanitise (lR);
            highR[i] = sanitise (hR);
        }

        for (int i = 0; i < count; ++i)
        {
            lowL[i] = preDelays[0].process (lowL[i]);
            lowR[i] = preDelays[1].process (lowR[i]);
            highL[i] = preDelays[2].process (highL[i]);
            highR[i] = preDelays[3].process (highR[i]);
        }

        reflections[0].process (lowL, erLowL, count);
        reflections[1].process (lowR, erLowR, count);
        reflections[2].process (highL, erHighL, count);
        reflections[3].process (highR, erHighR, count);

        for (int i = 0; i < count; ++i)
        {
            lowTank.process (lowL[i], lowR[i]);
            highTank.process (highL[i], highR[i]);
        }

        float* outR = right != nullptr ? right + start : nullptr;
        for (int i = 0; i < count; ++i)
        {
            const auto sL = shelves[0].process (erLowL[i] + lowL[i]);
            const auto sR = shelves[1].process (erLowR[i] + lowR[i]);
            const auto lowMid = 0.5f * (sL + sR);
            const auto lowSide = 0.5f * (sL - sR) * lowWidth;

            const auto hL = erHighL[i] + highL[i];
            const auto hR = erHighR[i] + highR[i];
            const auto highMid = 0.5f * (hL + hR);
            const auto highSide = 0.5f * (hL - hR) * highWidth;

            const auto g = masterGain.getNextValue();
            const auto w = wetLevel.getNextValue();

            const auto yL = juce::jlimit (-2.0f, 2.0f, sanitise (g * ((highMid + highSide) + (lowMid + lowSide))));
            const auto yR = juce::jlimit (-2.0f, 2.0f, sanitise (g * ((highMid - highSide) + (lowMid - lowSide))));

            // The dry sample is read before it is overwritten, so it needs no copy.
            const auto inL = dryL[i];
            const auto inR = dryR[i];
            dryL[i] = (1.0f - w) * inL + w * yL;
            if (outR != nullptr)
                outR[i] = (1.0f - w) * inR + w * yR;
        }
    }
}
