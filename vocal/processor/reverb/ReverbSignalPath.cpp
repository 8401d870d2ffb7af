// Per-block setup and the stretch-by-stretch flow of the reverb.
#include "ReverbSignalPath.h"

#include "ReverbTempo.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // The values as 29 words (no padding), so that "unchanged" is one bitwise comparison.
    static_assert (sizeof (ReverbParameterValues) == 29 * sizeof (float), "a field that is not four bytes");

    // Every word read as a float is finite (the two note indices are small whole numbers, finite
    // whatever they hold as bits, unless negative, which merely counts as not finite here).
    bool allFinite (const ReverbParameterValues& v) noexcept
    {
        float words[29];
        std::memcpy (words, &v, sizeof (words));
        bool finite = true;
        for (auto w : words)
            finite = finite && std::isfinite (w);
        return finite;
    }
} // namespace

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
    setUpKnown = false;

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

    // The running filter states live in the lanes: they start again as the filters' own do (the
    // crossover keeps its state at an unusable rate).
    for (auto& lanes : equaliserLanes)
        lanes.reset();
    shelfLanes.reset();
    if (newSampleRate > 0.0)
        for (auto& lanes : crossoverLanes)
            lanes.reset();
    filtersRedesigned = true;

    appliedEqFreq = { -1.0f, -1.0f, -1.0f };
    appliedEqGain = { -999.0f, -999.0f, -999.0f };
    appliedEqQ = { -1.0f, -1.0f, -1.0f };
    appliedLowBoost = -999.0f;

    for (auto& line : preDelays)
        line.prepare (newSampleRate);
}

void ReverbSignalPath::clear() noexcept
{
    setUpKnown = false;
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

    for (auto& lanes : equaliserLanes)
        lanes.reset();
    for (auto& lanes : crossoverLanes)
        lanes.reset();
    shelfLanes.reset();
    filtersRedesigned = true;

    appliedCrossover = -1.0f;
    appliedEqFreq = { -1.0f, -1.0f, -1.0f };
    appliedLowBoost = -999.0f;
}

void ReverbSignalPath::takeFilterDesigns() noexcept
{
    equaliserLanes[0].takeCoefficients ({ &equalisers[0].getBand (0), &equalisers[1].getBand (0),
                                          &equalisers[0].getBand (1), &equalisers[1].getBand (1) });
    equaliserLanes[1].takeCoefficients ({ &equalisers[0].getBand (2), &equalisers[1].getBand (2), nullptr, nullptr });
    for (int stage = 0; stage < 2; ++stage)
        crossoverLanes[(size_t) stage].takeCoefficients ({ &crossovers[0].getLowPass (stage), &crossovers[1].getLowPass (stage),
                                                           &crossovers[0].getHighPass (stage), &crossovers[1].getHighPass (stage) });
    shelfLanes.takeCoefficients ({ &shelves[0].getFilter(), &shelves[1].getFilter(), nullptr, nullptr });
    filtersRedesigned = false;
}

void ReverbSignalPath::setUpBlock (const ReverbParameterValues& v, float tempo) noexcept
{
    // Each setting below is a plain function of the values and the tempo, and setting the same
    // finite value again changes nothing (a NaN target would restart a ramp): the same bits as last
    // block skip it all.
    if (setUpKnown && std::memcmp (&v, &setUpValues, sizeof (v)) == 0 && std::memcmp (&tempo, &setUpTempo, sizeof (tempo)) == 0)
        return;

    setUpValues = v;
    setUpTempo = tempo;
    setUpKnown = allFinite (v) && std::isfinite (tempo);

    masterGain.setTargetValue (masterVolumeGain.fromDecibels (v.masterVolume));
    wetLevel.setTargetValue (v.dryWet / 100.0f);

    const auto folded = foldReverbTempo (tempo);
    const auto lowMs = reverbNoteToMilliseconds (v.lowPreDelay, folded);
    const auto highMs = reverbNoteToMilliseconds (v.highPreDelay, folded);

    if (std::abs (v.crossoverFreq - appliedCrossover) > 1.0f)
    {
        for (auto& crossover : crossovers)
            crossover.setFrequency (sampleRate, v.crossoverFreq);
        appliedCrossover = v.crossoverFreq;
        filtersRedesigned = true;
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
            filtersRedesigned = true;
        }
    }

    lowTank.setRoomSize (v.lowRoomSize);
    lowTank.setDiffusion (v.lowDiffusion);
    lowTank.setDecay (v.lowDecay);
    lowTank.setWidth (0.5f);
    lowTank.setInputGain (lowGain.fromDecibels (v.lowGain) * 0.015f);

    highTank.setRoomSize (v.highRoomSize);
    highTank.setDiffusion (v.highDiffusion);
    highTank.setDecay (v.highDecay);
    highTank.setWidth (0.5f);
    highTank.setInputGain (highGain.fromDecibels (v.highGain) * 0.015f);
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
        filtersRedesigned = true;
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

