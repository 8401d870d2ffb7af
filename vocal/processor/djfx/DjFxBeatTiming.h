// Where in a block the next bar or half-bar start falls, from the beat clock's phase at the end of
// the previous block and at the end of this one (beats within a bar of four).
#pragma once

namespace djfx
{
    // Sample of the block (0 .. n-1) at which beat 0, 2 or 4 of the bar is crossed, or -1 when
    // none is crossed, the block is empty, the previous phase is unknown (< 0) or a phase is not
    // finite.
    int samplesToNextAllowedBeat (float previousPhase, float phase, int numSamples) noexcept;
}
