// How the beat plug-in's published phase runs between writes: a reader moves the phase it read on
// from its heartbeat at its rate (LinkRecord::beatPhaseRateBpm), and the writer writes a phase at
// once only when it is no longer where readers put it. Both sides use these same functions, so
// they agree on what "where readers put it" is.
#pragma once

#include <cstdint>

namespace veltrane::beatphase
{
/** How far a published phase may stray from where readers put it before it is written at once,
    in milliseconds of its run (0.02 beats at 120 BPM; a host block's timing jitter stays inside). */
constexpr double toleranceMs = 10.0;

/** Readers move a phase on for at most this long after its stamp: a running writer stamps far
    more often, and a writer this long silent is about to count as gone. */
constexpr int64_t longestRunMs = 500;

/** Rates outside 0 .. this many beats per minute are not taken from the file. */
constexpr float highestRateBpm = 1000.0f;

/** Where a phase (0 up to 4) stamped `elapsedMs` ago stands when it runs at `rateBpm`. It stops
    just short of the end of its bar: the bar count is not moved on with it, so a phase that wraps
    waits for the writer's record of the new bar. A rate that is not positive and finite, a
    negative time or a phase that is no finite number leave the phase where it is. */
float phaseAfter (float phase, float rateBpm, int64_t elapsedMs) noexcept;

/** Whether `phase`, stamped at `stampMs`, is within the tolerance of where readers put the
    phase `anchorPhase` written with `anchorMs` and `rateBpm`. A phase that stands still (rate 0)
    runs on only while it is exactly the same. */
bool runsOn (float anchorPhase, float rateBpm, int64_t anchorMs, float phase, int64_t stampMs) noexcept;

} // namespace veltrane::beatphase
