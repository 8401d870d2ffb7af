// Offline 29-band graphic equaliser (plus a fixed 60 Hz high-pass and +5 dB shelf at 8 kHz) that
// colours a vocal with the matched curve before the de-esser band search. Not used live.
#pragma once

#include "GraphicBands.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace melisorn
{
class GraphicEqFilterBank
{
public:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        struct State { float x1 = 0, x2 = 0, y1 = 0, y2 = 0; } state[2];

        float process (float x, int channel) noexcept
        {
            auto& s = state[channel];
            const float y = b0 * x + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
            s.x2 = s.x1; s.x1 = x;
            s.y2 = s.y1; s.y1 = y;
            return y;
        }
        bool isIdentity() const noexcept { return b0 == 1.0f && b1 == 0.0f && b2 == 0.0f && a1 == 0.0f && a2 == 0.0f; }
        void setIdentity() noexcept { b0 = 1.0f; b1 = b2 = a1 = a2 = 0.0f; }
    };

    static constexpr float highPassHz = 60.0f;
    static constexpr float shelfHz = 8000.0f;
    static constexpr float shelfGainDb = 5.0f;

    void prepare (double sampleRate);
    void setGains (const float* gainsDb); // 29 values
    void process (juce::AudioBuffer<float>& buffer);

    float getGain (int band) const noexcept { return gains[(size_t) band]; }
    float getQ (int band) const noexcept;
    const Biquad& getBand (int band) const noexcept { return bands[(size_t) band]; }
    bool isPrepared() const noexcept { return prepared; }

    void designBand (int index);
    void designAllBands();
    void designHighPass();
    void designHighShelf();

private:
    // A band or corner this close to Nyquist cannot be designed stably: it is left out.
    bool isBelowNyquist (float hz) const noexcept { return hz < 0.49f * (float) sampleRate; }

    std::array<Biquad, numGraphicBands> bands;
    std::array<float, numGraphicBands> gains {};
    Biquad highPass, highShelf;
    double sampleRate = 44100.0;
    bool prepared = false;
};

} // namespace melisorn
