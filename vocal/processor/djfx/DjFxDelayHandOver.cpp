// Block-by-block state of the tempo delay's hand-over around DJ effects.
#include "DjFxDelayHandOver.h"

#include <algorithm>
#include <cmath>

namespace djfx
{
    DelayHandOverAction advanceDelayHandOver (bool effectActive, int numSamples, double hostSampleRate,
                                              bool& delaySaved, int& restoreCountdown) noexcept
    {
        // The first active block saves and parks the delay. Setting the countdown to -1 cancels
        // any restore still pending, so an effect started within the 3 s keeps the originally
        // saved values instead of saving the parked ones.
        if (effectActive && ! delaySaved)
        {
            delaySaved = true;
            restoreCountdown = -1;
            return DelayHandOverAction::saveAndPark;
        }

        // The countdown is armed only once, on the first idle block after a save. At 48000 Hz it
        // is 144000 samples; the 2e9 cap keeps the int conversion in range.
        if (! effectActive && delaySaved && restoreCountdown < 0)
        {
            // At least one sample, so an unusable rate still gives the delay back.
            const auto samples = std::isfinite (hostSampleRate) && hostSampleRate > 0.0
                                   ? std::min (hostSampleRate * delayRestoreSeconds, 2.0e9)
                                   : 0.0;
            restoreCountdown = std::max (1, (int) samples);
        }

        if (restoreCountdown > 0)
        {
            // A negative block size counts as zero samples, so it never moves the countdown back.
            restoreCountdown -= std::max (0, numSamples);

            if (restoreCountdown <= 0)
            {
                delaySaved = false;
                restoreCountdown = -1;
                return DelayHandOverAction::restore;
            }
        }

        return DelayHandOverAction::none;
    }
}
