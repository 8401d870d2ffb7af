// The link client's field cache: the snapshot, and how values read from the file are taken in.
#include "link/LinkFieldCache.h"

#include "link/BeatPhaseRun.h"
#include "platform/PlatformFiles.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // Bar phases taken from the file are held to 0 .. 4, so a phase of 7.5 is stored as 4.
    constexpr float maxBarPhase = 4.0f;
    // Gain commands taken from the file are held to -24 .. +24 dB.
    constexpr float maxGainCommandDb = 24.0f;
    // A limiter gain request taken from the file is held to -12 .. +12 dB.
    constexpr float maxLimiterGainDb = 12.0f;

    // Values from the file are untrusted: a non-finite value never reaches the cache (the field
    // keeps its last value) and values with a documented range are held to it.
    void takeFinite (std::atomic<float>& field, float value)
    {
        // A NaN or infinite value is dropped, so a reader keeps seeing the value last taken, or
        // the default if none was taken yet.
        if (std::isfinite (value))
            field.store (value, relaxed);
    }

    void takeLimited (std::atomic<float>& field, float value, float low, float high)
    {
        // The finite check comes first because std::clamp on a NaN would let the NaN through.
        if (std::isfinite (value))
            field.store (std::clamp (value, low, high), relaxed);
    }

    // Heartbeats outside 0 .. 2^62 ms are nonsense; holding them there keeps every caller's
    // "now - heartbeat" free of signed overflow.
    int64_t limitedHeartbeat (int64_t ms)
    {
        // A heartbeat of -5 becomes 0, and one of 2^63 - 1 becomes 2^62, so "now - heartbeat"
        // stays well inside int64_t for any clock value a caller can have.
        return std::clamp<int64_t> (ms, 0, int64_t (1) << 62);
    }
}

int64_t LinkFieldCache::heartbeatNow() const noexcept
{
    // The clock is loaded once, so a test that swaps it mid-call still gets a time from a single
    // clock.
    const auto clock = heartbeatClock.load (relaxed);
    return clock != nullptr ? clock() : platform::wallClockMs();
}

std::atomic<bool>& LinkFieldCache::ownAlive() noexcept
{
    switch (role)
    {
        case LinkRole::beat:    return beatAlive;
        case LinkRole::vocal:   return vocalAlive;
        case LinkRole::limiter: break;
    }
    // The limiter role, and any value outside the three named ones, gets the limiter's flag.
    return limiterAlive;
}

std::atomic<int64_t>& LinkFieldCache::ownHeartbeat() noexcept
{
    switch (role)
    {
        case LinkRole::beat:    return beatHeartbeatMs;
        case LinkRole::vocal:   return vocalHeartbeatMs;
        case LinkRole::limiter: break;
    }
    return limiterHeartbeatMs;
}

// Each field is loaded on its own, so a poll round running meanwhile can leave some fields old and
// others new; only beatClockFields() sees one record.
LinkRecord LinkFieldCache::snapshot() const noexcept
{
    LinkRecord r;
    r.beatBpm = beatBpm.load (relaxed);
    r.beatPhase = beatPhase.load (relaxed);
    r.beatPlaying = beatPlaying.load (relaxed);
    r.beatPhaseRateBpm = beatPhaseRateBpm.load (relaxed);
    // The reserved bytes live in one 32-bit atomic: byte i is bits 8i to 8i+7, the lowest byte
    // first.
    const auto reserved = beatReserved.load (relaxed);
    for (size_t i = 0; i < r.beatReserved.size(); ++i)
        r.beatReserved[i] = static_cast<uint8_t> (reserved >> (8 * i));
    r.musicLevelDb = musicLevelDb.load (relaxed);
    r.beatHeartbeatMs = beatHeartbeatMs.load (relaxed);
    r.beatAlive = beatAlive.load (relaxed);
    r.beatPhaseCorrected = beatPhaseCorrected.load (relaxed);
    r.beatDownbeat = beatDownbeat.load (relaxed);
    r.beatBarCount = beatBarCount.load (relaxed);

    for (size_t i = 0; i < r.vocalBandLevels.size(); ++i)
        r.vocalBandLevels[i] = vocalBandLevels[i].load (relaxed);
    r.vocalLevelDb = vocalLevelDb.load (relaxed);
    r.vocalActive = vocalActive.load (relaxed);
    r.vocalHeartbeatMs = vocalHeartbeatMs.load (relaxed);
    r.vocalAlive = vocalAlive.load (relaxed);

    r.limiterHeartbeatMs = limiterHeartbeatMs.load (relaxed);
    r.limiterAlive = limiterAlive.load (relaxed);
    r.limiterGainDb = limiterGainDb.load (relaxed);
    r.limiterReserved112 = limiterReserved112.load (relaxed);
    r.limiterGainValid = limiterGainValid.load (relaxed);
    for (size_t i = 0; i < r.limiterReserved120.size(); ++i)
        r.limiterReserved120[i] = limiterReserved120[i].load (relaxed);

    r.beatGainCommandDb = beatGainCommandDb.load (relaxed);
    r.tempoCommand = tempoCommand.load (relaxed);
    r.tempoCommandBpm = tempoCommandBpm.load (relaxed);
    return r;
}