namespace
{
    using reverblanes::Float4;
    using reverblanes::finiteOrZero;

    template <typename T>
    T limitToTwo (T x) noexcept
    {
        // As juce::jlimit (-2.0f, 2.0f, x) compares.
        return x < -2.0f ? T {} - 2.0f : (2.0f < x ? T {} + 2.0f : x);
    }

    template <typename T>
    T load (const float* p) noexcept
    {
        T x;
        std::memcpy (&x, p, sizeof (T));
        return x;
    }

    template <typename T>
    void store (float* p, T x) noexcept
    {
        std::memcpy (p, &x, sizeof (T));
    }
}

void ReverbSignalPath::splitBands (const float* dryL, const float* dryR, int count,
                                   float* lowL, float* lowR, float* highL, float* highR) noexcept
{
    // The equaliser's first two bands share a register, the second band one sample behind the
    // first, and its third band takes half of another; then both channels' low and high paths of
    // the crossover take four lanes per stage. Four registers of filters per sample instead of
    // fourteen filters one by one. The filters are copied in for the stretch so that their
    // states stay in registers.
    auto firstBands = equaliserLanes[0], lastBand = equaliserLanes[1];
    auto stage0 = crossoverLanes[0], stage1 = crossoverLanes[1];

    // One register per sample: low left, low right, high left, high right.
    Float4 bands[stretch];
    auto split = [&] (Float4 equalised)
    {
        const auto x = finiteOrZero (equalised);
        return finiteOrZero (stage1.process (stage0.process (Float4 { x[0], x[1], x[0], x[1] })));
    };

    // Runs the first register with only the lanes `active` taking a step; the others keep
    // their states.
    const reverblanes::Int4 firstBandLanes { -1, -1, 0, 0 };
    auto stepOnly = [&firstBands] (Float4 x, reverblanes::Int4 active)
    {
        const auto s1 = firstBands.s1, s2 = firstBands.s2;
        const auto y = firstBands.process (x);
        firstBands.s1 = active ? firstBands.s1 : s1;
        firstBands.s2 = active ? firstBands.s2 : s2;
        return y;
    };

    // The first sample enters the first band only, and the last one leaves through the second
    // and third bands only.
    auto previous = stepOnly (Float4 { dryL[0], dryR[0], 0.0f, 0.0f }, firstBandLanes);
    for (int i = 1; i < count; ++i)
    {
        const auto both = firstBands.process (Float4 { dryL[i], dryR[i], previous[0], previous[1] });
        bands[i - 1] = split (lastBand.process (Float4 { both[2], both[3], 0.0f, 0.0f }));
        previous = both;
    }
    const auto lastOut = stepOnly (Float4 { 0.0f, 0.0f, previous[0], previous[1] }, ~firstBandLanes);
    bands[count - 1] = split (lastBand.process (Float4 { lastOut[2], lastOut[3], 0.0f, 0.0f }));

    equaliserLanes = { firstBands, lastBand };
    crossoverLanes = { stage0, stage1 };

    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        auto a = bands[i], b = bands[i + 1], c = bands[i + 2], d = bands[i + 3];
        reverblanes::transpose (a, b, c, d);
        store (lowL + i, a);
        store (lowR + i, b);
        store (highL + i, c);
        store (highR + i, d);
    }
    for (; i < count; ++i)
    {
        lowL[i] = bands[i][0];
        lowR[i] = bands[i][1];
        highL[i] = bands[i][2];
        highR[i] = bands[i][3];
    }
}

