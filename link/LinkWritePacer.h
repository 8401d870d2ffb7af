// When a link client writes its own section: a changed field (or a beat phase that left where
// peers put it) at the next poll round; a heartbeat alone once the written one has aged by its
// interval, since peers judge heartbeats by 100 ms and 500 ms windows and a newer stamp every
// 10 ms tells them nothing; after a busy lock at the next round; while writes keep failing (a
// read-only folder, something that is no file where the record, lock or guard belong) after a
// pause that doubles with every failure up to a second, and at the normal pace again as soon as
// one succeeds.
#pragma once

#include "link/LinkRecord.h"
#include "link/LinkRecordFile.h"

#include <cstdint>

namespace veltrane
{
/** One poll thread's pacing of the own section's writes (each run of the thread has its own). */
class LinkWritePacer
{
public:
    explicit LinkWritePacer (LinkRole role) noexcept;

    LinkWritePacer (const LinkWritePacer&) = delete;
    LinkWritePacer& operator= (const LinkWritePacer&) = delete;

    /** The owner marked the section: a write is pending until it is done or found needless. */
    void setPending() noexcept { writePending = true; }
    bool isPending() const noexcept { return writePending; }

    /** Whether the last write attempt found the lock busy (the poll then keeps its 10 ms pace). */
    bool lastWriteWasBusy() const noexcept { return lastWriteBusy; }

    /** The interval at which a heartbeat alone is written, for the section as last looked at. */
    int heartbeatIntervalMs() const noexcept { return heartbeatInterval; }

    /** When a heartbeat alone is next worth writing (monotonic ms). */
    int64_t heartbeatDueMs() const noexcept { return heartbeatDueMonotonicMs; }

    /** Whether a pending write waits at `monotonicNow` for its retry after failed writes, and
        when that is due (monotonic ms). */
    bool isBackingOff (int64_t monotonicNow) const noexcept { return writePending && monotonicNow < retryAfterMonotonicMs; }
    int64_t retryDueMs() const noexcept { return retryAfterMonotonicMs; }

    /** The pause after the first failed write, and the longest one. */
    static constexpr int64_t firstRetryDelayMs = 10, longestRetryDelayMs = 1000;

    /** Whether `values` (the cache as it is now) are to be written at `monotonicNow`. A section
        whose only change is a heartbeat already written is no longer pending. */
    bool isDue (const LinkRecord& values, int64_t monotonicNow) noexcept;

    /** What the write of `values` at `monotonicNow` came to; `heartbeatNow` is the heartbeat
        clock's time then. */
    void took (LinkRecordFile::WriteOutcome outcome, const LinkRecord& values, int64_t monotonicNow, int64_t heartbeatNow) noexcept;

    /** The own section of `values` as written, without what is judged apart: the heartbeat
        (written per interval) and the beat phases (written when they jump). Allocation-free, so
        the owner can tell a stamp that carries a change on the audio thread. */
    static LinkRecord::Bytes comparableSection (LinkRole role, LinkRecord values) noexcept;

private:
    static int64_t heartbeatOf (const LinkRecord& record, LinkRole role) noexcept;
    int heartbeatIntervalFor (const LinkRecord& values) const noexcept;
    static bool beatPhasesRunOn (const LinkRecord& written, const LinkRecord& now) noexcept;

    const LinkRole role;

    // The poll thread's memory of what it wrote last.
    bool writePending = false, haveWritten = false, lastWriteBusy = false;
    LinkRecord::Bytes lastWrittenSection {};
    LinkRecord lastWrittenValues;
    int64_t lastWrittenHeartbeat = 0, retryAfterMonotonicMs = 0, retryDelayMs = 0;
    int heartbeatInterval;
    // When a heartbeat alone is next worth writing: when the one written has aged by the
    // interval, so that peers see one no older than that (plus a poll) while the owner stamps at
    // least every half interval; never sooner than half an interval after a write.
    int64_t heartbeatDueMonotonicMs = 0;
};

} // namespace veltrane
