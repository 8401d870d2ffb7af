// The beat plug-in's automatic gain: follows the music's level block by block and moves a gain
// of at most +-6 dB slowly towards a loudness window of -14..-11 dB, holding inside it.
#pragma once

class AutoGain
{
public:
    /** One block: `levelDb` is the block's mean channel level. Returns the gain to apply, dB.
        When disabled the gain and target are 0 and the level follower keeps its value. */
    float update (float levelDb, bool enabled);

    float getGainDb() const noexcept { return gainDb; }
    float getLevelDb() const noexcept { return levelFollowerDb; }
    float getTargetDb() const noexcept { return targetDb; }

private:
    float levelFollowerDb = -60.0f;
    float targetDb = 0.0f;
    float gainDb = 0.0f;
};

/** RMS level of every fourth sample (0, 4, 8, ...) in dB with a floor of -60 dB; non-finite
    samples count as silence. */
float blockLevelDb (const float* samples, int numSamples);
