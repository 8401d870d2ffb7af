// The beat plug-in's automatic gain and its block level measurement (see AutoGain.h).
#include "beat/AutoGain.h"

#include <algorithm>
#include <cmath>

float AutoGain::update (float levelDb, bool enabled)
{
    if (! enabled)
    {
        targetDb = 0.0f;
        gainDb = 0.0f;
        return gainDb;
    }

    // Non-finite levels leave the follower untouched, so one bad block cannot spoil the running
    // average of levels.
    if (std::isfinite (levelDb))
        levelFollowerDb = 0.95f * levelFollowerDb + 0.05f * levelDb;

    const float level = levelFollowerDb;
    // Outside the -14..-11 dB window, the target covers half the distance to -12.5 dB. For
    // example, a level of -20 gives (-12.5 + 20) / 2 = 3.75 dB. Inside the window, the target
    // decays towards 0.
    if (level < -14.0f)
        targetDb = std::clamp ((-12.5f - level) / 2.0f, 0.0f, 6.0f);
    else if (level > -11.0f)
        targetDb = std::clamp (-(level + 12.5f) / 2.0f, -6.0f, 0.0f);
    else
        targetDb *= 0.99f;

    // Gain rises faster than it falls.
    const float a = targetDb > gainDb ? 0.9995f : 0.9998f;
    gainDb = std::clamp ((1.0f - a) * targetDb + a * gainDb, -6.0f, 6.0f);
    return gainDb;
}

float blockLevelDb (const float* samples, int numSamples)
{
    if (samples == nullptr || numSamples <= 0)
        return -60.0f;

    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < numSamples; i += 4)
    {
        const float x = samples[i];
        if (std::isfinite (x))
            sum += (double) x * (double) x;
        // Non-finite samples still count, so they lower the mean as silence.
        ++count;
    }

    const double rms = std::sqrt (sum / count);
    // The negated test also catches NaN.
    if (! (rms > 0.0))
        return -60.0f;
    return (float) std::max (-60.0, 20.0 * std::log10 (rms));
}
