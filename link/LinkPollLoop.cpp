// The link client's poll thread: its sleep, its reads of a peer's new version and its writes.
#include "link/LinkPollLoop.h"

#include "link/BeatPhaseRun.h"
#include "link/LinkClient.h"
#include "link/LinkFolderWatch.h"
#include "platform/PlatformFiles.h"

#include <algorithm>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace veltrane
{
namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // File times come from a clock that moves in ticks of up to 10 ms.
    constexpr int64_t fileTimeGrainMs = 20;
    constexpr int64_t fullReadEveryMs = 1000;
    // The poll keeps its 10 ms pace this long after the owner last changed a field.
    constexpr int64_t activeAfterChangeMs = 250;
    // A parked poll still looks at the record this often (in case a change notice was missed).
    constexpr int parkedCheckMs = 250;
}

LinkPollLoop::LinkPollLoop (LinkFieldCache& c, LinkFileCounts& n)
    : cache (c), counts (n), wakeFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

LinkPollLoop::~LinkPollLoop()
{
    if (wakeFd >= 0)
        close (wakeFd);
}

void LinkPollLoop::wake() noexcept
{
    if (wakeFd >= 0)
    {
        [[maybe_unused]] const auto written = eventfd_write (wakeFd, 1);
    }
}

// The owner's side of the pacer's beat-phase check, on the cache as stamped. A write of the poll
// thread in between may make it answer from a mix of two writes: at worst one needless wake, or a
// jump noticed at the next stamp (the poll thread judges again on its own consistent copy).
bool LinkPollLoop::ownPhasesRunOn() const noexcept
{
    if (cache.role != LinkRole::beat)
        return true;
    if (! writtenPhasesKnown.load (std::memory_order_acquire))
        return false;
    const auto rate = writtenPhaseRateBpm.load (relaxed);
    const auto writtenMs = writtenPhaseStampMs.load (relaxed), stampedMs = cache.beatHeartbeatMs.load (relaxed);
    return beatphase::runsOn (writtenPhase.load (relaxed), rate, writtenMs, cache.beatPhase.load (relaxed), stampedMs)
           && beatphase::runsOn (writtenPhaseCorrected.load (relaxed), rate, writtenMs, cache.beatPhaseCorrected.load (relaxed), stampedMs);
}

void LinkPollLoop::rememberWrittenPhases (const LinkRecord& written) noexcept
{
    if (cache.role != LinkRole::beat)
        return;
    writtenPhasesKnown.store (false, relaxed);
    writtenPhase.store (written.beatPhase, relaxed);
    writtenPhaseCorrected.store (written.beatPhaseCorrected, relaxed);
    writtenPhaseRateBpm.store (written.beatPhaseRateBpm, relaxed);
    writtenPhaseStampMs.store (written.beatHeartbeatMs, relaxed);
    writtenPhasesKnown.store (true, std::memory_order_release);
}

// A changed field or a jumped beat phase is urgent (peers expect it within a poll), a heartbeat
// alone is not, and neither are beat phases that run on as peers move them. A fingerprint of the
// own section as the pacer compares it tells whether a stamp carries a change.
void LinkPollLoop::markFromOwner() noexcept
{
    dirty.store (true);

    uint64_t h = 1469598103934665603ull;
    for (const auto byte : LinkWritePacer::comparableSection (cache.role, cache.snapshot()))
        h = (h ^ byte) * 1099511628211ull;
    const bool changed = ownSectionHash.exchange (h) != h;
    const bool jumped = ! ownPhasesRunOn();
    if (changed)
        fieldsChanged.store (true);
    if (jumped)
        phaseJumped.store (true);

    const int mode = sleepMode.load();
    if ((mode == parked || ((changed || jumped) && mode == waitingForHeartbeat)) && sleepMode.exchange (polling) != polling)
        wake();
}

// Whether a poll round without a notice must look at the record: not when a folder watch would
// have told of a new version, one was read and the record was looked at recently (in case a
// notice was missed).
bool LinkPollLoop::ReadState::mustLookAtRecord (bool watched, int64_t monotonicNow) const noexcept
{
    return ! watched || ! lastRead.valid || monotonicNow - lastStatMonotonicMs >= parkedCheckMs;
}

// Sleeps until the next round is due, the owner marks something it must not wait for, a peer
// replaces the record (with a folder watch) or stop() wakes it. Returns whether the folder watch
// told of a new version (its notices are read away then).
bool LinkPollLoop::sleepUntilNextRound (LinkFolderWatch& watch, int mode, int timeoutMs)
{
    sleepMode.store (mode);
    // Marks made before the mode was published would not have woken us (while backing off none
    // does).
    if (mode != backingOff && (fieldsChanged.load() || phaseJumped.load() || (mode == parked && dirty.load())))
        timeoutMs = 0;

    struct pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { watch.descriptor(), POLLIN, 0 } };
    const nfds_t count = watch.isValid() ? 2 : 1;
    bool woken = true, noticed = timeoutMs <= 0;
    if (timeoutMs > 0)
    {
        ++counts.systemCalls;
        ++working; // asleep
        const int ready = ::poll (fds, count, timeoutMs);
        ++working;
        woken = ready > 0 && (fds[0].revents & POLLIN) != 0;
        noticed = ready > 0 && count == 2 && (fds[1].revents & POLLIN) != 0;
    }

    sleepMode.store (polling);
    // A mark may have written the eventfd after the poll returned: it wakes the next sleep.
    if (woken)
    {
        ++counts.systemCalls;
        eventfd_t ignored;
        [[maybe_unused]] const auto drained = eventfd_read (wakeFd, &ignored);
    }
    if (noticed && watch.isValid())
        counts.systemCalls += watch.drain();
    return noticed;
}

