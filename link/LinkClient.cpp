// The link client: cache, poll thread, and the reads and writes of the record file under the lock.
#include "link/LinkClient.h"

#include "link/LinkFileLock.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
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

    std::filesystem::path lockFileFor (const std::filesystem::path& record)
    {
        return record.string() + ".lock";
    }

    // Values from the file are untrusted: a non-finite value never reaches the cache (the field
    // keeps its last value) and values with a documented range are held to it.
    void takeFinite (std::atomic<float>& field, float value)
    {
        if (std::isfinite (value))
            field.store (value, relaxed);
    }

    void takeLimited (std::atomic<float>& field, float value, float low, float high)
    {
        if (std::isfinite (value))
            field.store (std::clamp (value, low, high), relaxed);
    }

    // Heartbeats outside 0 .. 2^62 ms are nonsense; holding them there keeps every caller's
    // "now - heartbeat" free of signed overflow.
    int64_t limitedHeartbeat (int64_t ms)
    {
        return std::clamp<int64_t> (ms, 0, int64_t (1) << 62);
    }

    constexpr float maxBarPhase = 4.0f;
    constexpr float maxGainCommandDb = 24.0f;
    constexpr float maxLimiterGainDb = 12.0f;
}

// One poll thread's own control block: a restarted client gets a new one, so a thread that was
// given up on by stop() can never be revived by the next start().
struct PollControl
{
    std::atomic<bool> running { true };
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::condition_variable finishedSignal;
};

struct LinkClient::Shared
{
    explicit Shared (LinkRole r) : role (r) {}

    const LinkRole role;

    std::atomic<float> beatBpm { 120.0f }, beatPhase { 0.0f }, musicLevelDb { -60.0f }, beatPhaseCorrected { 0.0f };
    std::atomic<bool> beatPlaying { false }, beatAlive { false }, beatDownbeat { false };
    std::atomic<uint64_t> beatReserved { 0 };
    std::atomic<int64_t> beatHeartbeatMs { 0 };
    std::atomic<int32_t> beatBarCount { 0 };

    std::atomic<float> vocalBandLevels[LinkRecord::numVocalBands] { { -60.0f }, { -60.0f }, { -60.0f }, { -60.0f }, { -60.0f } };
    std::atomic<float> vocalLevelDb { -60.0f };
    std::atomic<bool> vocalActive { false }, vocalAlive { false };
    std::atomic<int64_t> vocalHeartbeatMs { 0 };

    std::atomic<int64_t> limiterHeartbeatMs { 0 };
    std::atomic<bool> limiterAlive { false }, limiterGainValid { true };
    std::atomic<float> limiterGainDb { 0.0f }, limiterReserved112 { 4.0f };
    std::atomic<float> limiterReserved120[LinkRecord::numLimiterReserved] { { -60.0f }, { 0.0f }, { 0.0f }, { -11.0f } };

    std::atomic<float> beatGainCommandDb { 0.0f }, tempoCommandBpm { 0.0f };
    std::atomic<int32_t> tempoCommand { 0 };

    std::atomic<bool> dirty { false };
    std::atomic<bool> open { false };
    std::atomic<LinkClient::Clock> heartbeatClock { nullptr };

    int64_t heartbeatNow() const noexcept
    {
        const auto clock = heartbeatClock.load (std::memory_order_relaxed);
        return clock != nullptr ? clock() : platform::wallClockMs();
    }

    // Set once by the first successful start, before any poll thread exists.
    std::mutex pathMutex;
    std::filesystem::path recordPath;

    std::filesystem::path getRecordPath()
    {
        const std::lock_guard<std::mutex> lock (pathMutex);
        return recordPath;
    }

    std::atomic<bool>& ownAlive()
    {
        switch (role)
        {
            case LinkRole::beat:    return beatAlive;
            case LinkRole::vocal:   return vocalAlive;
            case LinkRole::limiter: break;
        }
        return limiterAlive;
    }

    std::atomic<int64_t>& ownHeartbeat()
    {
        switch (role)
        {
            case LinkRole::beat:    return beatHeartbeatMs;
            case LinkRole::vocal:   return vocalHeartbeatMs;
            case LinkRole::limiter: break;
        }
        return limiterHeartbeatMs;
    }

