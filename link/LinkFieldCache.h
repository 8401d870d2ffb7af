// A link client's cache of the shared record: one atomic per field, which the owner reads and
// writes on any thread (the audio thread included) without touching files, and which the poll
// thread fills from the file with the fields of the other roles, checked on the way in.
#pragma once

#include "link/LinkRecord.h"

#include <atomic>
#include <cstdint>

namespace veltrane
{
class LinkFieldCache
{
public:
    /** A cache at the record's defaults. */
    explicit LinkFieldCache (LinkRole role) noexcept : role (role) {}

    LinkFieldCache (const LinkFieldCache&) = delete;
    LinkFieldCache& operator= (const LinkFieldCache&) = delete;

    const LinkRole role;

    // beat section
    std::atomic<float> beatBpm { 120.0f }, beatPhase { 0.0f }, musicLevelDb { -60.0f }, beatPhaseCorrected { 0.0f };
    std::atomic<float> beatPhaseRateBpm { 0.0f };
    std::atomic<bool> beatPlaying { false }, beatAlive { false }, beatDownbeat { false };
    std::atomic<uint32_t> beatReserved { 0 };
    std::atomic<int64_t> beatHeartbeatMs { 0 };
    std::atomic<int32_t> beatBarCount { 0 };

    // vocal section
    std::atomic<float> vocalBandLevels[LinkRecord::numVocalBands] { { -60.0f }, { -60.0f }, { -60.0f }, { -60.0f }, { -60.0f } };
    std::atomic<float> vocalLevelDb { -60.0f };
    std::atomic<bool> vocalActive { false }, vocalAlive { false };
    std::atomic<int64_t> vocalHeartbeatMs { 0 };

    // limiter section
    std::atomic<int64_t> limiterHeartbeatMs { 0 };
    std::atomic<bool> limiterAlive { false }, limiterGainValid { true };
    std::atomic<float> limiterGainDb { 0.0f }, limiterReserved112 { 4.0f };
    std::atomic<float> limiterReserved120[LinkRecord::numLimiterReserved] { { -60.0f }, { 0.0f }, { 0.0f }, { -11.0f } };

    // commands of the vocal plug-in for the beat plug-in
    std::atomic<float> beatGainCommandDb { 0.0f }, tempoCommandBpm { 0.0f };
    std::atomic<int32_t> tempoCommand { 0 };

    /** A clock of wall-clock milliseconds. */
    using Clock = int64_t (*)();

    /** The clock heartbeats are stamped with and judged by: the system's wall clock unless a test
        set its own. */
    std::atomic<Clock> heartbeatClock { nullptr };
    int64_t heartbeatNow() const noexcept;

    /** The own role's alive flag and heartbeat. */
    std::atomic<bool>& ownAlive() noexcept;
    std::atomic<int64_t>& ownHeartbeat() noexcept;

    /** Every field at once; fields may come from different poll rounds. */
    LinkRecord snapshot() const noexcept;

    /** Takes the fields of the other roles that this role reads from a record read from the file;
        the own section is never overwritten. Untrusted values are dropped or held to their range. */
    void takeReadableFields (const LinkRecord& record) noexcept;

    /** The beat section's clock fields, all from one record taken by takeReadableFields (or, when
        a reader keeps meeting a write in progress, from its last attempt). Lock-free. */
    struct BeatClockFields
    {
        float phase = 0.0f, phaseCorrected = 0.0f, rateBpm = 0.0f;
        int32_t barCount = 0;
        bool downbeat = false;
        int64_t stampedMs = 0;
    };
    BeatClockFields beatClockFields() const noexcept;

private:
    void takeBeatSection (const LinkRecord& record) noexcept;
    void takeVocalSection (const LinkRecord& record) noexcept;

    // Odd while the poll thread takes a new beat section, so that readers of the beat clock can
    // see one record's fields without a lock.
    std::atomic<uint32_t> beatSectionVersion { 0 };
};

} // namespace veltrane
