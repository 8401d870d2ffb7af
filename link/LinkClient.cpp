// The link client: cache, poll thread, and the reads and writes of the record file under the lock.
#include "link/LinkClient.h"

#include "link/BeatPhaseRun.h"
#include "link/LinkFieldCache.h"
#include "link/LinkFileLock.h"
#include "link/LinkFolderWatch.h"
#include "link/LinkRecordFile.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace veltrane
{
namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    bool fileExists (const std::filesystem::path& path)
    {
        struct stat info {};
        return lstat (path.c_str(), &info) == 0;
    }

    bool isFolder (const std::filesystem::path& path)
    {
        struct stat info {};
        return lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    std::filesystem::path lockFileFor (const std::filesystem::path& record)
    {
        return record.string() + ".lock";
    }

    // File times come from a clock that moves in ticks of up to 10 ms.
    constexpr int64_t fileTimeGrainMs = 20;
    constexpr int64_t fullReadEveryMs = 1000;
    constexpr int64_t failedWriteRetryMs = 500;
    // The poll keeps its 10 ms pace this long after the owner last changed a field.
    constexpr int64_t activeAfterChangeMs = 250;
    // A parked poll still looks at the record this often (in case a change notice was missed).
    constexpr int parkedCheckMs = 250;
}

// One poll thread's own control block: a restarted client gets a new one, so a thread that was
// given up on by stop() can never be revived by the next start().
struct PollControl
{
    std::atomic<bool> running { true };
    std::mutex mutex;
    bool finished = false;
    std::condition_variable finishedSignal;
};

struct LinkClient::Shared
{
    explicit Shared (LinkRole r) : role (r), cache (r), wakeFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    ~Shared()
    {
        if (wakeFd >= 0)
            close (wakeFd);
    }

    Shared (const Shared&) = delete;
    Shared& operator= (const Shared&) = delete;

    const LinkRole role;

    LinkFieldCache cache;

    std::atomic<bool> dirty { false };
    std::atomic<bool> open { false };
    // Set once by the first successful start, before any poll thread exists.
    std::mutex pathMutex;
    std::filesystem::path recordPath;

    std::filesystem::path getRecordPath()
    {
        const std::lock_guard<std::mutex> lock (pathMutex);
        return recordPath;
    }

    // What the file layer has done: a counting seam for tests and measurements.
    std::atomic<int64_t> pollRounds { 0 };
    LinkFileCounts counts;

    // The poll thread's own memory of what it read and wrote last.
    struct PollState
    {
        LinkRecordVersion lastRead;
        int64_t lastReadWallMs = 0, lastReadMonotonicMs = 0, lastStatMonotonicMs = 0;
        // The interval at which a heartbeat alone is written, for the section as last written.
        int heartbeatIntervalMs = heartbeatWriteIntervalMs;

        // Whether a poll round without a notice must look at the record: not when a folder watch
        // would have told of a new version, one was read and the record was looked at recently
        // (in case a notice was missed).
        bool mustLookAtRecord (bool watched, int64_t monotonicNow) const noexcept
        {
            return ! watched || ! lastRead.valid || monotonicNow - lastStatMonotonicMs >= parkedCheckMs;
        }

        bool writePending = false, haveWritten = false, lastWriteBusy = false;
        LinkRecord::Bytes lastWrittenSection {};
        LinkRecord lastWrittenValues;
        int64_t lastWrittenHeartbeat = 0, retryAfterMonotonicMs = 0;
        // When a heartbeat alone is next worth writing: when the one written has aged by the
        // interval, so that peers see one no older than that (plus a poll) while the owner stamps
        // at least every half interval; never sooner than half an interval after a write.
        int64_t heartbeatDueMonotonicMs = 0;
    };

    void readRecord()
    {
        const auto path = getRecordPath();
        if (path.empty())
            return;
        LinkRecordFile file (role, path, counts);
        if (const auto read = file.read(); read.record)
            cache.takeReadableFields (*read.record);
    }

    // The poll's read: one stat, and a read only when the file is another version than the one
    // read last. A version is told by inode, size and times. After a notice of a new version (or
    // without a watch) that is not enough: file times come from a coarse clock and a freed inode
    // number comes back, so a version whose time is not clearly older than the last read may be
    // a newer one that looks the same, and is read. Without a notice no writer replaced the file
    // since the last read. A full read every second covers file systems with coarser times still.
    void readRecordIfChanged (LinkRecordFile& file, PollState& state, bool mayBeReplaced)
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

    using WriteOutcome = LinkRecordFile::WriteOutcome;

    WriteOutcome writeRecord()
    {
        const auto path = getRecordPath();
        if (path.empty())
            return WriteOutcome::failed;
        LinkRecordFile file (role, path, counts);
        return file.write (cache.snapshot());
    }

    // After the own write: the poll need not read it back. The bytes written hold the other
    // sections as they now are, and the version just written (when it could be looked at) counts
    // as read.
    void takeOwnWrite (const LinkRecordFile::Written& written, PollState& state)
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

    static int64_t& heartbeatOf (LinkRecord& r, LinkRole role)
    {
        switch (role)
        {
            case LinkRole::beat:    return r.beatHeartbeatMs;
            case LinkRole::vocal:   return r.vocalHeartbeatMs;
            case LinkRole::limiter: break;
        }
        return r.limiterHeartbeatMs;
    }

    // The own section as written, without what is judged apart: the heartbeat (written per
    // interval) and the beat phases (written when they jump). Allocation-free.
    LinkRecord::Bytes comparableSection (LinkRecord values) const noexcept
    {
        heartbeatOf (values, role) = 0;
        values.beatPhase = values.beatPhaseCorrected = 0.0f;
        LinkRecord::Bytes section {};
        values.overlayOwnSection (role, section);
        return section;
    }

    // How often a heartbeat alone is written for this section: peers take the vocal band values
    // only while the heartbeat is 100 ms fresh, which matters only while a value could duck; the
    // beat section's heartbeat is judged only by the alive window.
    int heartbeatIntervalFor (const LinkRecord& values) const noexcept
    {
        if (role == LinkRole::beat)
            return beatHeartbeatWriteIntervalMs;
        if (role != LinkRole::vocal || values.vocalActive)
            return heartbeatWriteIntervalMs;
        for (const float level : values.vocalBandLevels)
            if (! (level <= quietVocalBandLevelDb))
                return heartbeatWriteIntervalMs;
        return quietHeartbeatWriteIntervalMs;
    }

    // A marked section is written when one of its fields changed since the last write, and when
    // only the heartbeat moved, once per heartbeat interval: peers judge a heartbeat by 100 ms and
    // 500 ms windows, so a newer stamp every 10 ms tells them nothing. Beat phases count as
    // changed only when they no longer run on from the last write as peers move them.
    void writeIfDue (LinkRecordFile& file, PollState& state, LinkFolderWatch& watch, LinkHeldFolder& held)
    {
        auto values = cache.snapshot();
        const auto heartbeat = heartbeatOf (values, role);
        const auto section = comparableSection (values);

        const auto now = platform::monotonicMs();
        state.heartbeatIntervalMs = heartbeatIntervalFor (values);
        const bool changed = ! state.haveWritten || section != state.lastWrittenSection
                             || (role == LinkRole::beat && ! beatPhasesRunOn (state.lastWrittenValues, values));
        if (! changed)
        {
            if (heartbeat == state.lastWrittenHeartbeat)
            {
                state.writePending = false;
                return;
            }
            if (now < state.heartbeatDueMonotonicMs)
                return;
        }
        if (now < state.retryAfterMonotonicMs)
            return;

        LinkRecordFile::Written written;
        const auto outcome = file.writeThrough (held, values, written, watch);
        if (outcome == WriteOutcome::written)
            takeOwnWrite (written, state);
        state.lastWriteBusy = outcome == WriteOutcome::busy;
        switch (outcome)
        {
            case WriteOutcome::written:
                state.writePending = false;
                state.haveWritten = true;
                state.lastWrittenSection = section;
                state.lastWrittenValues = values;
                state.lastWrittenHeartbeat = heartbeat;
                rememberWrittenPhases (values);
                state.heartbeatDueMonotonicMs = now + std::max<int64_t> (state.heartbeatIntervalMs / 2,
                                                                          state.heartbeatIntervalMs - (cache.heartbeatNow() - heartbeat));
                break;

            case WriteOutcome::busy:
                break; // stays pending for the next round

            case WriteOutcome::failed:
                state.retryAfterMonotonicMs = now + failedWriteRetryMs;
                break;
        }
    }

    // How the poll thread sleeps, so that the owner knows when a mark must wake it: while it
    // polls every 10 ms nothing needs waking; while it waits for a heartbeat to fall due only a
    // changed field does; while parked (nothing to write) any mark does.
    enum SleepMode : int
    {
        polling,
        waitingForHeartbeat,
        parked
    };

    const int wakeFd;
    std::atomic<int> sleepMode { polling };
    std::atomic<bool> fieldsChanged { false };
    // A beat phase that left where peers put it: written at once like a changed field, but
    // without the 10 ms pace that follows a change (it jumps once, at a bar or a relocation).
    std::atomic<bool> phaseJumped { false };
    std::atomic<uint64_t> ownSectionHash { 0 };

    void wakePollThread() noexcept
    {
        if (wakeFd >= 0)
        {
            [[maybe_unused]] const auto written = eventfd_write (wakeFd, 1);
        }
    }

    // Called by the owner after it marked the section: one system call at most, and only when
    // the poll thread sleeps through what was just marked.
    void noteMark (bool changed) noexcept
    {
        const int mode = sleepMode.load();
        if ((mode == parked || (changed && mode == waitingForHeartbeat)) && sleepMode.exchange (polling) != polling)
            wakePollThread();
    }

    // A fingerprint of the own section as writeIfDue compares it: tells the owner whether a stamp
    // carries a change (allocation-free, lock-free; safe on the audio thread).
    uint64_t hashOwnFields() const noexcept
    {
        uint64_t h = 1469598103934665603ull;
        for (const auto byte : comparableSection (cache.snapshot()))
            h = (h ^ byte) * 1099511628211ull;
        return h;
    }

    // The beat phases as last written, which peers move on from: set by the poll thread after a
    // write, read by the owner's stamps.
    std::atomic<bool> writtenPhasesKnown { false };
    std::atomic<float> writtenPhase { 0.0f }, writtenPhaseCorrected { 0.0f }, writtenPhaseRateBpm { 0.0f };
    std::atomic<int64_t> writtenPhaseStampMs { 0 };

    void rememberWrittenPhases (const LinkRecord& written) noexcept
    {
        if (role != LinkRole::beat)
            return;
        writtenPhasesKnown.store (false, relaxed);
        writtenPhase.store (written.beatPhase, relaxed);
        writtenPhaseCorrected.store (written.beatPhaseCorrected, relaxed);
        writtenPhaseRateBpm.store (written.beatPhaseRateBpm, relaxed);
        writtenPhaseStampMs.store (written.beatHeartbeatMs, relaxed);
        writtenPhasesKnown.store (true, std::memory_order_release);
    }

    // Whether both beat phases of `now` are where peers put the phases of `written`.
    static bool beatPhasesRunOn (const LinkRecord& written, const LinkRecord& now) noexcept
    {
        return beatphase::runsOn (written.beatPhase, written.beatPhaseRateBpm, written.beatHeartbeatMs, now.beatPhase, now.beatHeartbeatMs)
               && beatphase::runsOn (written.beatPhaseCorrected, written.beatPhaseRateBpm, written.beatHeartbeatMs,
                                     now.beatPhaseCorrected, now.beatHeartbeatMs);
    }

    // The owner's side of beatPhasesRunOn, on the cache as stamped. A write of the poll thread
    // in between may make it answer from a mix of two writes: at worst one needless wake, or a
    // jump noticed at the next stamp (the poll thread judges again on its own consistent copy).
    bool ownPhasesRunOn() const noexcept
    {
        if (role != LinkRole::beat)
            return true;
        if (! writtenPhasesKnown.load (std::memory_order_acquire))
            return false;
        const auto rate = writtenPhaseRateBpm.load (relaxed);
        const auto writtenMs = writtenPhaseStampMs.load (relaxed), stampedMs = cache.beatHeartbeatMs.load (relaxed);
        return beatphase::runsOn (writtenPhase.load (relaxed), rate, writtenMs, cache.beatPhase.load (relaxed), stampedMs)
               && beatphase::runsOn (writtenPhaseCorrected.load (relaxed), rate, writtenMs, cache.beatPhaseCorrected.load (relaxed), stampedMs);
    }

    // The owner's stamp or mark: a changed field or a jumped beat phase is urgent (peers expect
    // it within a poll), a heartbeat alone is not, and neither are beat phases that run on as
    // peers move them.
    void markFromOwner() noexcept
    {
        dirty.store (true);
        const auto h = hashOwnFields();
        const bool changed = ownSectionHash.exchange (h) != h;
        const bool jumped = ! ownPhasesRunOn();
        if (changed)
            fieldsChanged.store (true);
        if (jumped)
            phaseJumped.store (true);
        noteMark (changed || jumped);
    }

    // Sleeps until the next round is due, the owner marks something it must not wait for, a
    // peer replaces the record (with a folder watch) or stop() wakes it.
    // Returns whether the folder watch told of a new version (its notices are read away then).
    bool sleepUntilNextRound (LinkFolderWatch& watch, int mode, int timeoutMs)
    {
        sleepMode.store (mode);
        // Marks made before the mode was published would not have woken us.
        if (fieldsChanged.load() || phaseJumped.load() || (mode == parked && dirty.load()))
            timeoutMs = 0;

        struct pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { watch.descriptor(), POLLIN, 0 } };
        const nfds_t count = watch.isValid() ? 2 : 1;
        bool woken = true, noticed = timeoutMs <= 0;
        if (timeoutMs > 0)
        {
            ++counts.systemCalls;
            const int ready = ::poll (fds, count, timeoutMs);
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

    void pollLoop (PollControl& control)
    {
        // Named so that its cost can be told apart from the host's threads and the other roles'
        // (/proc/<pid>/task/*/comm; 15 characters at most).
        pthread_setname_np (pthread_self(), role == LinkRole::beat    ? "veltrane-link-b"
                                            : role == LinkRole::vocal ? "veltrane-link-v"
                                                                      : "veltrane-link-l");

        const auto path = getRecordPath();
        LinkFolderWatch watch (path);
        LinkHeldFolder held;
        LinkRecordFile file (role, path, counts);
        PollState state;
        // start() has just written the section: nothing counts as recent.
        int64_t lastChangeMs = platform::monotonicMs() - activeAfterChangeMs, lastMarkMs = lastChangeMs;
        while (control.running.load() && open.load())
        {
            // Every 10 ms while fields change or a write waits for the lock; while the owner only
            // stamps, when the heartbeat falls due; when the owner is quiet, not until it marks
            // something. A peer's write (a rename into the folder) wakes the thread at once.
            const auto now = platform::monotonicMs();
            int mode = polling;
            int timeoutMs = pollIntervalMs;
            if (watch.isValid() && now - lastChangeMs >= activeAfterChangeMs && ! state.lastWriteBusy)
            {
                if (state.writePending || now - lastMarkMs < activeAfterChangeMs)
                {
                    mode = waitingForHeartbeat;
                    timeoutMs = (int) std::clamp<int64_t> (state.heartbeatDueMonotonicMs - now, 1, state.heartbeatIntervalMs);
                }
                else
                {
                    mode = parked;
                    timeoutMs = parkedCheckMs;
                }
            }
            const bool noticed = sleepUntilNextRound (watch, mode, timeoutMs);

            if (! control.running.load() || ! open.load())
                break;

            ++pollRounds;
            // The watch only wakes the thread: the stat decides whether there is a new version.
            if (noticed || state.mustLookAtRecord (watch.isValid(), platform::monotonicMs()))
                readRecordIfChanged (file, state, noticed || ! watch.isValid());

            if (fieldsChanged.exchange (false))
                lastChangeMs = platform::monotonicMs();
            phaseJumped.store (false);
            if (dirty.exchange (false))
            {
                state.writePending = true;
                lastMarkMs = platform::monotonicMs();
            }
            if (state.writePending)
                writeIfDue (file, state, watch, held);
        }

        const std::lock_guard<std::mutex> lock (control.mutex);
        control.finished = true;
        control.finishedSignal.notify_all();
    }

    // The client's lifecycle: start, stop and the poll thread they manage.
    std::mutex lifecycle;
    std::thread pollThread;
    std::shared_ptr<PollControl> pollControl;
};

//==============================================================================
LinkClient::LinkClient (LinkRole role)
    : shared (std::make_shared<Shared> (role))
{
}

LinkClient::~LinkClient()
{
    stop();
}

bool LinkClient::start()
{
    auto& s = *shared;
    if (s.open.load())
        return true;

    std::unique_lock<std::mutex> lifecycle (s.lifecycle, std::try_to_lock);
    if (! lifecycle.owns_lock())
        return false;

    if (s.open.load())
        return true;

    const auto folder = platform::linkFolder();
    if (folder.empty() || ! platform::ensurePrivateFolder (folder))
        return false;

    {
        const std::lock_guard<std::mutex> lock (s.pathMutex);
        s.recordPath = folder / recordFileName;
    }

    // A folder where the record, its lock or the guard belong can never be written or taken:
    // the link stays closed at once instead of failing on every write (and in stop()).
    const auto record = s.getRecordPath();
    for (const auto& entry : { record, lockFileFor (record), std::filesystem::path (lockFileFor (record).string() + LinkFileLock::guardSuffix) })
        if (isFolder (entry))
            return false;

    if (! fileExists (record))
        LinkRecordFile (s.role, record, s.counts).writeDefaultsIfMissing();

    s.readRecord();
    s.cache.ownAlive().store (true);
    const auto firstWrite = s.writeRecord();
    if (firstWrite == Shared::WriteOutcome::failed)
    {
        s.cache.ownAlive().store (false);
        return false;
    }
    if (firstWrite == Shared::WriteOutcome::busy)
        s.dirty.store (true); // the poll thread writes it once the lock is free
    s.open.store (true);

    auto control = std::make_shared<PollControl>();
    try
    {
        auto keepAlive = shared;
        s.pollThread = std::thread ([keepAlive, control] { keepAlive->pollLoop (*control); });
    }
    catch (const std::system_error&)
    {
        // Without a poll thread the client must not count as open; take the alive flag back.
        s.open.store (false);
        s.cache.ownAlive().store (false);
        s.writeRecord();
        return false;
    }

    s.pollControl = std::move (control);
    return true;
}

void LinkClient::stop()
{
    auto& s = *shared;
    const std::lock_guard<std::mutex> lifecycle (s.lifecycle);
    if (! s.open.load())
        return;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (stopTimeoutMs);

    s.open.store (false);
    // Cleared before the thread ends, so that any write still in flight carries it too.
    s.cache.ownAlive().store (false);

    if (s.pollThread.joinable())
    {
        auto control = s.pollControl;
        std::unique_lock<std::mutex> lock (control->mutex);
        control->running.store (false);
        s.wakePollThread();

        if (control->finishedSignal.wait_until (lock, deadline, [&] { return control->finished; }))
        {
            lock.unlock();
            s.pollThread.join();
        }
        else
        {
            // Stuck in file I/O: it holds its own share of the state and of its control block and
            // ends by itself once the I/O returns; waiting longer would stall the host.
            lock.unlock();
            s.pollThread.detach();
        }
        s.pollControl.reset();
    }

    // A lock left by a crashed client stays busy for up to a second: keep trying until the
    // deadline so that the peers see the alive flag cleared instead of waiting for staleness.
    // Only a busy lock is worth the wait: a write that failed otherwise fails again.
    while (s.writeRecord() == Shared::WriteOutcome::busy && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));

    s.dirty.store (false);
}

bool LinkClient::isOpen() const noexcept { return shared->open.load(); }
LinkRole LinkClient::getRole() const noexcept { return shared->role; }
std::filesystem::path LinkClient::getRecordPath() const { return shared->getRecordPath(); }

namespace
{
    // The distance in either direction: a heartbeat from before the clock was set back must not
    // keep a dead peer alive until the clock catches up.
    bool heartbeatIsFresh (int64_t heartbeatMs, int64_t now)
    {
        return heartbeatMs > now - LinkClient::aliveWindowMs && heartbeatMs < now + LinkClient::aliveWindowMs;
    }
}

bool LinkClient::isBeatPluginAlive() const noexcept
{
    const auto& s = *shared;
    return s.open.load() && s.cache.beatAlive.load (relaxed) && heartbeatIsFresh (s.cache.beatHeartbeatMs.load (relaxed), s.cache.heartbeatNow());
}

bool LinkClient::isVocalPluginAlive() const noexcept
{
    const auto& s = *shared;
    return s.open.load() && s.cache.vocalAlive.load (relaxed) && heartbeatIsFresh (s.cache.vocalHeartbeatMs.load (relaxed), s.cache.heartbeatNow());
}

void LinkClient::stampHeartbeat() noexcept
{
    auto& s = *shared;
    if (! s.open.load())
        return;

    s.cache.ownHeartbeat().store (s.cache.heartbeatNow(), relaxed);
    s.markFromOwner();
}

void LinkClient::markDirty() noexcept { shared->markFromOwner(); }

void LinkClient::setHeartbeatClock (Clock clock) noexcept { shared->cache.heartbeatClock.store (clock); }

float LinkClient::getBeatBpm() const noexcept { return shared->cache.beatBpm.load (relaxed); }
void LinkClient::setBeatBpm (float v) noexcept { shared->cache.beatBpm.store (v, relaxed); }
float LinkClient::getBeatPhase() const noexcept { return shared->cache.beatPhase.load (relaxed); }
void LinkClient::setBeatPhase (float v) noexcept { shared->cache.beatPhase.store (v, relaxed); }
bool LinkClient::getBeatPlaying() const noexcept { return shared->cache.beatPlaying.load (relaxed); }
void LinkClient::setBeatPlaying (bool v) noexcept { shared->cache.beatPlaying.store (v, relaxed); }
float LinkClient::getMusicLevelDb() const noexcept { return shared->cache.musicLevelDb.load (relaxed); }
void LinkClient::setMusicLevelDb (float v) noexcept { shared->cache.musicLevelDb.store (v, relaxed); }
int64_t LinkClient::getBeatHeartbeatMs() const noexcept { return shared->cache.beatHeartbeatMs.load (relaxed); }
bool LinkClient::getBeatAlive() const noexcept { return shared->cache.beatAlive.load (relaxed); }
float LinkClient::getBeatPhaseCorrected() const noexcept { return shared->cache.beatPhaseCorrected.load (relaxed); }
void LinkClient::setBeatPhaseCorrected (float v) noexcept { shared->cache.beatPhaseCorrected.store (v, relaxed); }
bool LinkClient::getBeatDownbeat() const noexcept { return shared->cache.beatDownbeat.load (relaxed); }
void LinkClient::setBeatDownbeat (bool v) noexcept { shared->cache.beatDownbeat.store (v, relaxed); }
int32_t LinkClient::getBeatBarCount() const noexcept { return shared->cache.beatBarCount.load (relaxed); }
void LinkClient::setBeatBarCount (int32_t v) noexcept { shared->cache.beatBarCount.store (v, relaxed); }
float LinkClient::getBeatPhaseRateBpm() const noexcept { return shared->cache.beatPhaseRateBpm.load (relaxed); }
void LinkClient::setBeatPhaseRateBpm (float v) noexcept { shared->cache.beatPhaseRateBpm.store (v, relaxed); }
LinkClient::BeatClock LinkClient::getBeatClock() const noexcept
{
    const auto& cache = shared->cache;
    const auto fields = cache.beatClockFields();
    const auto elapsedMs = cache.heartbeatNow() - fields.stampedMs;

    BeatClock clock;
    clock.phase = beatphase::phaseAfter (fields.phase, fields.rateBpm, elapsedMs);
    clock.phaseCorrected = beatphase::phaseAfter (fields.phaseCorrected, fields.rateBpm, elapsedMs);
    clock.barCount = fields.barCount;
    clock.downbeat = fields.downbeat;
    return clock;
}

float LinkClient::getVocalBandLevel (int band) const noexcept
{
    if (band < 0 || band >= LinkRecord::numVocalBands)
        return -60.0f;
    return shared->cache.vocalBandLevels[band].load (relaxed);
}

void LinkClient::setVocalBandLevel (int band, float v) noexcept
{
    if (band >= 0 && band < LinkRecord::numVocalBands)
        shared->cache.vocalBandLevels[band].store (v, relaxed);
}

float LinkClient::getVocalLevelDb() const noexcept { return shared->cache.vocalLevelDb.load (relaxed); }
void LinkClient::setVocalLevelDb (float v) noexcept { shared->cache.vocalLevelDb.store (v, relaxed); }
bool LinkClient::getVocalActive() const noexcept { return shared->cache.vocalActive.load (relaxed); }
void LinkClient::setVocalActive (bool v) noexcept { shared->cache.vocalActive.store (v, relaxed); }
int64_t LinkClient::getVocalHeartbeatMs() const noexcept { return shared->cache.vocalHeartbeatMs.load (relaxed); }
bool LinkClient::getVocalAlive() const noexcept { return shared->cache.vocalAlive.load (relaxed); }

float LinkClient::getBeatGainCommandDb() const noexcept { return shared->cache.beatGainCommandDb.load (relaxed); }
void LinkClient::setBeatGainCommandDb (float v) noexcept { shared->cache.beatGainCommandDb.store (v, relaxed); }
int32_t LinkClient::getTempoCommand() const noexcept { return shared->cache.tempoCommand.load (relaxed); }
void LinkClient::setTempoCommand (int32_t v) noexcept { shared->cache.tempoCommand.store (v, relaxed); }
float LinkClient::getTempoCommandBpm() const noexcept { return shared->cache.tempoCommandBpm.load (relaxed); }
void LinkClient::setTempoCommandBpm (float v) noexcept { shared->cache.tempoCommandBpm.store (v, relaxed); }

int64_t LinkClient::getLimiterHeartbeatMs() const noexcept { return shared->cache.limiterHeartbeatMs.load (relaxed); }
bool LinkClient::getLimiterAlive() const noexcept { return shared->cache.limiterAlive.load (relaxed); }
float LinkClient::getLimiterGainDb() const noexcept { return shared->cache.limiterGainDb.load (relaxed); }
void LinkClient::setLimiterGainDb (float v) noexcept { shared->cache.limiterGainDb.store (v, relaxed); }
float LinkClient::getLimiterReserved112() const noexcept { return shared->cache.limiterReserved112.load (relaxed); }
bool LinkClient::getLimiterGainValid() const noexcept { return shared->cache.limiterGainValid.load (relaxed); }
void LinkClient::setLimiterGainValid (bool v) noexcept { shared->cache.limiterGainValid.store (v, relaxed); }

LinkRecord LinkClient::getCachedRecord() const noexcept { return shared->cache.snapshot(); }

LinkClient::FileActivity LinkClient::getFileActivity() const noexcept
{
    const auto& s = *shared;
    FileActivity activity;
    activity.pollRounds = s.pollRounds.load();
    activity.statCalls = s.counts.statCalls.load();
    activity.fileOpens = s.counts.fileOpens.load();
    activity.recordReads = s.counts.recordReads.load();
    activity.recordWrites = s.counts.recordWrites.load();
    activity.systemCalls = s.counts.systemCalls.load();
    return activity;
}

} // namespace veltrane