// One stat, and a read only when the file is another version than the one read last. A version
// is told by inode, size and times. After a notice of a new version (or without a watch) that is
// not enough: file times come from a coarse clock and a freed inode number comes back, so a
// version whose time is not clearly older than the last read may be a newer one that looks the
// same, and is read. Without a notice no writer replaced the file since the last read. A full
// read every second covers file systems with coarser times still.
void LinkPollLoop::readRecordIfChanged (LinkRecordFile& file, ReadState& state, bool mayBeReplaced)
{
    const auto wallNow = platform::wallClockMs();
    const auto monotonicNow = platform::monotonicMs();
    state.lastStatMonotonicMs = monotonicNow;
    const auto version = file.look();
    if (! version.valid)
    {
        state.lastRead = {};
        return;
    }

    const auto modifiedMs = version.modifiedNs / 1000000;
    const bool unchanged = version == state.lastRead
                           && (! mayBeReplaced || state.lastReadWallMs >= modifiedMs + fileTimeGrainMs)
                           && monotonicNow - state.lastReadMonotonicMs < fullReadEveryMs;
    if (unchanged)
        return;

    const auto read = file.read();
    if (read.record)
        cache.takeReadableFields (*read.record);
    state.lastRead = read.version;
    state.lastReadWallMs = wallNow;
    state.lastReadMonotonicMs = monotonicNow;
}

// After the own write the poll need not read it back: the bytes written hold the other sections
// as they now are, and the version just written (when it could be looked at) counts as read.
void LinkPollLoop::takeOwnWrite (const LinkRecordFile::Written& written, ReadState& state)
{
    if (const auto before = LinkRecord::fromBytes (written.bytes.data(), written.bytes.size()))
        cache.takeReadableFields (*before);
    if (written.version.valid)
    {
        state.lastRead = written.version;
        state.lastReadWallMs = std::max (platform::wallClockMs(), state.lastRead.modifiedNs / 1000000 + fileTimeGrainMs);
        state.lastReadMonotonicMs = platform::monotonicMs();
    }
}

void LinkPollLoop::writeIfDue (LinkWritePacer& pacer, LinkRecordFile& file, ReadState& state, LinkFolderWatch& watch)
{
    const auto values = cache.snapshot();
    const auto now = platform::monotonicMs();
    if (! pacer.isDue (values, now))
        return;

    LinkRecordFile::Written written;
    const auto outcome = file.write (values, &written, &watch);
    if (outcome == LinkRecordFile::WriteOutcome::written)
    {
        takeOwnWrite (written, state);
        rememberWrittenPhases (values);
    }
    pacer.took (outcome, values, now, cache.heartbeatNow());
}

void LinkPollLoop::run (LinkRecordFile& file, const std::filesystem::path& path, const std::atomic<bool>& running,
                        const std::atomic<bool>& open)
{
    // Named so that its cost can be told apart from the host's threads and the other roles'
    // (/proc/<pid>/task/*/comm; 15 characters at most).
    const auto role = cache.role;
    pthread_setname_np (pthread_self(), role == LinkRole::beat    ? "veltrane-link-b"
                                        : role == LinkRole::vocal ? "veltrane-link-v"
                                                                  : "veltrane-link-l");

    ++working; // until the first sleep
    LinkFolderWatch watch (path);
    LinkWritePacer pacer (role);
    ReadState state;
    // start() has just written the section: nothing counts as recent.
    int64_t lastChangeMs = platform::monotonicMs() - activeAfterChangeMs, lastMarkMs = lastChangeMs;
    while (running.load() && open.load())
    {
        const auto now = platform::monotonicMs();
        int mode = polling;
        int timeoutMs = LinkClient::pollIntervalMs;
        if (watch.isValid() && ! pacer.lastWriteWasBusy())
        {
            if (pacer.isBackingOff (now))
            {
                // Writes keep failing: nothing the owner marks can be written before the retry.
                mode = backingOff;
                timeoutMs = (int) std::clamp<int64_t> (pacer.retryDueMs() - now, 1, parkedCheckMs);
            }
            else if (now - lastChangeMs >= activeAfterChangeMs)
            {
                if (pacer.isPending() || now - lastMarkMs < activeAfterChangeMs)
                {
                    // A heartbeat that fell due is written once the owner stamps the next one: at
                    // once when it is stamped already, else at the latest a poll after the stamp.
                    mode = waitingForHeartbeat;
                    const int64_t shortest = pacer.isPending() ? 1 : LinkClient::pollIntervalMs;
                    timeoutMs = (int) std::clamp<int64_t> (pacer.heartbeatDueMs() - now, shortest, pacer.heartbeatIntervalMs());
                }
                else
                {
                    mode = parked;
                    timeoutMs = parkedCheckMs;
                }
            }
        }
        const bool noticed = sleepUntilNextRound (watch, mode, timeoutMs);

        if (! running.load() || ! open.load())
            break;

        ++rounds;
        // The watch only wakes the thread: the stat decides whether there is a new version.
        if (noticed || state.mustLookAtRecord (watch.isValid(), platform::monotonicMs()))
            readRecordIfChanged (file, state, noticed || ! watch.isValid());

        if (fieldsChanged.exchange (false))
            lastChangeMs = platform::monotonicMs();
        phaseJumped.store (false);
        if (dirty.exchange (false))
        {
            pacer.setPending();
            lastMarkMs = platform::monotonicMs();
        }
        if (pacer.isPending())
            writeIfDue (pacer, file, state, watch);
    }
    ++working;
}

} // namespace veltrane
