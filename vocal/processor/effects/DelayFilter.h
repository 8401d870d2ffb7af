// Second-order high-pass or low-pass section in the tempo delay's feedback path.
#pragma once

#include <cmath>

class DelayFilter
{
public:
    DelayFilter() = default;

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    double getSampleRate() const noexcept              { return sampleRate; }

    float getCutoff() const noexcept        { return cutoff; }
    void setCutoff (float newCutoff) noexcept { cutoff = newCutoff; }

    // Designs a high-pass at the given cutoff; does not look at or store the cutoff, callers
    // redesign only when their cutoff moved.
    void setHighPass (float frequency) noexcept;

    // Redesigns as a low-pass only when the cutoff moves by more than 1 Hz, and stores it.
    void setLowPass (float frequency) noexcept;

    // Designs a low-pass at the given cutoff whatever the stored cutoff is, and stores it.
    void designLowPass (float frequency) noexcept;

    void reset() noexcept;

    // A section whose output turns non-finite restarts from silence. Inline: the delay runs
    // four of these per frame.
    float processSample (float x) noexcept
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;

        if (! std::isfinite (y))
        {
            reset();
            return 0.0f;
        }

        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // The section's history, for a caller that runs several sections side by side.
    struct State
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    State getState() const noexcept      { return { x1, x2, y1, y2 }; }
    void setState (State s) noexcept     { x1 = s.x1; x2 = s.x2; y1 = s.y1; y2 = s.y2; }

    float getB0() const noexcept { return b0; }
    float getB1() const noexcept { return b1; }
    float getB2() const noexcept { return b2; }
    float getA1() const noexcept { return a1; }
    float getA2() const noexcept { return a2; }

private:
    bool designUsable (float frequency, float& w) const noexcept;

    double sampleRate = 44100.0;
    float cutoff = 200.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};
