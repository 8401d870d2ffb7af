/*
 * Moves a published beat phase forward by the time elapsed at its rate, and checks whether a newly
 * stamped phase still lies where that forward run puts an earlier one. runsOn builds on
 * phaseAfter, and both pass the rate through usableRate, so a missing, negative or very large rate
 * is handled the same way on every side.
 */
#include "link/BeatPhaseRun.h"

#include <algorithm>
#include <cmath>

namespace veltrane::beatphase
{
namespace
{
    constexpr float barBeats = 4.0f;

    // A rate that is not finite or not positive gives 0, which phaseAfter treats as standing
    // still. A rate above highestRateBpm is capped at that value.
    double usableRate (float rateBpm) noexcept
    {
        return std::isfinite (rateBpm) && rateBpm > 0.0f ? (double) std::min (rateBpm, highestRateBpm) : 0.0;
    }
}

float phaseAfter (float phase, float rateBpm, int64_t elapsedMs) noexcept
{
    const auto rate = usableRate (rateBpm);
    const auto lastBeforeBarEnd = std::nextafter (barBeats, 0.0f);
    if (! std::isfinite (phase) || rate <= 0.0 || elapsedMs <= 0 || phase >= lastBeforeBarEnd)
        return phase;

    // Example: phase 1.0 at 120 BPM after 250 ms becomes 1.0 + 250 * 120 / 60000 = 1.5. Anything
    // elapsed beyond longestRunMs counts as 500 ms.
    const auto moved = (double) phase + (double) std::min (elapsedMs, longestRunMs) * rate / 60000.0;
    return (float) std::min (moved, (double) lastBeforeBarEnd);
}

bool runsOn (float anchorPhase, float rateBpm, int64_t anchorMs, float phase, int64_t stampMs) noexcept
{
    if (! std::isfinite (anchorPhase) || ! std::isfinite (phase))
        return false;

    const auto expected = phaseAfter (anchorPhase, rateBpm, stampMs - anchorMs);
    const auto toleranceBeats = toleranceMs * usableRate (rateBpm) / 60000.0;
    return std::abs ((double) phase - (double) expected) <= toleranceBeats;
}

} // namespace veltrane::beatphase
