// The body of a link client's poll thread, and how the owner's marks reach it: it sleeps until a
// round is due, reads the record when a peer wrote a new version, and writes the own section when
// its pacer says so. Every 10 ms while fields change or a write waits for the lock; while the
// owner only stamps, when the heartbeat falls due; when the owner is quiet, not until it marks
// something. A peer's write (a rename into the folder) wakes the thread at once.
#pragma once

#include "link/LinkFieldCache.h"
#include "link/LinkRecordFile.h"
#include "link/LinkWritePacer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace veltrane
{
class LinkFolderWatch;

class LinkPollLoop
{
public:
    LinkPollLoop (LinkFieldCache& cache, LinkFileCounts& counts);
    ~LinkPollLoop();

    LinkPollLoop (const LinkPollLoop&) = delete;
    LinkPollLoop& operator= (const LinkPollLoop&) = delete;

    /** Set when the own section must be written; consumed by the poll thread. */
    std::atomic<bool> dirty { false };

    /** The owner's stamp or mark (any thread, the audio thread included): marks the section for
        writing and wakes the thread only when it sleeps through what was just marked (one system
        call at most). */
    void markFromOwner() noexcept;

    /** Wakes the thread from its sleep (stop() does, after clearing `running`). */
    void wake() noexcept;

    /** The poll thread's body for the record at `record`, read and written through `file`: runs
        while `running` and `open` hold. */
    void run (LinkRecordFile& file, const std::filesystem::path& record, const std::atomic<bool>& running,
              const std::atomic<bool>& open);

    /** The rounds done so far. */
    int64_t getRounds() const noexcept { return rounds.load(); }

    /** Even while the thread sleeps between rounds (or runs not at all), odd while it works: the
        counts of its rounds are whole only when read between two equal, even values. */
    uint64_t workSequence() const noexcept { return working.load(); }

private:
    // How the poll thread sleeps, so that the owner knows when a mark must wake it: while it
    // polls every 10 ms nothing needs waking; while it waits for a heartbeat to fall due only a
    // changed field does; while parked (nothing to write) any mark does; while it waits to retry
    // failed writes none does.
    enum SleepMode : int
    {
        polling,
        waitingForHeartbeat,
        parked,
        backingOff
    };

    // The poll thread's memory of the version it read last.
    struct ReadState
    {
        LinkRecordVersion lastRead;
        int64_t lastReadWallMs = 0, lastReadMonotonicMs = 0, lastStatMonotonicMs = 0;

        bool mustLookAtRecord (bool watched, int64_t monotonicNow) const noexcept;
    };

    bool sleepUntilNextRound (LinkFolderWatch& watch, int mode, int timeoutMs);
    void readRecordIfChanged (LinkRecordFile& file, ReadState& state, bool mayBeReplaced);
    void writeIfDue (LinkWritePacer& pacer, LinkRecordFile& file, ReadState& state, LinkFolderWatch& watch);
    void takeOwnWrite (const LinkRecordFile::Written& written, ReadState& state);
    bool ownPhasesRunOn() const noexcept;
    void rememberWrittenPhases (const LinkRecord& written) noexcept;

    LinkFieldCache& cache;
    LinkFileCounts& counts;

    const int wakeFd;
    std::atomic<int> sleepMode { polling };
    std::atomic<bool> fieldsChanged { false };
    // A beat phase that left where peers put it: written at once like a changed field, but
    // without the 10 ms pace that follows a change (it jumps once, at a bar or a relocation).
    std::atomic<bool> phaseJumped { false };
    std::atomic<int64_t> rounds { 0 };
    std::atomic<uint64_t> working { 0 };

    // The owner's last fingerprint of its section, to tell a stamp that carries a change.
    std::atomic<uint64_t> ownSectionHash { 0 };

    // The beat phases as last written, which peers move on from: set by the poll thread after a
    // write, read by the owner's stamps.
    std::atomic<bool> writtenPhasesKnown { false };
    std::atomic<float> writtenPhase { 0.0f }, writtenPhaseCorrected { 0.0f }, writtenPhaseRateBpm { 0.0f };
    std::atomic<int64_t> writtenPhaseStampMs { 0 };
};

} // namespace veltrane
