// Trigger timing of the DJ effects: bar and half-bar starts inside a block.
#include "DjFxBeatTiming.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr bool isAllowedBeat (int beat) noexcept
    {
        return beat == 0 || beat == 2 || beat == 4;
    }

    int offsetInBlock (double fraction, int numSamples) noexcept
    {
        if (! std::isfinite (fraction))
            return 0;

        const auto clampedFraction = std::clamp (fraction, 0.0, 1.0);
        return std::clamp ((int) (clampedFraction * numSamples), 0, numSamples - 1);
    }
}

namespace djfx
{
    int samplesToNextAllowedBeat (float previousPhase, float phase, int numSamples) noexcept
    {
        if (numSamples <= 0 || ! std::isfinite (previousPhase) || ! std::isfinite (phase) || previousPhase < 0.0f)
            return -1;

        // The beat clock is checked on the way in; a phase far outside the bar is still held to
        // a few beats here so the candidate loops stay short.
        const double q = std::min ((double) previousPhase, 8.0);
        const double p = std::clamp ((double) phase, -8.0, 8.0);

        const auto ceilQ = std::ceil (q);
        int first = (int) ceilQ;

        if (ceilQ - q < 0.001)
            ++first;

        if (q - 0.5 > p)
        {
            // The bar ended inside the block.
            const auto span = 4.0 - q + p;

            if (span <= 0.0)
                return 0;

            for (int beat = first; beat <= 4; ++beat)
                if (isAllowedBeat (beat))
                    return offsetInBlock ((beat - q) / span, numSamples);

            for (int j = 1; j <= (int) p; ++j)
                if (isAllowedBeat (j))
                    return offsetInBlock ((j + 4.0 - q) / span, numSamples);

            return -1;
        }

        for (int beat = first; beat <= 4 && beat <= p; ++beat)
        {
            if (isAllowedBeat (beat))
            {
                if (p - q <= 0.0)
                    return 0;

                return offsetInBlock ((beat - q) / (p - q), numSamples);
            }
        }

        return -1;
    }
}
