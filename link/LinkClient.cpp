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
#include <system_error>
#include <thread>

namespace veltrane
{
namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
}

// One poll thread's own control block: a restarted client gets a new one, so a thread that was
// given up on by stop() can never be revived by the next start(). It holds the record file (and
// so the link folder) that start() opened: the poll thread reads and writes through it, and
// stop() writes the last time through it once the thread has ended.
struct PollControl
{
    explicit PollControl (std::unique_ptr<LinkRecordFile> f) : file (std::move (f)) {}

    std::atomic<bool> running { true };
    std::mutex mutex;
    bool finished = false;
    std::condition_variable finishedSignal;
    const std::unique_ptr<LinkRecordFile> file;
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

    using WriteOutcome = LinkRecordFile::WriteOutcome;

    void pollLoop (PollControl& control, const std::filesystem::path& record)
    {
        poll.run (*control.file, record, control.running, open);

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

    // The folder as found (and made private) by linkFolder(); openFolder() checks it once more
    // through the descriptor it holds from now on.
    const auto folder = platform::linkFolder();
    if (folder.empty())
        return false;

    const auto record = folder / recordFileName;
    {
        const std::lock_guard<std::mutex> lock (s.pathMutex);
        s.recordPath = record;
    }

    // From here on every file is found through the folder as it was checked now.
    auto file = std::make_unique<LinkRecordFile> (s.role, record, s.counts);
    if (! file->openFolder())
        return false;

    // A folder where the record, its lock or the guard belong can never be written or taken:
    // the link stays closed at once instead of failing on every write (and in stop()).
    const auto name = record.filename().string();
    for (const auto& entry : { name, name + ".lock", name + ".lock" + LinkFileLock::guardSuffix })
        if (file->hasFolderAt (entry))
            return false;

    if (! file->look().valid)
        file->writeDefaultsIfMissing();

    if (const auto read = file->read(); read.record)
        s.cache.takeReadableFields (*read.record);
    s.cache.ownAlive().store (true);
    const auto firstWrite = file->write (s.cache.snapshot());
    if (firstWrite == Shared::WriteOutcome::failed)
    {
        s.cache.ownAlive().store (false);
        return false;
    }
    if (firstWrite == Shared::WriteOutcome::busy)
        s.poll.dirty.store (true); // the poll thread writes it once the lock is free
    s.open.store (true);

    auto control = std::make_shared<PollControl> (std::move (file));
    try
    {
        auto keepAlive = shared;
        s.pollThread = std::thread ([keepAlive, control, record] { keepAlive->pollLoop (*control, record); });
    }
    catch (const std::system_error&)
    {
        // Without a poll thread the client must not count as open; take the alive flag back.
        s.open.store (false);
        s.cache.ownAlive().store (false);
        control->file->write (s.cache.snapshot());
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

    // The last write goes through the folder the poll thread held (not through whatever stands at
    // the folder's path now), unless that thread was given up on and may still use it.
    std::unique_ptr<LinkRecordFile> ownFile;
    LinkRecordFile* file = nullptr;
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
            file = control->file.get();
        }
        else
        {
            // Stuck in file I/O: it holds its own share of the state and of its control block and
            // ends by itself once the I/O returns; waiting longer would stall the host.
            lock.unlock();
            s.pollThread.detach();
        }
    }
    if (file == nullptr)
    {
        ownFile = std::make_unique<LinkRecordFile> (s.role, s.getRecordPath(), s.counts);
        file = ownFile.get();
    }

    // A lock left by a crashed client stays busy for up to a second: keep trying until the
    // deadline so that the peers see the alive flag cleared instead of waiting for staleness.
    // Only a busy lock is worth the wait: a write that failed otherwise fails again.
    while (file->write (s.cache.snapshot()) == Shared::WriteOutcome::busy && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));

    s.pollControl.reset();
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
int64_t LinkClient::heartbeatNowMs() const noexcept { return shared->cache.heartbeatNow(); }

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

// Read while the poll thread sleeps, so that no round is half counted (its write counted and its
// files not yet, say); a thread that keeps working for a second gets the counts as they are.
LinkClient::FileActivity LinkClient::getFileActivity() const noexcept
{
    const auto& s = *shared;
    FileActivity activity;
    const auto giveUpAt = platform::monotonicMs() + 1000;
    for (;;)
    {
        const auto before = s.poll.workSequence();
        activity.pollRounds = s.poll.getRounds();
        activity.statCalls = s.counts.statCalls.load();
        activity.fileOpens = s.counts.fileOpens.load();
        activity.recordReads = s.counts.recordReads.load();
        activity.recordWrites = s.counts.recordWrites.load();
        activity.failedWrites = s.counts.failedWrites.load();
        activity.systemCalls = s.counts.systemCalls.load();
        if (((before & 1) == 0 && s.poll.workSequence() == before) || platform::monotonicMs() >= giveUpAt)
            return activity;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}

} // namespace veltrane
