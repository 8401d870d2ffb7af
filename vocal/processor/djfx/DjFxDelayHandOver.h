// When the chain parks the tempo delay for a DJ effect and when it gives the delay back: saved as
// an effect starts, restored 3 s after the last effect stopped. The chain owns the saved values
// and the delay; this decides, block by block, which of the two it has to do.
#pragma once

namespace djfx
{
    constexpr float delayLevelWhilePlaying = 0.5f;
    constexpr double delayRestoreSeconds = 3.0;

    enum class DelayHandOverAction
    {
        none,
        saveAndPark, // remember auto mode and level, auto mode off, target level 0.5
        restore      // auto mode and level (clamped to 0 .. 1) back as saved
    };

    /** One block: updates the chain's `delaySaved` and `restoreCountdown` (-1 when no countdown
        runs) and says what to do with the delay. */
    DelayHandOverAction advanceDelayHandOver (bool effectActive, int numSamples, double hostSampleRate,
                                              bool& delaySaved, int& restoreCountdown) noexcept;
}
