// The link client: start, stop and the poll thread's lifecycle; the cache's accessors.
#include "link/LinkClient.h"

#include "link/BeatPhaseRun.h"
#include "link/LinkFieldCache.h"
#include "link/LinkFileLock.h"
#include "link/LinkPollLoop.h"
#include "link/LinkRecordFile.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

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
    explicit Shared (LinkRole r) : role (r), cache (r), poll (cache, counts) {}

    Shared (const Shared&) = delete;
    Shared& operator= (const Shared&) = delete;

    const LinkRole role;
    LinkFieldCache cache;
    // What the file layer has done: a counting seam for tests and measurements.
    LinkFileCounts counts;
    LinkPollLoop poll;

    std::atomic<bool> open { false };
    // Set by each successful start, before its poll thread exists.
    std::mutex pathMutex;
    std::filesystem::path recordPath;

    std::filesystem::path getRecordPath()
    {
        const std::lock_guard<std::mutex> lock (pathMutex);
        return recordPath;
    }

    void readRecord()
    {
        const auto path = getRecordPath();
        if (path.empty())
            return;
        LinkRecordFile file (role, path, counts);
        if (const auto read = file.read(); read.record)
            cache.takeReadableFields (*read.record);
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

    void pollLoop (PollControl& control)
    {
        poll.run (getRecordPath(), control.running, open);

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
        s.poll.dirty.store (true); // the poll thread writes it once the lock is free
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
        s.poll.wake();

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

    s.poll.dirty.store (false);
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
    s.poll.markFromOwner();
}

void LinkClient::markDirty() noexcept { shared->poll.markFromOwner(); }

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
    activity.pollRounds = s.poll.getRounds();
    activity.statCalls = s.counts.statCalls.load();
    activity.fileOpens = s.counts.fileOpens.load();
    activity.recordReads = s.counts.recordReads.load();
    activity.recordWrites = s.counts.recordWrites.load();
    activity.systemCalls = s.counts.systemCalls.load();
    return activity;
}

} // namespace veltrane
