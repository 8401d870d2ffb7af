/*
 * A graphic equaliser for up to two channels: a high-pass, one peaking biquad per graphic band and
 * a high shelf, all designed from the sample rate and the stored gains. prepare must run first:
 * until it succeeds, designBand leaves the bands alone and process does nothing. setGains
 * redesigns the bands and the high-pass. process runs the high-pass and the active bands per
 * sample, then the shelf in a second pass.
 */
#include "GraphicEqFilterBank.h"

namespace melisorn
{
namespace
{
    void setNormalised (GraphicEqFilterBank::Biquad& f, float b0, float b1, float b2, float a0, float a1, float a2)
    {
        // A near-zero a0 is replaced so the division stays finite. Dividing by a0 leaves a0
        // implicitly 1.
        if (std::abs (a0) < 1.0e-10f)
            a0 = 1.0e-10f;
        f.b0 = b0 / a0; f.b1 = b1 / a0; f.b2 = b2 / a0;
        f.a1 = a1 / a0; f.a2 = a2 / a0;
    }
}

float GraphicEqFilterBank::getQ (int band) const noexcept
{
    // Band 9 (250 Hz) is very narrow, bands 25 and up (10 kHz and above) narrow, and all others
    // broad.
    if (band == 9)
        return 20.0f;
    if (band >= 25)
        return 15.0f;
    return 3.5f;
}

void GraphicEqFilterBank::prepare (double rate)
{
    sampleRate = rate;
    // A zero, negative or non-finite rate leaves the bank unprepared, so process passes audio
    // through untouched.
    prepared = rate > 0.0 && std::isfinite (rate);
    for (auto& band : bands)
        band.state[0] = band.state[1] = {};
    highPass.state[0] = highPass.state[1] = {};
    highShelf.state[0] = highShelf.state[1] = {};

    if (! prepared)
        return;

    designAllBands();
    designHighShelf();
}

void GraphicEqFilterBank::setGains (const float* gainsDb)
{
    if (gainsDb == nullptr)
        return;
    for (int i = 0; i < numGraphicBands; ++i)
        gains[(size_t) i] = std::isfinite (gainsDb[i]) ? juce::jlimit (-18.0f, 18.0f, gainsDb[i]) : 0.0f;
    designAllBands();
}

void GraphicEqFilterBank::designBand (int index)
{
    if (! prepared || index < 0 || index >= numGraphicBands)
        return;

    auto& band = bands[(size_t) index];
    float g = gains[(size_t) index];
    // Cuts at 160, 200 and 250 Hz stop at -6 dB, so -10 becomes -6. Boosts there are not limited.
    if ((index == 7 || index == 8 || index == 9) && g < 0.0f)
        g = juce::jmax (g, -6.0f);

    const float fc = graphicBandCentres[(size_t) index];
    // Below 0.1 dB, or at a centre isBelowNyquist rejects, the band becomes identity and process
    // skips it.
    if (std::abs (g) < 0.1f || ! isBelowNyquist (fc))
    {
        band.setIdentity();
        return;
    }

    const float w = 2.0f * juce::MathConstants<float>::pi * fc / (float) sampleRate;
    // Peaking amplitude term: for g = 6 dB, a is about 1.41, and the gain at the centre is a
    // squared, 6 dB.
    const float a = std::pow (10.0f, g / 40.0f);
    const float alpha = std::sin (w) / (2.0f * getQ (index));
    const float cosw = std::cos (w);
    setNormalised (band, 1.0f + alpha * a, -2.0f * cosw, 1.0f - alpha * a, 1.0f + alpha / a, -2.0f * cosw, 1.0f - alpha / a);
}

void GraphicEqFilterBank::designHighPass()
{
    if (! (sampleRate > 0.0))
        return;

    const float w = 2.0f * juce::MathConstants<float>::pi * highPassHz / (float) sampleRate;
    // Dividing sin(w) by 1.4142 is a Q of about 0.707 in the usual alpha = sin(w) / (2Q).
    const float alpha = std::sin (w) / 1.4142f;
    const float cosw = std::cos (w);
    setNormalised (highPass, (1.0f + cosw) / 2.0f, -(1.0f + cosw), (1.0f + cosw) / 2.0f, 1.0f + alpha, -2.0f * cosw, 1.0f - alpha);
}

void GraphicEqFilterBank::designHighShelf()
{
    if (! (sampleRate > 0.0))
        return;

    // The same 0.1 dB and Nyquist rules as the bands.
    if (std::abs (shelfGainDb) < 0.1f || ! isBelowNyquist (shelfHz))
    {
        highShelf.setIdentity();
        return;
    }

    const float w = 2.0f * juce::MathConstants<float>::pi * shelfHz / (float) sampleRate;
    const float a = std::pow (10.0f, shelfGainDb / 40.0f);
    const float alpha = std::sin (w) / 1.4142f;
    // The shelf's slope term, 2·√a·alpha, with the same Q of about 0.707 as the high-pass.
    const float beta = 2.0f * std::sqrt (a) * alpha;
    const float cosw = std::cos (w);
    setNormalised (highShelf,
                   a * ((a + 1.0f) + (a - 1.0f) * cosw + beta),
                   -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cosw),
                   a * ((a + 1.0f) + (a - 1.0f) * cosw - beta),
                   (a + 1.0f) - (a - 1.0f) * cosw + beta,
                   2.0f * ((a - 1.0f) - (a + 1.0f) * cosw),
                   (a + 1.0f) - (a - 1.0f) * cosw - beta);
}

void GraphicEqFilterBank::designAllBands()
{
    for (int i = 0; i < numGraphicBands; ++i)
        designBand (i);
    designHighPass();
}

void GraphicEqFilterBank::process (juce::AudioBuffer<float>& buffer)
{
    if (! prepared || buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return;

    std::array<int, numGraphicBands> active {};
    int numActive = 0;
    // Collects only bands with audible gain and a real design, so the per-sample loop never runs
    // identity filters.
    for (int i = 0; i < numGraphicBands; ++i)
        if (std::abs (gains[(size_t) i]) >= 0.1f && ! bands[(size_t) i].isIdentity())
            active[(size_t) numActive++] = i;

    // At most the first two channels are filtered, each with its own state slot. Further channels
    // pass unchanged.
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int samples = buffer.getNumSamples();
    for (int ch = 0; ch < channels; ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < samples; ++i)
        {
            // The high-pass always runs first, whatever the band gains.
            float x = highPass.process (data[i], ch);
            for (int b = 0; b < numActive; ++b)
                x = bands[(size_t) active[(size_t) b]].process (x, ch);
            data[i] = x;
        }
    }

    if (std::abs (shelfGainDb) > 0.1f && ! highShelf.isIdentity())
        for (int ch = 0; ch < channels; ++ch)
        {
            float* data = buffer.getWritePointer (ch);
            for (int i = 0; i < samples; ++i)
                data[i] = highShelf.process (data[i], ch);
        }
}

} // namespace melisorn
