// One of the band analyser's five meters: the broadband level after a DC blocker, tilted by a
// factor that depends on the band's centre, smoothed once per block.
#pragma once

class VocalBandMeter
{
public:
    // Tilt for a band with these edges: 1.5 above a 2 kHz centre, 0.8 below 500 Hz, else 1.
    static float centreFactorFor (float lowerEdge, float upperEdge) noexcept;

    void prepare (double sampleRate, float lowerEdge, float upperEdge,
                  float smoothingCoefficient, float highPassCoefficient) noexcept;
    void reset() noexcept;
    void clearFilter() noexcept { x1 = y1 = 0.0f; }

    // Measures one block (all channels through one filter state) and returns the level in dB.
    float measure (const float* const* channels, int numChannels, int numSamples) noexcept;

    float getLevel() const noexcept        { return level; }
    float getCentreFactor() const noexcept { return centreFactorFor (lower, upper); }
    bool isActive() const noexcept         { return active; }

private:
    double sampleRate = 44100.0;
    float lower = 0.0f, upper = 0.0f;
    float smoothing = 0.99f;
    float level = -60.0f;
    bool active = false;
    float highPassCoefficient = 0.995f;
    float x1 = 0.0f, y1 = 0.0f;
};