void ReverbSignalPath::mixStretch (float* dryL, const float* dryR, float* outR, int count,
                                   const float* lowL, const float* lowR, const float* highL, const float* highR,
                                   const float* erLowL, const float* erLowR, const float* erHighL, const float* erHighR) noexcept
{
    float shelvedL[stretch], shelvedR[stretch], gains[stretch], wets[stretch];

    auto shelf = shelfLanes;
    for (int i = 0; i < count; ++i)
    {
        const auto y = shelf.process (Float4 { erLowL[i] + lowL[i], erLowR[i] + lowR[i], 0.0f, 0.0f });
        shelvedL[i] = y[0];
        shelvedR[i] = y[1];
    }
    shelfLanes = shelf;

    // A ramp at rest gives its target every sample.
    auto fillRamp = [count] (auto& ramp, float* values)
    {
        if (ramp.isSmoothing())
            for (int i = 0; i < count; ++i)
                values[i] = ramp.getNextValue();
        else
            std::fill (values, values + count, ramp.getTargetValue());
    };
    fillRamp (masterGain, gains);
    fillRamp (wetLevel, wets);

    const auto lowWidthNow = lowWidth, highWidthNow = highWidth;
    auto mix = [&] (auto zero, int i)
    {
        using T = decltype (zero);
        const auto sL = load<T> (shelvedL + i);
        const auto sR = load<T> (shelvedR + i);
        const T lowMid = 0.5f * (sL + sR);
        const T lowSide = 0.5f * (sL - sR) * lowWidthNow;

        const T hL = load<T> (erHighL + i) + load<T> (highL + i);
        const T hR = load<T> (erHighR + i) + load<T> (highR + i);
        const T highMid = 0.5f * (hL + hR);
        const T highSide = 0.5f * (hL - hR) * highWidthNow;

        const auto g = load<T> (gains + i);
        const auto w = load<T> (wets + i);

        const T yL = limitToTwo (finiteOrZero (g * ((highMid + highSide) + (lowMid + lowSide))));
        const T yR = limitToTwo (finiteOrZero (g * ((highMid - highSide) + (lowMid - lowSide))));

        // The dry samples are read before they are overwritten, so they need no copy.
        const auto inL = load<T> (dryL + i);
        const auto inR = load<T> (dryR + i);
        store (dryL + i, (1.0f - w) * inL + w * yL);
        if (outR != nullptr)
            store (outR + i, (1.0f - w) * inR + w * yR);
    };

    int i = 0;
    for (; i + 4 <= count; i += 4)
        mix (Float4 {}, i);
    for (; i < count; ++i)
        mix (0.0f, i);
}

void ReverbSignalPath::process (float* const* channels, int numChannels, int numSamples,
                                const ReverbParameterValues& values, float tempo) noexcept
{
    if (numChannels < 1 || numSamples < 1)
        return;

    setUpBlock (values, tempo);

    if (filtersRedesigned)
        takeFilterDesigns();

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

        alignas (16) float lowL[stretch], lowR[stretch], highL[stretch], highR[stretch];
        alignas (16) float erLowL[stretch], erLowR[stretch], erHighL[stretch], erHighR[stretch];

        splitBands (dryL, dryR, count, lowL, lowR, highL, highR);

        preDelays[0].process (lowL, count);
        preDelays[1].process (lowR, count);
        preDelays[2].process (highL, count);
        preDelays[3].process (highR, count);

        reflections[0].process (lowL, erLowL, count);
        reflections[1].process (lowR, erLowR, count);
        reflections[2].process (highL, erHighL, count);
        reflections[3].process (highR, erHighR, count);

        lowTank.process (lowL, lowR, count);
        highTank.process (highL, highR, count);

        mixStretch (dryL, dryR, right != nullptr ? right + start : nullptr, count,
                    lowL, lowR, highL, highR, erLowL, erLowR, erHighL, erHighR);
    }

}
