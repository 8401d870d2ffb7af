// Stands in for the other plug-ins of the suite in the beat plug-in's tests: writes their
// sections into this test process's own link file, under the lock as their clients would, and
// reads back what the beat plug-in published.
#pragma once

#include "link/LinkClient.h"
#include "link/LinkRecord.h"
#include "link/LinkRecordFile.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace beattest
{
/** Polls `condition` until it holds, for up to `timeoutMs`: long, as it only ever runs out on a
    fault or on a machine so loaded that a thread waits seconds for its turn. */
template <typename Condition>
bool waitFor (Condition condition, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return condition();
}

inline std::filesystem::path recordFile()
{
    return veltrane::platform::linkFolder() / veltrane::LinkClient::recordFileName;
}

inline std::optional<veltrane::LinkRecord> readRecord()
{
    auto bytes = veltrane::platform::readSmallFile (recordFile(), 4096);
    if (! bytes)
        return std::nullopt;
    return veltrane::LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (bytes->data()), bytes->size());
}

/** Overlays one role's section into the link file, keeping the other sections, as that role's
    client writes it (under the lock, the record replaced whole, not waiting for the disk). */
inline void writeSection (const veltrane::LinkRecord& values, veltrane::LinkRole role)
{
    veltrane::LinkFileCounts counts;
    veltrane::LinkRecordFile file (role, recordFile(), counts);
    ASSERT_TRUE (waitFor ([&] { return file.write (values) == veltrane::LinkRecordFile::WriteOutcome::written; }));
}

/** A wall clock the test moves by hand, for the link clients put on it: a section's age is what
    the test makes it, however long a loaded machine takes between the steps. */
inline std::atomic<int64_t> testNowMs { 0 };
inline int64_t testClock() { return testNowMs.load(); }

/** Puts `client` on the test's clock, which starts at the wall clock's time. */
inline void useTestClock (veltrane::LinkClient& client)
{
    testNowMs = veltrane::platform::wallClockMs();
    client.setHeartbeatClock (testClock);
}

/** A live vocal section with every band at `bandLevel` dB. */
inline veltrane::LinkRecord vocalSection (float bandLevel, int64_t heartbeatMs)
{
    veltrane::LinkRecord r;
    r.vocalBandLevels.fill (bandLevel);
    r.vocalLevelDb = bandLevel;
    r.vocalActive = true;
    r.vocalAlive = true;
    r.vocalHeartbeatMs = heartbeatMs;
    return r;
}

/** A stand-in vocal plug-in: keeps a live vocal section with the given band level in the link
    file, refreshing its heartbeat every 20 ms of the wall clock until destroyed (for peers that
    cannot be put on the test's clock, such as a loaded bundle). */
class FakeVocalPeer
{
public:
    explicit FakeVocalPeer (float bandLevelDb)
        : thread ([this, section = vocalSection (bandLevelDb, 0)]() mutable
                  {
                      while (! stopping)
                      {
                          section.vocalHeartbeatMs = veltrane::platform::wallClockMs();
                          writeSection (section, veltrane::LinkRole::vocal);
                          std::this_thread::sleep_for (std::chrono::milliseconds (20));
                      }
                  })
    {
    }

    ~FakeVocalPeer()
    {
        stopping = true;
        thread.join();
    }

private:
    std::atomic<bool> stopping { false };
    std::thread thread;
};
/** Counts the new versions of the link record from now on: every writer renames a new file over
    it, and the folder's change notices tell each one. */
class RecordVersionCounter
{
public:
    RecordVersionCounter()
        : descriptor (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        if (descriptor >= 0)
            watching = inotify_add_watch (descriptor, veltrane::platform::linkFolder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    }

    ~RecordVersionCounter()
    {
        if (descriptor >= 0)
            close (descriptor);
    }

    bool isWatching() const noexcept { return watching; }

    /** The versions noticed so far. */
    int count()
    {
        alignas (inotify_event) char buffer[16384];
        for (;;)
        {
            const auto got = read (descriptor, buffer, sizeof (buffer));
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if (event->len > 0 && std::strcmp (event->name, veltrane::LinkClient::recordFileName) == 0)
                    ++versions;
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
        return versions;
    }

private:
    int descriptor = -1;
    bool watching = false;
    int versions = 0;
};
} // namespace beattest
