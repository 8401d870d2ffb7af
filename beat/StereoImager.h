// Stereo imager of the beat plug-in: scales the side signal by a width in percent, either a
// fixed one or one that follows the mix's mid/side balance (a strong centre is widened, a strong
// side signal is narrowed).
#pragma once

#include <atomic>

class StereoImager
{
public:
    struct Settings
    {
        bool enabled = true;
        bool autoWidth = true;
        float manualWidth = 130.0f;
        float maxWidth = 175.0f;
        float minWidth = 90.0f;
        float threshold = 3.0f;
    };

    /** Smoothing coefficients for the sample rate; width back to 100 %, levels to 0. */
    void prepare (double sampleRate);

    /** Replaces the settings and recomputes the width smoothing. Audio thread only. */
    void setSettings (const Settings& newSettings);
    const Settings& getSettings() const noexcept { return settings; }

    /** Channels 0 and 1 in place; needs at least two channels. */
    void process (float* const* channels, int numChannels, int numSamples);

    /** The width the automatic rule aims for with the given smoothed mid and side levels. */
    static float autoTargetWidth (float midLevel, float sideLevel, const Settings& settings);

    bool isPrepared() const noexcept { return prepared; }
    float getMidLevel() const noexcept { return midLevel; }
    float getSideLevel() const noexcept { return sideLevel; }

    /** Width in percent applied to the last processed block (100 = unchanged). */
    std::atomic<float> currentWidth { 100.0f };

    /** For a block the imager does not process (switched off, bypassed): the width in use is
        100 %, and processing later glides from there. */
    void passUnchanged() noexcept { currentWidth.store (100.0f, std::memory_order_relaxed); }

private:
    void updateCoefficients();
    /** The width after numSamples steps of the rise / fall smoothing towards target. */
    float smoothWidth (float width, float target, int numSamples) const noexcept;
    /** Scales the side signal of both channels by gain. */
    static void applyWidth (float* left, float* right, int numSamples, double gain) noexcept;

    double sampleRate = 0.0;
    bool prepared = false;
    Settings settings;
    float riseCoef = 0.0f, fallCoef = 0.0f, levelCoef = 0.0f;
    float midLevel = 0.0f, sideLevel = 0.0f;
};
