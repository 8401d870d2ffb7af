// One plug-in instance's part in the link file: a cache of the shared record that the owner
// reads and writes without touching files, and a poll thread that looks at the file every 10 ms,
// refreshes the cache when the file changed and writes the owner's section back when it is
// marked dirty and something in it changed (a heartbeat alone once the written one is 50 ms old;
// 300 ms for a silent vocal section and for the beat section, whose running phase peers move on
// themselves; while writes keep failing, after pauses that double up to a second). The parts:
// link/LinkFieldCache.h, LinkPollLoop.h, LinkWritePacer.h, LinkRecordFile.h, LinkFolder.h.
#pragma once

#include "link/LinkRecord.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace veltrane
{
class LinkClient
{
public:
    static constexpr const char* recordFileName = "QuorvaneIPC_v9.dat";
    static constexpr int64_t aliveWindowMs = 500;
    static constexpr int pollIntervalMs = 10;
    static constexpr int stopTimeoutMs = 2000;
    /** A section whose only change is a newer heartbeat is written once the heartbeat written
        last is this old (but never sooner than half of it after a write), so peers see one no
        older than this plus a poll while the owner stamps at least every half of it. */
    static constexpr int heartbeatWriteIntervalMs = 50;
    /** The same for a vocal section in silence (every band value at or below
        quietVocalBandLevelDb, no voice): it keeps the vocal alive (500 ms), and the beat plug-in's ducker, which takes the band values only while the
        heartbeat is 100 ms fresh and lets its keys fall to -60 dB otherwise, ducks no band with
        keys at or below -60 dB (its lowest threshold) either way. */
    static constexpr int quietHeartbeatWriteIntervalMs = 300;
    static constexpr float quietVocalBandLevelDb = -60.0f;
    /** The same for a beat section whose only changes are a newer heartbeat and phases that run
        on as readers move them (see link/BeatPhaseRun.h): peers judge the beat plug-in only by
        the 500 ms alive window, and move its phase on themselves. */
    static constexpr int beatHeartbeatWriteIntervalMs = 300;

    /** A closed client with the cache at the record's defaults. */
    explicit LinkClient (LinkRole role);

    /** Stops the client; no poll thread of this client touches it afterwards. */
    ~LinkClient();

    LinkClient (const LinkClient&) = delete;
    LinkClient& operator= (const LinkClient&) = delete;

    /** Opens the client: makes sure the private link folder and the record exist, reads the
        record, sets the own alive flag, writes the own section and starts the poll thread. The
        folder is held open from here to stop(): every later read and write goes to the folder
        checked now, even when something else is put at its path meanwhile.
        True when open afterwards (also when it already was); false when another start is
        running, the folder cannot be made private, a folder stands where the record, its lock or
        the lock's guard belong, the own section cannot be written, or the poll thread cannot be
        created.
        Does file work and may create a thread: never call it on the audio thread. */
    bool start();

    /** Closes the client: ends the poll thread (waiting at most about 2 s), clears the own alive
        flag and writes the own section once more, into the folder held since start(). Does
        nothing when not open. */
    void stop();

    bool isOpen() const noexcept;
    LinkRole getRole() const noexcept;

    /** The full path of the record file, empty before the first successful start. */
    std::filesystem::path getRecordPath() const;

    /** Open, the peer's alive flag set and its heartbeat less than 500 ms away from now. */
    bool isBeatPluginAlive() const noexcept;
    bool isVocalPluginAlive() const noexcept;

    /** When open: the own heartbeat := now and the own section is marked for writing.
        Lock-free and allocation-free; safe on the audio thread. */
    void stampHeartbeat() noexcept;

    /** Marks the own section for writing on the next poll without changing the heartbeat. */
    void markDirty() noexcept;

    /** A clock of wall-clock milliseconds. */
    using Clock = int64_t (*)();

    /** The clock that heartbeats are stamped with and judged fresh by (the lock keeps the system
        clock, as it compares with file times). Lets a test age a peer without waiting; nullptr
        goes back to the system clock. Safe on any thread. */
    void setHeartbeatClock (Clock clock) noexcept;

    /** The time now by the heartbeat clock: what the age of a peer's section is measured
        against. Lock-free and allocation-free; safe on the audio thread. */
    int64_t heartbeatNowMs() const noexcept;

    // The cached record. Every getter and setter is a single relaxed atomic load or store, so
    // they are safe on any thread including the audio thread. A role publishes by setting its own
    // fields and then calling stampHeartbeat(); setting another role's fields has no effect on
    // the file (the next read replaces them).

    // beat section
    float getBeatBpm() const noexcept;
    void setBeatBpm (float bpm) noexcept;
    float getBeatPhase() const noexcept;
    void setBeatPhase (float phase) noexcept;
    bool getBeatPlaying() const noexcept;
    void setBeatPlaying (bool playing) noexcept;
    float getMusicLevelDb() const noexcept;
    void setMusicLevelDb (float levelDb) noexcept;
    int64_t getBeatHeartbeatMs() const noexcept;
    bool getBeatAlive() const noexcept;
    float getBeatPhaseCorrected() const noexcept;
    void setBeatPhaseCorrected (float phase) noexcept;
    bool getBeatDownbeat() const noexcept;
    void setBeatDownbeat (bool downbeat) noexcept;
    int32_t getBeatBarCount() const noexcept;
    void setBeatBarCount (int32_t barCount) noexcept;
    float getBeatPhaseRateBpm() const noexcept;
    void setBeatPhaseRateBpm (float rateBpm) noexcept;

    /** The beat plug-in's clock as a peer sees it now. */
    struct BeatClock
    {
        float phase = 0.0f, phaseCorrected = 0.0f;
        int32_t barCount = 0;
        bool downbeat = false;
    };

    /** The beat section's phases moved on from their heartbeat to now at their rate (by the
        heartbeat clock), the bar count and downbeat as published; all from one record read.
        For peers of the beat role. Lock-free and allocation-free; safe on the audio thread. */
    BeatClock getBeatClock() const noexcept;

    // vocal section
    float getVocalBandLevel (int band) const noexcept; // band 0..4; out of range reads -60
    void setVocalBandLevel (int band, float levelDb) noexcept; // out of range is ignored
    float getVocalLevelDb() const noexcept;
    void setVocalLevelDb (float levelDb) noexcept;
    bool getVocalActive() const noexcept;
    void setVocalActive (bool active) noexcept;
    int64_t getVocalHeartbeatMs() const noexcept;
    bool getVocalAlive() const noexcept;

    // commands of the vocal plug-in for the beat plug-in (vocal section)
    float getBeatGainCommandDb() const noexcept;
    void setBeatGainCommandDb (float gainDb) noexcept;
    int32_t getTempoCommand() const noexcept;
    void setTempoCommand (int32_t command) noexcept;
    float getTempoCommandBpm() const noexcept;
    void setTempoCommandBpm (float bpm) noexcept;

    // limiter section (the limiter keeps its defaults; the beat plug-in reads the gain request)
    int64_t getLimiterHeartbeatMs() const noexcept;
    bool getLimiterAlive() const noexcept;
    float getLimiterGainDb() const noexcept;
    void setLimiterGainDb (float gainDb) noexcept;
    float getLimiterReserved112() const noexcept;
    bool getLimiterGainValid() const noexcept;
    void setLimiterGainValid (bool valid) noexcept;

    /** A copy of the whole cache; fields may come from different poll rounds. */
    LinkRecord getCachedRecord() const noexcept;

    /** What the client's file layer has done since construction: poll rounds, stat calls on the
        record, files opened or created (record, lock, guard, temporary file), record reads,
        record writes, writes that failed (other than on a busy lock) and the system calls of all
        that. For tests and measurements, on any thread: it waits (up to a second) for the poll
        thread to be between rounds, so that no round is half counted. */
    struct FileActivity
    {
        int64_t pollRounds = 0, statCalls = 0, fileOpens = 0, recordReads = 0, recordWrites = 0, failedWrites = 0;
        /** The system calls of the poll thread's rounds, reads and writes (sleeping included). */
        int64_t systemCalls = 0;
    };
    FileActivity getFileActivity() const noexcept;

    /** The state shared with the poll thread (defined in the implementation). */
    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};

} // namespace veltrane
