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

    // Each sample is read before it is overwritten, so the dry signal needs no copy.
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto dryL = left[i];
        const auto dryR = right != nullptr ? right[i] : dryL;

        const auto eL = sanitise (equalisers[0].process (dryL));
        const auto eR = sanitise (equalisers[1].process (dryR));

        auto [lowL, highL] = crossovers[0].process (eL);
        auto [lowR, highR] = crossovers[1].process (eR);
        lowL = sanitise (lowL);
        highL = sanitise (highL);
        lowR = sanitise (lowR);
        highR = sanitise (highR);

        auto pL = preDelays[0].process (lowL);
        auto pR = preDelays[1].process (lowR);
        const auto erL = reflections[0].process (pL);
        const auto erR = reflections[1].process (pR);
        lowTank.process (pL, pR);
        const auto sL = shelves[0].process (erL + pL);
        const auto sR = shelves[1].process (erR + pR);
        const auto lowMid = 0.5f * (sL + sR);
        const auto lowSide = 0.5f * (sL - sR) * lowWidth;

        auto qL = preDelays[2].process (highL);
        auto qR = preDelays[3].process (highR);
        const auto herL = reflections[2].process (qL);
        const auto herR = reflections[3].process (qR);
        highTank.process (qL, qR);
        const auto hL = herL + qL;
        const auto hR = herR + qR;
        const auto highMid = 0.5f * (hL + hR);
        const auto highSide = 0.5f * (hL - hR) * highWidth;

        const auto g = masterGain.getNextValue();
        const auto w = wetLevel.getNextValue();

        const auto yL = juce::jlimit (-2.0f, 2.0f, sanitise (g * ((highMid + highSide) + (lowMid + lowSide))));
        const auto yR = juce::jlimit (-2.0f, 2.0f, sanitise (g * ((highMid - highSide) + (lowMid - lowSide))));

        left[i] = (1.0f - w) * dryL + w * yL;
        if (right != nullptr)
            right[i] = (1.0f - w) * dryR + w * yR;
    }
}