    LinkRecord snapshot() const
    {
        LinkRecord r;
        r.beatBpm = beatBpm.load (relaxed);
        r.beatPhase = beatPhase.load (relaxed);
        r.beatPlaying = beatPlaying.load (relaxed);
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

    void takeBeatSection (const LinkRecord& r)
    {
        takeFinite (beatBpm, r.beatBpm);
        takeLimited (beatPhase, r.beatPhase, 0.0f, maxBarPhase);
        beatPlaying.store (r.beatPlaying, relaxed);
        takeFinite (musicLevelDb, r.musicLevelDb);
        beatHeartbeatMs.store (limitedHeartbeat (r.beatHeartbeatMs), relaxed);
        beatAlive.store (r.beatAlive, relaxed);
        takeLimited (beatPhaseCorrected, r.beatPhaseCorrected, 0.0f, maxBarPhase);
        beatDownbeat.store (r.beatDownbeat, relaxed);
        beatBarCount.store (r.beatBarCount, relaxed);
    }

    void takeVocalSection (const LinkRecord& r)
    {
        for (size_t i = 0; i < r.vocalBandLevels.size(); ++i)
            takeFinite (vocalBandLevels[i], r.vocalBandLevels[i]);
        takeFinite (vocalLevelDb, r.vocalLevelDb);
        vocalActive.store (r.vocalActive, relaxed);
        vocalHeartbeatMs.store (limitedHeartbeat (r.vocalHeartbeatMs), relaxed);
        vocalAlive.store (r.vocalAlive, relaxed);
    }

    // The fields of the other roles that this role reads; its own section is never overwritten.
    void takeReadableFields (const LinkRecord& r)
    {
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

    void readRecord()
    {
        const auto path = getRecordPath();
        if (path.empty() || ! fileExists (path))
            return;

        std::optional<std::string> content;
        {
            LinkFileLock lock (lockFileFor (path));
            if (! lock.acquire())
                return;
            content = platform::readSmallFile (path, LinkRecord::byteSize);
        }

        if (! content)
            return;

        if (const auto record = LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (content->data()), content->size()))
            takeReadableFields (*record);
    }

    // Lays the own section over a fresh read of the file. The file is replaced as a whole (new
    // file, then rename), so a reader that ignores the lock still never sees half a record.
    bool writeRecord()
    {
        const auto path = getRecordPath();
        if (path.empty())
            return false;

        LinkFileLock lock (lockFileFor (path));
        if (! lock.acquire())
        {
            dirty.store (true, relaxed);
            return false;
        }

        LinkRecord::Bytes bytes {};
        if (const auto content = platform::readSmallFile (path, LinkRecord::byteSize))
            if (content->size() == LinkRecord::byteSize)
                std::copy (content->begin(), content->end(), bytes.begin());

        snapshot().overlayOwnSection (role, bytes);
        return platform::replaceFileAtomically (path, bytes.data(), bytes.size());
    }

    bool writeDefaultRecordIfMissing()
    {
        const auto path = getRecordPath();
        LinkFileLock lock (lockFileFor (path));
        if (! lock.acquire())
            return false;

        if (fileExists (path))
            return true;

        const auto bytes = LinkRecord().toBytes();
        return platform::replaceFileAtomically (path, bytes.data(), bytes.size());
    }

    void pollLoop (PollControl& control)
    {
        // Named so that its cost can be told apart from the host's threads (/proc/<pid>/task/*/comm).
        pthread_setname_np (pthread_self(), "veltrane-link");

        std::unique_lock<std::mutex> lock (control.mutex);

        while (control.running.load() && open.load())
        {
            const bool stopping = control.wake.wait_for (lock, std::chrono::milliseconds (pollIntervalMs), [&] {
                return ! control.running.load() || ! open.load();
            });
            if (stopping)
                break;

            lock.unlock();
            readRecord();
            if (dirty.exchange (false))
                writeRecord();
            lock.lock();
        }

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

    if (! fileExists (s.getRecordPath()))
        s.writeDefaultRecordIfMissing();

    s.readRecord();
    s.ownAlive().store (true);
    s.writeRecord();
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
        s.ownAlive().store (false);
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
    s.ownAlive().store (false);

    if (s.pollThread.joinable())
    {
        auto control = s.pollControl;
        std::unique_lock<std::mutex> lock (control->mutex);
        control->running.store (false);
        control->wake.notify_all();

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
    while (! s.writeRecord() && std::chrono::steady_clock::now() < deadline)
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
    return s.open.load() && s.beatAlive.load (relaxed) && heartbeatIsFresh (s.beatHeartbeatMs.load (relaxed), s.heartbeatNow());
}

bool LinkClient::isVocalPluginAlive() const noexcept
{
    const auto& s = *shared;
    return s.open.load() && s.vocalAlive.load (relaxed) && heartbeatIsFresh (s.vocalHeartbeatMs.load (relaxed), s.heartbeatNow());
}

void LinkClient::stampHeartbeat() noexcept
{
    auto& s = *shared;
    if (! s.open.load())
        return;

    s.ownHeartbeat().store (s.heartbeatNow(), relaxed);
    s.dirty.store (true);
}

void LinkClient::markDirty() noexcept { shared->dirty.store (true); }

void LinkClient::setHeartbeatClock (Clock clock) noexcept { shared->heartbeatClock.store (clock); }

float LinkClient::getBeatBpm() const noexcept { return shared->beatBpm.load (relaxed); }
void LinkClient::setBeatBpm (float v) noexcept { shared->beatBpm.store (v, relaxed); }
float LinkClient::getBeatPhase() const noexcept { return shared->beatPhase.load (relaxed); }
void LinkClient::setBeatPhase (float v) noexcept { shared->beatPhase.store (v, relaxed); }
bool LinkClient::getBeatPlaying() const noexcept { return shared->beatPlaying.load (relaxed); }
void LinkClient::setBeatPlaying (bool v) noexcept { shared->beatPlaying.store (v, relaxed); }
float LinkClient::getMusicLevelDb() const noexcept { return shared->musicLevelDb.load (relaxed); }
void LinkClient::setMusicLevelDb (float v) noexcept { shared->musicLevelDb.store (v, relaxed); }
int64_t LinkClient::getBeatHeartbeatMs() const noexcept { return shared->beatHeartbeatMs.load (relaxed); }
bool LinkClient::getBeatAlive() const noexcept { return shared->beatAlive.load (relaxed); }
float LinkClient::getBeatPhaseCorrected() const noexcept { return shared->beatPhaseCorrected.load (relaxed); }
void LinkClient::setBeatPhaseCorrected (float v) noexcept { shared->beatPhaseCorrected.store (v, relaxed); }
bool LinkClient::getBeatDownbeat() const noexcept { return shared->beatDownbeat.load (relaxed); }
void LinkClient::setBeatDownbeat (bool v) noexcept { shared->beatDownbeat.store (v, relaxed); }
int32_t LinkClient::getBeatBarCount() const noexcept { return shared->beatBarCount.load (relaxed); }
void LinkClient::setBeatBarCount (int32_t v) noexcept { shared->beatBarCount.store (v, relaxed); }

float LinkClient::getVocalBandLevel (int band) const noexcept
{
    if (band < 0 || band >= LinkRecord::numVocalBands)
        return -60.0f;
    return shared->vocalBandLevels[band].load (relaxed);
}

void LinkClient::setVocalBandLevel (int band, float v) noexcept
{
    if (band >= 0 && band < LinkRecord::numVocalBands)
        shared->vocalBandLevels[band].store (v, relaxed);
}

float LinkClient::getVocalLevelDb() const noexcept { return shared->vocalLevelDb.load (relaxed); }
void LinkClient::setVocalLevelDb (float v) noexcept { shared->vocalLevelDb.store (v, relaxed); }
bool LinkClient::getVocalActive() const noexcept { return shared->vocalActive.load (relaxed); }
void LinkClient::setVocalActive (bool v) noexcept { shared->vocalActive.store (v, relaxed); }
int64_t LinkClient::getVocalHeartbeatMs() const noexcept { return shared->vocalHeartbeatMs.load (relaxed); }
bool LinkClient::getVocalAlive() const noexcept { return shared->vocalAlive.load (relaxed); }

float LinkClient::getBeatGainCommandDb() const noexcept { return shared->beatGainCommandDb.load (relaxed); }
void LinkClient::setBeatGainCommandDb (float v) noexcept { shared->beatGainCommandDb.store (v, relaxed); }
int32_t LinkClient::getTempoCommand() const noexcept { return shared->tempoCommand.load (relaxed); }
void LinkClient::setTempoCommand (int32_t v) noexcept { shared->tempoCommand.store (v, relaxed); }
float LinkClient::getTempoCommandBpm() const noexcept { return shared->tempoCommandBpm.load (relaxed); }
void LinkClient::setTempoCommandBpm (float v) noexcept { shared->tempoCommandBpm.store (v, relaxed); }

int64_t LinkClient::getLimiterHeartbeatMs() const noexcept { return shared->limiterHeartbeatMs.load (relaxed); }
bool LinkClient::getLimiterAlive() const noexcept { return shared->limiterAlive.load (relaxed); }
float LinkClient::getLimiterGainDb() const noexcept { return shared->limiterGainDb.load (relaxed); }
void LinkClient::setLimiterGainDb (float v) noexcept { shared->limiterGainDb.store (v, relaxed); }
float LinkClient::getLimiterReserved112() const noexcept { return shared->limiterReserved112.load (relaxed); }
bool LinkClient::getLimiterGainValid() const noexcept { return shared->limiterGainValid.load (relaxed); }
void LinkClient::setLimiterGainValid (bool v) noexcept { shared->limiterGainValid.store (v, relaxed); }

LinkRecord LinkClient::getCachedRecord() const noexcept { return shared->snapshot(); }

} // namespace veltrane
