// Filter designs of the reverb: the framework's cookbook formulas into plain coefficients.
#include "ReverbFilters.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;

    // Keeps corners between 20 Hz and one hertz below Nyquist. At 44100 Hz, a 30000 Hz request
    // becomes 22049.
    float clampCorner (float frequency, double sampleRate) noexcept
    {
        const auto rate = (float) sampleRate;
        return juce::jlimit (20.0f, rate * 0.5f - 1.0f, frequency);
    }

    // The gain factor never reaches 0 so that the designs never divide by it.
    float safeGainFactor (float gainDb) noexcept
    {
        // -100 dB and below map to 0 in reverbDecibelsToGain, so here they become 1e-15 instead.
        return std::max (reverbDecibelsToGain (gainDb), 1.0e-15f);
    }
}

//==============================================================================
ReverbInputEq::ReverbInputEq()
{
    for (auto& band : bands)
        band.setPassThrough();
}

void ReverbInputEq::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void ReverbInputEq::reset() noexcept
{
    for (auto& band : bands)
        band.reset();
}

void ReverbInputEq::setBand (int index, float frequency, float gainDb, float q) noexcept
{
    // Accepts only indices 0 to 2. A rate that is zero, negative or NaN leaves the band's
    // coefficients as they were.
    if (index < 0 || index > 2 || ! (sampleRate > 0.0))
        return;

    const auto f = clampCorner (frequency, sampleRate);
    // Q is limited to 0.1..20. setCoefficients then normalises the returned array by a0.
    bands[(size_t) index].setCoefficients (Designs::makePeakFilter (sampleRate, f, juce::jlimit (0.1f, 20.0f, q),
                                                                    safeGainFactor (gainDb)));
}

//==============================================================================
void ReverbCrossover::prepare (double sampleRate, float frequency) noexcept
{
    if (! (sampleRate > 0.0))
        return;

    reset();
    // States are cleared on both sides of the redesign, so no old filter memory runs through the
    // new coefficients.
    setFrequency (sampleRate, frequency);
    reset();
}

void ReverbCrossover::setFrequency (double sampleRate, float frequency) noexcept
{
    if (! (sampleRate > 0.0))
        return;

    const auto f = clampCorner (frequency, sampleRate);
    // Each design is applied twice in series (lp1 then lp2, hp1 then hp2), making both paths
    // fourth order around the same corner.
    const auto low = Designs::makeLowPass (sampleRate, f);
    const auto high = Designs::makeHighPass (sampleRate, f);
    lp1.setCoefficients (low);
    lp2.setCoefficients (low);
    hp1.setCoefficients (high);
    hp2.setCoefficients (high);
}

void ReverbCrossover::reset() noexcept
{
    lp1.reset();
    lp2.reset();
    hp1.reset();
    hp2.reset();
}

//==============================================================================
void LowShelf::prepare (double newSampleRate, float newFrequency) noexcept
{
    sampleRate = newSampleRate;
    frequency = newFrequency;
    filter.reset();
    // A gain factor of 1 gives a flat shelf. With no valid rate, the previous coefficients are
    // kept.
    if (sampleRate > 0.0)
        design (1.0f);
    filter.reset();
}

void LowShelf::setGain (float gainDb) noexcept
{
    // Before a valid prepare, gain changes are ignored.
    if (sampleRate > 0.0)
        design (safeGainFactor (gainDb));
}

void LowShelf::design (float gainFactor) noexcept
{
    // The shelf uses a fixed Q of 0.707, and the stored corner is clamped again for every design.
    filter.setCoefficients (Designs::makeLowShelf (sampleRate, clampCorner (frequency, sampleRate), 0.707f, gainFactor));
}
