// Phrase detector of the tempo delay's automatic mode: opens the echo send once the voice has
// been steady for a while, holds it during the phrase and fades it out when the voice stops.
#pragma once

#include <limits>

class DelayPhraseDetector
{
public:
    // Level and stability limits derived from the automatic sensitivity.
    struct Thresholds
    {
        float thresholdDb = -22.0f;
        float releaseThresholdDb = -28.5f;
        float tolerance = 0.039f;
    };

    static Thresholds thresholdsForSensitivity (float sensitivity) noexcept;

    // Ceiling of the send level the detector produces.
    static constexpr float autoTarget = 0.39f;

    void prepare (double sampleRate) noexcept;
    void setTiming (int holdSamples, int fadeInSamples, int fadeOutSamples) noexcept;
    void reset() noexcept;

    // One sample of the stereo input; returns the send level for that sample.
    float processSample (float left, float right, const Thresholds& thresholds) noexcept;

    // processSample for each sample of a stretch in turn, the levels written to `sends`.
    void processBlock (const float* left, const float* right, float* sends, int numSamples,
                       const Thresholds& thresholds) noexcept;

    float getLevel() const noexcept        { return autoModeLevel; }
    bool isActive() const noexcept         { return active; }
    bool isFadingIn() const noexcept       { return fadingIn; }
    bool isFadingOut() const noexcept      { return fadingOut; }
    float getRamp() const noexcept         { return ramp; }
    int getHoldLength() const noexcept     { return holdLength; }
    int getFadeInLength() const noexcept   { return fadeInLength; }
    int getFadeOutLength() const noexcept  { return fadeOutLength; }

private:
    // The envelope sums far enough from a threshold that their side of it is plain without the
    // logarithm: the decibel value is only computed for sums between the two.
    struct LevelBand
    {
        float surelyBelow = 0.0f;
        float surelyAbove = 0.0f;
    };

    static LevelBand bandAround (float thresholdDb) noexcept;
    // The serial part of one sample: the mean magnitude of the cleaned sides and how many of
    // them crossed zero.
    float step (float x, int crossings, const Thresholds& thresholds, LevelBand voicedBand, LevelBand releaseBand) noexcept;

    // The bands processBlock last worked out, and the thresholds they belong to.
    LevelBand lastVoicedBand, lastReleaseBand;
    float bandsThresholdDb = std::numeric_limits<float>::quiet_NaN();
    float bandsReleaseThresholdDb = std::numeric_limits<float>::quiet_NaN();

    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;

    float autoModeLevel = 0.0f;
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float peak = 0.0f;
    float fastRate = 0.0f;
    float slowRate = 0.0f;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    int holdCounter = 0;
    int holdLength = 0;
    int fadeInLength = 1;
    int fadeOutLength = 1;
    bool active = false;
    bool fadingIn = false;
    bool fadingOut = false;
    float ramp = 0.0f;
};