// This is the writer side of a sequence count: it goes odd (e.g. 4 to 5) before any field is
// stored and even (6) after all are, so a reader that sees the same even count before and after
// its loads read one record.
void LinkFieldCache::takeBeatSection (const LinkRecord& r) noexcept
{
    const auto version = beatSectionVersion.load (relaxed);
    beatSectionVersion.store (version + 1, relaxed);
    // The release fence keeps the odd count from becoming visible after any of the field stores
    // below it.
    std::atomic_thread_fence (std::memory_order_release);

    takeFinite (beatBpm, r.beatBpm);
    takeLimited (beatPhase, r.beatPhase, 0.0f, maxBarPhase);
    beatPlaying.store (r.beatPlaying, relaxed);
    takeFinite (musicLevelDb, r.musicLevelDb);
    beatHeartbeatMs.store (limitedHeartbeat (r.beatHeartbeatMs), relaxed);
    beatAlive.store (r.beatAlive, relaxed);
    takeLimited (beatPhaseCorrected, r.beatPhaseCorrected, 0.0f, maxBarPhase);
    beatDownbeat.store (r.beatDownbeat, relaxed);
    beatBarCount.store (r.beatBarCount, relaxed);
    // The phase rate is held between 0 and the highest rate that the beat phase run allows.
    takeLimited (beatPhaseRateBpm, r.beatPhaseRateBpm, 0.0f, beatphase::highestRateBpm);

    // The release store publishes every field above together with the even count.
    beatSectionVersion.store (version + 2, std::memory_order_release);
}

LinkFieldCache::BeatClockFields LinkFieldCache::beatClockFields() const noexcept
{
    BeatClockFields fields;
    // A reader that keeps meeting a write in progress (it cannot for long: the poll thread takes
    // a section in a few stores) uses its last attempt, which only a clamp guards.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // If this acquire load returns 5, a take is under way and the attempt is retried; if it
        // returns 6 and the load after the fence also returns 6, the fields are one record.
        const auto before = beatSectionVersion.load (std::memory_order_acquire);
        fields.phase = beatPhase.load (relaxed);
        fields.phaseCorrected = beatPhaseCorrected.load (relaxed);
        fields.barCount = beatBarCount.load (relaxed);
        fields.downbeat = beatDownbeat.load (relaxed);
        fields.rateBpm = beatPhaseRateBpm.load (relaxed);
        fields.stampedMs = beatHeartbeatMs.load (relaxed);
        // The acquire fence keeps the second count load from moving ahead of the field loads.
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1u) == 0 && beatSectionVersion.load (relaxed) == before)
            break;
    }
    return fields;
}

void LinkFieldCache::takeVocalSection (const LinkRecord& r) noexcept
{
    // The vocal section has no sequence count, so its readers may see band levels from two
    // different reads.
    for (size_t i = 0; i < r.vocalBandLevels.size(); ++i)
        takeFinite (vocalBandLevels[i], r.vocalBandLevels[i]);
    takeFinite (vocalLevelDb, r.vocalLevelDb);
    vocalActive.store (r.vocalActive, relaxed);
    vocalHeartbeatMs.store (limitedHeartbeat (r.vocalHeartbeatMs), relaxed);
    vocalAlive.store (r.vocalAlive, relaxed);
}

void LinkFieldCache::takeReadableFields (const LinkRecord& r) noexcept
{
    // Each role takes only the sections of the other roles. The beat role takes the vocal section,
    // the limiter section and the vocal plug-in's commands. The vocal role takes the beat section
    // but only the limiter's heartbeat and alive flag. The limiter role takes the beat and vocal
    // sections.
    switch (role)
    {
        case LinkRole::beat:
            takeVocalSection (r);
            limiterHeartbeatMs.store (limitedHeartbeat (r.limiterHeartbeatMs), relaxed);
            limiterAlive.store (r.limiterAlive, relaxed);
            takeLimited (limiterGainDb, r.limiterGainDb, -maxLimiterGainDb, maxLimiterGainDb);
            takeFinite (limiterReserved112, r.limiterReserved112);
            limiterGainValid.store (r.limiterGainValid, relaxed);
            takeLimited (beatGainCommandDb, r.beatGainCommandDb, -maxGainCommandDb, maxGainCommandDb);
            tempoCommand.store (r.tempoCommand, relaxed);
            takeFinite (tempoCommandBpm, r.tempoCommandBpm);
            break;

        case LinkRole::vocal:
            takeBeatSection (r);
            limiterHeartbeatMs.store (limitedHeartbeat (r.limiterHeartbeatMs), relaxed);
            limiterAlive.store (r.limiterAlive, relaxed);
            break;

        case LinkRole::limiter:
            takeBeatSection (r);
            takeVocalSection (r);
            break;
    }
}

} // namespace veltrane
