// The link client in one process: start and stop, what it writes and reads, untrusted values,
// liveness, the folder's safety and how long stopping may take.
#include "link/BeatPhaseRun.h"
#include "link/LinkClient.h"
#include "link/LinkFileLock.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "tests/link/WithoutPermissionOverride.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace veltrane;
namespace fs = std::filesystem;

namespace
{
fs::path recordPath()
{
    return platform::linkFolder() / LinkClient::recordFileName;
}

std::optional<LinkRecord> readRecordFile()
{
    const auto content = platform::readSmallFile (recordPath(), 4096);
    if (! content)
        return std::nullopt;
    return LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (content->data()), content->size());
}

size_t recordFileSize()
{
    std::error_code error;
    const auto size = fs::file_size (recordPath(), error);
    return error ? 0 : static_cast<size_t> (size);
}

void writeRecordFile (const void* data, size_t size)
{
    ASSERT_FALSE (platform::linkFolder().empty());
    ASSERT_TRUE (platform::replaceFileAtomically (recordPath(), data, size));
}

void writeRecordFile (const LinkRecord& record)
{
    const auto bytes = record.toBytes();
    writeRecordFile (bytes.data(), bytes.size());
}

int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator ("/proc/self/task"))
        ++count;
    return count;
}

// Polls `condition` every 2 ms for up to `timeoutMs`.
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = platform::monotonicMs() + timeoutMs;
    while (platform::monotonicMs() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return condition();
}

// Waits until the client's poll thread has done `rounds` more rounds (a loaded machine may take
// long; what the tests count is work per round, never time).
LinkClient::FileActivity afterRounds (const LinkClient& client, int64_t rounds)
{
    const auto target = client.getFileActivity().pollRounds + rounds;
    EXPECT_TRUE (waitFor ([&] { return client.getFileActivity().pollRounds >= target; }, 60000));
    return client.getFileActivity();
}

// A wall clock the test moves by hand: ages come out exact however slowly the machine runs.
std::atomic<int64_t> testNowMs { 0 };
int64_t testClock() { return testNowMs.load(); }

// A beat and a vocal client (not started) that both stamp and judge by the test's clock, which
// starts at the wall clock's time.
struct PeersOnTheTestClock
{
    PeersOnTheTestClock()
    {
        testNowMs = platform::wallClockMs();
        beat.setHeartbeatClock (testClock);
        vocal.setHeartbeatClock (testClock);
    }

    LinkClient beat { LinkRole::beat };
    LinkClient vocal { LinkRole::vocal };
};

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
}

TEST (LinkClient, FreshFolderGetsDefaultsOverlaidByFirstClient)
{
    const auto folder = platform::linkFolder();
    fs::remove_all (folder);

    LinkClient client (LinkRole::vocal);
    ASSERT_TRUE (client.start());

    struct stat info {};
    ASSERT_EQ (lstat (folder.c_str(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (client.getRecordPath(), recordPath());

    ASSERT_EQ (recordFileSize(), LinkRecord::byteSize);
    const auto record = readRecordFile();
    ASSERT_TRUE (record.has_value());

    LinkRecord expected;
    expected.vocalAlive = true;
    EXPECT_EQ (record->toBytes(), expected.toBytes());

    ASSERT_EQ (lstat (recordPath().c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST (LinkClient, StartTwiceMakesOnePollThreadAndStopEndsIt)
{
    const int before = threadCount();
    LinkClient client (LinkRole::beat);
    EXPECT_FALSE (client.isOpen());

    EXPECT_TRUE (client.start());
    EXPECT_TRUE (client.start());
    EXPECT_TRUE (client.isOpen());
    EXPECT_EQ (threadCount(), before + 1);

    client.stop();
    EXPECT_FALSE (client.isOpen());
    EXPECT_EQ (threadCount(), before);

    // Restartable, with a new thread each time.
    EXPECT_TRUE (client.start());
    EXPECT_EQ (threadCount(), before + 1);
    client.stop();
    client.stop();
    EXPECT_EQ (threadCount(), before);
}

TEST (LinkClient, StopClearsOwnAliveFlagInTheFile)
{
    struct Row
    {
        LinkRole role;
        std::function<bool (const LinkRecord&)> aliveInFile;
    };
    const Row table[] {
        { LinkRole::beat, [] (const LinkRecord& r) { return r.beatAlive; } },
        { LinkRole::vocal, [] (const LinkRecord& r) { return r.vocalAlive; } },
        { LinkRole::limiter, [] (const LinkRecord& r) { return r.limiterAlive; } },
    };

    for (const auto& row : table)
    {
        LinkClient client (row.role);
        ASSERT_TRUE (client.start());
        auto record = readRecordFile();
        ASSERT_TRUE (record.has_value());
        EXPECT_TRUE (row.aliveInFile (*record)) << static_cast<int> (row.role);

        // Nothing to wait for: well within the time-out that a busy lock could take.
        const auto begin = platform::monotonicMs();
        client.stop();
        EXPECT_LT (platform::monotonicMs() - begin, LinkClient::stopTimeoutMs);

        record = readRecordFile();
        ASSERT_TRUE (record.has_value());
        EXPECT_FALSE (row.aliveInFile (*record)) << static_cast<int> (row.role);
    }
}

TEST (LinkClient, StopOnClosedClientWritesNothing)
{
    LinkClient client (LinkRole::vocal);
    client.stop();
    EXPECT_FALSE (fs::exists (recordPath()));
}

TEST (LinkClient, StampHeartbeatOnClosedClientChangesNothing)
{
    LinkClient client (LinkRole::vocal);
    client.stampHeartbeat();
    EXPECT_EQ (client.getVocalHeartbeatMs(), 0);

    ASSERT_TRUE (client.start());
    client.stop();
    client.stampHeartbeat();
    EXPECT_EQ (client.getVocalHeartbeatMs(), 0);
}

TEST (LinkClient, StampedSectionReachesTheFileAndOtherSectionsSurvive)
{
    // Each stamps once: on the test's clock both stay alive however long the transfers take.
    PeersOnTheTestClock peers;
    auto& beat = peers.beat;
    auto& vocal = peers.vocal;
    ASSERT_TRUE (beat.start());
    ASSERT_TRUE (vocal.start());

    beat.setBeatBpm (97.0f);
    beat.setBeatBarCount (12);
    beat.setBeatPhaseCorrected (2.5f);
    beat.setBeatDownbeat (true);
    beat.stampHeartbeat();
    ASSERT_TRUE (waitFor ([] { auto r = readRecordFile(); return r && r->beatBarCount == 12; }, 10000));

    // The vocal client writes its own section a moment later; the beat bytes stay.
    vocal.setVocalBandLevel (2, -12.0f);
    vocal.setTempoCommand (3);
    vocal.setTempoCommandBpm (128.0f);
    vocal.stampHeartbeat();
    ASSERT_TRUE (waitFor ([] { auto r = readRecordFile(); return r && r->tempoCommand == 3; }, 10000));

    const auto record = readRecordFile();
    ASSERT_TRUE (record.has_value());
    EXPECT_EQ (record->beatBpm, 97.0f);
    EXPECT_EQ (record->beatBarCount, 12);
    EXPECT_EQ (record->beatPhaseCorrected, 2.5f);
    EXPECT_TRUE (record->beatDownbeat);
    EXPECT_TRUE (record->beatAlive);
    EXPECT_EQ (record->vocalBandLevels[2], -12.0f);
    EXPECT_EQ (record->tempoCommandBpm, 128.0f);

    // Each reads the other's section into its cache, never its own.
    ASSERT_TRUE (waitFor ([&] { return vocal.getBeatBarCount() == 12 && beat.getTempoCommand() == 3; }, 10000));
    EXPECT_EQ (vocal.getBeatBpm(), 97.0f);
    EXPECT_TRUE (vocal.getBeatDownbeat());
    EXPECT_EQ (beat.getVocalBandLevel (2), -12.0f);
    EXPECT_EQ (beat.getTempoCommandBpm(), 128.0f);
    EXPECT_TRUE (vocal.isBeatPluginAlive());
    EXPECT_TRUE (beat.isVocalPluginAlive());
}

TEST (LinkClient, OwnSectionIsNeverTakenFromTheFile)
{
    LinkClient beat (LinkRole::beat);
    ASSERT_TRUE (beat.start());
    beat.setBeatBpm (91.0f);

    LinkRecord foreign;
    foreign.beatBpm = 140.0f;
    foreign.vocalLevelDb = -7.0f;
    writeRecordFile (foreign);

    ASSERT_TRUE (waitFor ([&] { return beat.getVocalLevelDb() == -7.0f; }, 10000));
    EXPECT_EQ (beat.getBeatBpm(), 91.0f);
}

TEST (LinkClient, WrongSizeOrVersionIsIgnoredAndRewrittenAt148Bytes)
{
    struct Row
    {
        const char* name;
        size_t size;
        int version;
    };
    const Row table[] { { "147 bytes", 147, 9 }, { "149 bytes", 149, 9 }, { "version 8", 148, 8 }, { "empty", 0, 9 } };

    for (const auto& row : table)
    {
        LinkClient vocal (LinkRole::vocal);
        ASSERT_TRUE (vocal.start()) << row.name;

        LinkRecord foreign;
        foreign.beatBpm = 77.0f;
        foreign.beatAlive = true;
        foreign.beatHeartbeatMs = platform::wallClockMs();
        auto full = foreign.toBytes();
        full[4] = static_cast<uint8_t> (row.version);
        std::vector<uint8_t> bytes (full.begin(), full.end());
        bytes.resize (row.size, 0x55);
        writeRecordFile (bytes.data(), bytes.size());

        // The polls that follow read the file and ignore it (the client itself has nothing to write).
        afterRounds (vocal, 2);
        EXPECT_EQ (vocal.getBeatBpm(), 120.0f) << row.name;
        EXPECT_FALSE (vocal.getBeatAlive()) << row.name;
        EXPECT_EQ (recordFileSize(), row.size) << row.name;

        // The next write puts a 148-byte record with the own section in place.
        vocal.setVocalLevelDb (-5.0f);
        vocal.stampHeartbeat();
        EXPECT_TRUE (waitFor ([] { auto r = readRecordFile(); return r && r->vocalLevelDb == -5.0f; }, 10000)) << row.name;
        EXPECT_EQ (recordFileSize(), LinkRecord::byteSize) << row.name;
        const auto record = readRecordFile();
        ASSERT_TRUE (record.has_value()) << row.name;
        EXPECT_TRUE (record->vocalAlive) << row.name;
        EXPECT_EQ (record->vocalLevelDb, -5.0f) << row.name;
        vocal.stop();
        fs::remove (recordPath());
    }
}

TEST (LinkClient, ForeignBytesOfA148ByteRecordAreKeptByTheNextWriter)
{
    LinkRecord foreign;
    foreign.beatBpm = 77.0f;
    auto bytes = foreign.toBytes();
    bytes[4] = 8;
    bytes[17] = 0x42; // padding after a bool: never touched by an overlay
    writeRecordFile (bytes.data(), bytes.size());

    LinkClient vocal (LinkRole::vocal);
    ASSERT_TRUE (vocal.start());
    const auto after = platform::readSmallFile (recordPath(), 4096);
    ASSERT_TRUE (after.has_value());
    ASSERT_EQ (after->size(), LinkRecord::byteSize);
    EXPECT_EQ (static_cast<uint8_t> ((*after)[4]), 9);
    EXPECT_EQ (static_cast<uint8_t> ((*after)[17]), 0x42);
    const auto record = readRecordFile();
    ASSERT_TRUE (record.has_value());
    EXPECT_EQ (record->beatBpm, 77.0f);
}

TEST (LinkClient, UntrustedValuesAreRejectedOrClamped)
{
    struct Row
    {
        const char* name;
        LinkRole reader;
        std::function<void (LinkRecord&)> poison;
        std::function<float (const LinkClient&)> read;
        float expected;
    };

    const Row table[] {
        { "bpm NaN keeps default", LinkRole::vocal, [] (LinkRecord& r) { r.beatBpm = notANumber; }, [] (const LinkClient& c) { return c.getBeatBpm(); }, 120.0f },
        { "bpm infinity keeps default", LinkRole::vocal, [] (LinkRecord& r) { r.beatBpm = infinity; }, [] (const LinkClient& c) { return c.getBeatBpm(); }, 120.0f },
        { "phase above bar", LinkRole::vocal, [] (LinkRecord& r) { r.beatPhaseCorrected = 1.0e9f; }, [] (const LinkClient& c) { return c.getBeatPhaseCorrected(); }, 4.0f },
        { "phase below zero", LinkRole::vocal, [] (LinkRecord& r) { r.beatPhase = -3.0f; }, [] (const LinkClient& c) { return c.getBeatPhase(); }, 0.0f },
        { "phase -infinity", LinkRole::vocal, [] (LinkRecord& r) { r.beatPhaseCorrected = -infinity; }, [] (const LinkClient& c) { return c.getBeatPhaseCorrected(); }, 0.0f },
        { "music level NaN", LinkRole::limiter, [] (LinkRecord& r) { r.musicLevelDb = notANumber; }, [] (const LinkClient& c) { return c.getMusicLevelDb(); }, -60.0f },
        { "band level NaN", LinkRole::beat, [] (LinkRecord& r) { r.vocalBandLevels[1] = notANumber; }, [] (const LinkClient& c) { return c.getVocalBandLevel (1); }, -60.0f },
        { "vocal level infinity", LinkRole::beat, [] (LinkRecord& r) { r.vocalLevelDb = infinity; }, [] (const LinkClient& c) { return c.getVocalLevelDb(); }, -60.0f },
        { "gain command huge", LinkRole::beat, [] (LinkRecord& r) { r.beatGainCommandDb = 1.0e6f; }, [] (const LinkClient& c) { return c.getBeatGainCommandDb(); }, 24.0f },
        { "gain command very low", LinkRole::beat, [] (LinkRecord& r) { r.beatGainCommandDb = -500.0f; }, [] (const LinkClient& c) { return c.getBeatGainCommandDb(); }, -24.0f },
        { "gain command in range", LinkRole::beat, [] (LinkRecord& r) { r.beatGainCommandDb = -6.5f; }, [] (const LinkClient& c) { return c.getBeatGainCommandDb(); }, -6.5f },
        { "gain command NaN", LinkRole::beat, [] (LinkRecord& r) { r.beatGainCommandDb = notANumber; }, [] (const LinkClient& c) { return c.getBeatGainCommandDb(); }, 0.0f },
        { "tempo bpm NaN", LinkRole::beat, [] (LinkRecord& r) { r.tempoCommandBpm = notANumber; }, [] (const LinkClient& c) { return c.getTempoCommandBpm(); }, 0.0f },
        { "limiter gain high", LinkRole::beat, [] (LinkRecord& r) { r.limiterGainDb = 40.0f; }, [] (const LinkClient& c) { return c.getLimiterGainDb(); }, 12.0f },
        { "limiter gain -infinity", LinkRole::beat, [] (LinkRecord& r) { r.limiterGainDb = -infinity; }, [] (const LinkClient& c) { return c.getLimiterGainDb(); }, 0.0f },
    };

    for (const auto& row : table)
    {
        LinkRecord record;
        row.poison (record);
        record.tempoCommand = 2; // a marker: shows the beat reader has taken this record
        record.beatBarCount = 5; // the same for the other readers
        record.vocalActive = true;
        writeRecordFile (record);

        LinkClient client (row.reader);
        ASSERT_TRUE (client.start()) << row.name;
        switch (row.reader)
        {
            case LinkRole::beat:    EXPECT_EQ (client.getTempoCommand(), 2) << row.name; break;
            case LinkRole::vocal:   EXPECT_EQ (client.getBeatBarCount(), 5) << row.name; break;
            case LinkRole::limiter: EXPECT_TRUE (client.getVocalActive()) << row.name; break;
        }
        EXPECT_EQ (row.read (client), row.expected) << row.name;
        client.stop();
        fs::remove (recordPath());
    }
}

TEST (LinkClient, AliveNeedsOpenClientFlagAndFreshHeartbeat)
{
    struct Row
    {
        const char* name;
        bool aliveFlag;
        int64_t heartbeatAgeMs;
        bool expected;
    };
    const Row table[] {
        { "fresh", true, 0, true },
        { "300 ms", true, 300, true },
        { "600 ms", true, 600, false },
        { "flag clear", false, 0, false },
        { "from before the clock was set back", true, -60000, false },
        { "300 ms ahead", true, -300, true },
    };

    for (const auto& row : table)
    {
        for (const auto readerRole : { LinkRole::vocal, LinkRole::beat })
        {
            testNowMs = platform::wallClockMs();
            LinkRecord record;
            record.beatAlive = record.vocalAlive = row.aliveFlag;
            record.beatHeartbeatMs = record.vocalHeartbeatMs = testNowMs - row.heartbeatAgeMs;
            writeRecordFile (record);

            LinkClient reader (readerRole);
            reader.setHeartbeatClock (testClock);
            auto peerAlive = [&] { return readerRole == LinkRole::vocal ? reader.isBeatPluginAlive() : reader.isVocalPluginAlive(); };
            EXPECT_FALSE (peerAlive()) << row.name; // closed: nobody is alive

            ASSERT_TRUE (reader.start());
            EXPECT_EQ (peerAlive(), row.expected) << row.name << " read by role " << static_cast<int> (readerRole);

            // The cache keeps its values after stop, but a closed client sees nobody.
            reader.stop();
            EXPECT_FALSE (peerAlive()) << row.name;
            fs::remove (recordPath());
        }
    }
}

TEST (LinkClient, ExtremeHeartbeatsAreHeldToAUsableRange)
{
    struct Row
    {
        int64_t inFile;
        int64_t cached;
    };
    const Row table[] {
        { std::numeric_limits<int64_t>::min(), 0 },
        { -1, 0 },
        { std::numeric_limits<int64_t>::max(), int64_t (1) << 62 },
        { 1700000000123, 1700000000123 },
    };

    for (const auto& row : table)
    {
        LinkRecord record;
        record.beatAlive = record.vocalAlive = record.limiterAlive = true;
        record.beatHeartbeatMs = record.vocalHeartbeatMs = record.limiterHeartbeatMs = row.inFile;
        writeRecordFile (record);

        LinkClient vocal (LinkRole::vocal);
        ASSERT_TRUE (vocal.start());
        EXPECT_EQ (vocal.getBeatHeartbeatMs(), row.cached) << row.inFile;
        EXPECT_EQ (vocal.getLimiterHeartbeatMs(), row.cached) << row.inFile;
        EXPECT_FALSE (vocal.isBeatPluginAlive()) << row.inFile;
        vocal.stop();
        fs::remove (recordPath());
    }
}

TEST (LinkClient, PeerGoesStaleHalfASecondAfterItsLastStamp)
{
    // Both clients stamp and judge by the test's clock; only the file transfer is waited for.
    PeersOnTheTestClock peers;
    auto& beat = peers.beat;
    auto& vocal = peers.vocal;
    ASSERT_TRUE (beat.start());
    ASSERT_TRUE (vocal.start());

    beat.stampHeartbeat();
    const auto lastStamp = beat.getBeatHeartbeatMs();
    ASSERT_EQ (lastStamp, testNowMs.load());
    ASSERT_TRUE (waitFor ([&] { return vocal.getBeatHeartbeatMs() == lastStamp; }, 10000));

    struct Step { int64_t ageMs; bool alive; };
    for (const auto& step : { Step { 0, true }, Step { 250, true }, Step { LinkClient::aliveWindowMs - 1, true },
                              Step { LinkClient::aliveWindowMs, false }, Step { 5000, false } })
    {
        testNowMs = lastStamp + step.ageMs;
        EXPECT_EQ (vocal.isBeatPluginAlive(), step.alive) << step.ageMs << " ms after the last stamp";
    }
    EXPECT_TRUE (vocal.getBeatAlive()); // still set in the record: only the heartbeat aged
}

TEST (LinkClient, LimiterSetsAliveButNobodySeesItAlive)
{
    LinkClient limiter (LinkRole::limiter);
    LinkClient beat (LinkRole::beat);
    ASSERT_TRUE (limiter.start());
    ASSERT_TRUE (beat.start());
    ASSERT_TRUE (waitFor ([&] { return beat.getLimiterAlive(); }, 10000));
    EXPECT_EQ (beat.getLimiterHeartbeatMs(), 0);

    const auto record = readRecordFile();
    ASSERT_TRUE (record.has_value());
    LinkRecord expected;
    expected.limiterAlive = true;
    expected.beatAlive = true;
    EXPECT_EQ (record->limiterGainDb, expected.limiterGainDb);
    EXPECT_EQ (record->limiterReserved112, 4.0f);
    EXPECT_TRUE (record->limiterGainValid);
    EXPECT_EQ (record->limiterReserved120, expected.limiterReserved120);
}

TEST (LinkClient, BusyLockDelaysTheWriteUntilItIsFree)
{
    LinkClient vocal (LinkRole::vocal);
    ASSERT_TRUE (vocal.start());

    LinkFileLock holder (recordPath().string() + ".lock");
    ASSERT_TRUE (holder.acquire());
    vocal.setVocalLevelDb (-3.0f);
    vocal.stampHeartbeat();
    afterRounds (vocal, 3); // each one finds the lock busy
    auto record = readRecordFile();
    ASSERT_TRUE (record.has_value());
    EXPECT_EQ (record->vocalLevelDb, -60.0f);

    holder.release();
    EXPECT_TRUE (waitFor ([] { auto r = readRecordFile(); return r && r->vocalLevelDb == -3.0f; }, 10000));
}

TEST (LinkClient, LockFromBeforeAClockStepDoesNotStallTheLink)
{
    LinkClient vocal (LinkRole::vocal);
    ASSERT_TRUE (vocal.start());

    // A lock written an hour "ahead": the clock has been set back since it was made.
    const auto lockFile = recordPath().string() + ".lock";
    ASSERT_TRUE (platform::createExclusive (lockFile, "x", 1));
    ASSERT_TRUE (platform::setLastWriteTimeMs (lockFile, platform::wallClockMs() + 3600 * 1000));

    vocal.setVocalLevelDb (-9.0f);
    vocal.stampHeartbeat();
    EXPECT_TRUE (waitFor ([] { auto r = readRecordFile(); return r && r->vocalLevelDb == -9.0f; }, 10000));
}

TEST (LinkClient, StopIsBoundedWhileTheLockStaysBusy)
{
    LinkClient vocal (LinkRole::vocal);
    const int before = threadCount();
    ASSERT_TRUE (vocal.start());

    // Another client keeps the lock fresh the whole time.
    const auto lockFile = recordPath().string() + ".lock";
    ASSERT_TRUE (platform::createExclusive (lockFile, "x", 1));
    std::atomic<bool> holding { true };
    std::thread refresher ([&] {
        while (holding)
        {
            platform::setLastWriteTimeMs (lockFile, platform::wallClockMs());
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    });

    const auto begin = platform::monotonicMs();
    vocal.stop();
    const auto took = platform::monotonicMs() - begin;
    holding = false;
    refresher.join();

    // Bounded by the stop time-out; the margin only absorbs a loaded machine's scheduling.
    EXPECT_LE (took, LinkClient::stopTimeoutMs + 1500);
    EXPECT_FALSE (vocal.isOpen());
    EXPECT_EQ (threadCount(), before);
}

TEST (LinkClient, StopOutwaitsALeftOverLockToClearTheAliveFlag)
{
    LinkClient vocal (LinkRole::vocal);
    ASSERT_TRUE (vocal.start());

    // A crashed client's lock, 600 ms old: busy for another 400 ms, then stale.
    const auto lockFile = recordPath().string() + ".lock";
    ASSERT_TRUE (platform::createExclusive (lockFile, "x", 1));
    const auto lockWrittenMs = platform::wallClockMs() - 600;
    ASSERT_TRUE (platform::setLastWriteTimeMs (lockFile, lockWrittenMs));

    // However late this thread gets here, stop cannot have written before the lock went stale.
    const auto staleInMs = lockWrittenMs + LinkFileLock::staleAfterMs - platform::wallClockMs();
    const auto begin = platform::monotonicMs();
    vocal.stop();
    const auto took = platform::monotonicMs() - begin;
    EXPECT_GE (took, staleInMs - 20);
    EXPECT_LE (took, LinkClient::stopTimeoutMs + 1500);

    const auto record = readRecordFile();
    ASSERT_TRUE (record.has_value());
    EXPECT_FALSE (record->vocalAlive);
}

TEST (LinkClient, RefusesALinkFolderThatIsASymlink)
{
    const auto real = test::makeScratchFolder ("real-link-folder");
    fs::permissions (real, fs::perms::owner_all, fs::perm_options::replace);
    const auto linked = real.parent_path() / "linked-folder";
    fs::create_directory_symlink (real, linked);
    ASSERT_EQ (setenv ("VELTRANE_LINK_DIR", linked.c_str(), 1), 0);

    LinkClient client (LinkRole::vocal);
    EXPECT_FALSE (client.start());
    EXPECT_FALSE (client.isOpen());
    EXPECT_TRUE (fs::is_empty (real));
}

TEST (LinkClient, RefusesAFolderItCannotCreate)
{
    const auto blocker = test::makeScratchFolder ("blocked") / "plain-file";
    std::ofstream (blocker) << "x";
    ASSERT_EQ (setenv ("VELTRANE_LINK_DIR", (blocker / "link").c_str(), 1), 0);

    LinkClient client (LinkRole::beat);
    EXPECT_FALSE (client.start());
    EXPECT_FALSE (client.isOpen());
    client.stampHeartbeat();
    EXPECT_EQ (client.getBeatHeartbeatMs(), 0);
}

TEST (LinkClient, AccessorsIgnoreBandsOutOfRange)
{
    LinkClient client (LinkRole::vocal);
    client.setVocalBandLevel (-1, 3.0f);
    client.setVocalBandLevel (5, 3.0f);
    for (int band = 0; band < LinkRecord::numVocalBands; ++band)
        EXPECT_EQ (client.getVocalBandLevel (band), -60.0f);
    EXPECT_EQ (client.getVocalBandLevel (5), -60.0f);
    client.setVocalBandLevel (4, -1.0f);
    EXPECT_EQ (client.getCachedRecord().vocalBandLevels[4], -1.0f);
}

// An idle client (nothing stamped, the file unchanged) no longer polls every 10 ms: it wakes a few
// times a second to look at the record (one stat; a full read once a second in case a change
// notice was missed), makes and removes no lock file and writes nothing. It used to take the
// lock and read the record every 10 ms (four files opened each time, 400 a second).
TEST (LinkClient, IdleClientOnlyLooksAtTheRecord)
{
    for (const auto role : { LinkRole::vocal, LinkRole::beat, LinkRole::limiter })
    {
        SCOPED_TRACE (static_cast<int> (role));
        LinkClient client (role);
        ASSERT_TRUE (client.start());
        afterRounds (client, 2); // the first round writes the own section once

        // Counted over a window: a slow machine can only make the counts smaller.
        const auto begin = client.getFileActivity();
        const auto startMs = platform::monotonicMs();
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        const auto end = client.getFileActivity();
        const auto seconds = (platform::monotonicMs() - startMs + 999) / 1000;

        EXPECT_LE (end.pollRounds - begin.pollRounds, 5 * seconds + 2);
        EXPECT_LE (end.statCalls - begin.statCalls, 5 * seconds + 2);
        EXPECT_LE (end.fileOpens - begin.fileOpens, seconds + 1);
        EXPECT_LE (end.recordReads - begin.recordReads, seconds + 1);
        EXPECT_EQ (end.recordWrites, begin.recordWrites);
        client.stop();
    }
}

// An owner that stamps its heartbeat on every audio block (more often than the poll) without
// changing a field gets a write per heartbeat interval, not per round; a changed field is written
// at the next round, and a peer in the same process follows both.
TEST (LinkClient, HeartbeatAloneIsWrittenPerIntervalAndAChangeAtOnce)
{
    LinkClient vocal (LinkRole::vocal);
    LinkClient beat (LinkRole::beat);
    vocal.setVocalActive (true); // a silent vocal section is written less often
    ASSERT_TRUE (vocal.start());
    ASSERT_TRUE (beat.start());

    std::atomic<bool> stamping { true };
    std::thread audio ([&] {
        while (stamping)
        {
            vocal.stampHeartbeat();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    afterRounds (vocal, 5);
    const auto begin = vocal.getFileActivity();
    const auto startMs = platform::monotonicMs();
    const auto end = afterRounds (vocal, 100);
    const auto elapsedMs = platform::monotonicMs() - startMs;
    // Stamped several times a round; written about once per interval and never twice within half
    // of it (a slow machine only makes the rounds and the writes fewer).
    EXPECT_LE (end.recordWrites - begin.recordWrites, elapsedMs / (LinkClient::heartbeatWriteIntervalMs / 2) + 2);
    EXPECT_GE (end.recordWrites - begin.recordWrites, 1);

    // The peer keeps finding the heartbeat fresh: it follows stamps made after this point, with
    // the alive flag set. (Whether that heartbeat is still younger than 500 ms when looked at
    // depends on how long a loaded machine takes to get here; the window itself is checked on
    // the test's clock by PeerGoesStaleHalfASecondAfterItsLastStamp.)
    const auto stampedNow = vocal.getVocalHeartbeatMs();
    EXPECT_TRUE (waitFor ([&] { return beat.getVocalHeartbeatMs() > stampedNow; }, 10000));
    EXPECT_TRUE (beat.getVocalAlive());

    // A field that changes is carried at the next write, whatever the heartbeat interval.
    for (const float level : { -12.0f, -11.5f, -30.0f })
    {
        vocal.setVocalLevelDb (level);
        EXPECT_TRUE (waitFor ([&] { return beat.getVocalLevelDb() == level; }, 10000)) << level;
    }

    stamping = false;
    audio.join();
}

// A changed field is written through the held link folder: the lock file created and removed
// under the guard, the record read, a new version written and renamed over it, and the round
// around it; about 20 system calls in all. With the guard opened and closed twice, every file
// named by its full path and the own write read back, it took about 45.
TEST (LinkClient, AWriteMakesOnlyTheSystemCallsTheLockNeeds)
{
    LinkClient vocal (LinkRole::vocal);
    ASSERT_TRUE (vocal.start());
    afterRounds (vocal, 2);

    std::atomic<bool> changing { true };
    std::thread audio ([&] {
        for (int i = 0; changing; ++i)
        {
            vocal.setVocalLevelDb (-30.0f + 0.01f * (float) (i % 1000));
            vocal.stampHeartbeat();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    afterRounds (vocal, 3);
    const auto begin = vocal.getFileActivity();
    const auto end = afterRounds (vocal, 50);
    changing = false;
    audio.join();

    const auto writes = end.recordWrites - begin.recordWrites;
    const auto rounds = end.pollRounds - begin.pollRounds;
    ASSERT_GE (writes, 10); // the field changes before every round
    const auto calls = end.systemCalls - begin.systemCalls;
    EXPECT_LE (calls, 24 * writes + 4 * (rounds - writes));
    // The lock file, the record and the new version: nothing else is opened.
    EXPECT_LE (end.fileOpens - begin.fileOpens, 3 * writes + (rounds - writes));
    vocal.stop();

    // The new versions took the record's place and the old ones went: no file is left beside it.
    for (const auto& entry : fs::directory_iterator (platform::linkFolder()))
        EXPECT_NE (entry.path().extension(), ".tmp") << entry.path();
}

// A silent vocal section (band values at their floor, no voice) that only stamps is written every
// 300 ms: it stays alive for the beat plug-in, whose ducker does not duck under floor keys,
// fresh or stale. Band values above the floor or a voice go back to a write every 50 ms, and a
// changed value is written at once.
TEST (LinkClient, SilentVocalHeartbeatIsWrittenLessOften)
{
    LinkClient vocal (LinkRole::vocal);
    LinkClient beat (LinkRole::beat);
    ASSERT_TRUE (vocal.start());
    ASSERT_TRUE (beat.start());

    std::atomic<bool> stamping { true };
    std::thread audio ([&] {
        while (stamping)
        {
            vocal.stampHeartbeat();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // Counted over a number of poll rounds (each one a write when the heartbeat is due) and at
    // least a span of time: a round that finds the heartbeat due but not stamped again polls again
    // 10 ms later, and on a loaded machine the stamping thread or a peer holding the lock is often
    // late enough for rounds to come without writes (8 rounds in well under an interval).
    auto writesOver = [&] (int rounds, int64_t atLeastMs) {
        afterRounds (vocal, 30); // past the 10 ms pace that follows a change
        const auto begin = vocal.getFileActivity();
        const auto startMs = platform::monotonicMs();
        auto end = afterRounds (vocal, rounds);
        while (platform::monotonicMs() - startMs < atLeastMs)
            end = afterRounds (vocal, 1);
        return std::pair (end.recordWrites - begin.recordWrites, platform::monotonicMs() - startMs);
    };

    for (const float floorLevel : { -60.0f, -75.0f })
    {
        SCOPED_TRACE (floorLevel);
        for (int band = 0; band < LinkRecord::numVocalBands; ++band)
            vocal.setVocalBandLevel (band, floorLevel);
        vocal.setVocalLevelDb (floorLevel);
        EXPECT_TRUE (waitFor ([&] { return beat.getVocalBandLevel (4) == floorLevel; }, 10000));

        const auto [writes, elapsedMs] = writesOver (8, 3 * LinkClient::quietHeartbeatWriteIntervalMs);
        EXPECT_GE (writes, 1) << "in " << elapsedMs << " ms";
        EXPECT_LE (writes, elapsedMs / (LinkClient::quietHeartbeatWriteIntervalMs / 2) + 2);

        // It follows stamps made after this point, with the alive flag set.
        const auto stampedNow = vocal.getVocalHeartbeatMs();
        EXPECT_TRUE (waitFor ([&] { return beat.getVocalHeartbeatMs() > stampedNow; }, 10000));
        EXPECT_TRUE (beat.getVocalAlive());
    }

    struct Loud
    {
        int band;
        float levelDb;
        bool voice;
    };
    for (const auto loud : { Loud { 2, -59.9f, false }, Loud { 0, -75.0f, true }, Loud { 4, notANumber, false } })
    {
        SCOPED_TRACE (loud.band);
        for (int band = 0; band < LinkRecord::numVocalBands; ++band)
            vocal.setVocalBandLevel (band, -75.0f);
        vocal.setVocalBandLevel (loud.band, loud.levelDb);
        vocal.setVocalActive (loud.voice);
        // Written at once, whatever the interval before.
        EXPECT_TRUE (waitFor ([&] { return beat.getVocalActive() == loud.voice; }, 10000));
        if (std::isfinite (loud.levelDb))
        {
            EXPECT_TRUE (waitFor ([&] { return beat.getVocalBandLevel (loud.band) == loud.levelDb; }, 10000));
        }

        // Heartbeats every 50 ms: 24 of them take about 1.2 s, in which the silent pace would have
        // written about 4.
        const auto [writes, elapsedMs] = writesOver (24, 24 * LinkClient::heartbeatWriteIntervalMs);
        EXPECT_LE (writes, elapsedMs / (LinkClient::heartbeatWriteIntervalMs / 2) + 2);
        EXPECT_GT (writes, elapsedMs / LinkClient::quietHeartbeatWriteIntervalMs + 2) << "in " << elapsedMs << " ms";
    }

    stamping = false;
    audio.join();
}

// The poll thread keeps the link folder open between writes; a folder removed meanwhile (with the
// guard in it) is noticed and made again by the next write, instead of writing into the removed one.
TEST (LinkClient, ARemovedLinkFolderIsMadeAgainByTheNextWrite)
{
    LinkClient vocal (LinkRole::vocal);
    ASSERT_TRUE (vocal.start());
    vocal.setVocalLevelDb (-20.0f);
    vocal.stampHeartbeat();
    ASSERT_TRUE (waitFor ([&] { const auto r = readRecordFile(); return r && r->vocalLevelDb == -20.0f; }, 10000));
    // The round that wrote it ends (its lock file removed) before the next one begins.
    afterRounds (vocal, 2);

    std::error_code error;
    fs::remove_all (platform::linkFolder(), error);
    ASSERT_FALSE (error);
    ASSERT_FALSE (fs::exists (recordPath()));

    vocal.setVocalLevelDb (-21.0f);
    vocal.stampHeartbeat();
    EXPECT_TRUE (waitFor ([&] { const auto r = readRecordFile(); return r && r->vocalLevelDb == -21.0f && r->vocalAlive; }, 10000));
    vocal.stop();
    const auto last = readRecordFile();
    ASSERT_TRUE (last);
    EXPECT_FALSE (last->vocalAlive);
}

// A peer moves the beat plug-in's phase on from the record's heartbeat at the record's rate, for
// at most half a second and never past the end of the bar; bar count and downbeat stay as read.
TEST (LinkClient, APeerMovesTheBeatPhaseOnFromItsHeartbeat)
{
    struct Row
    {
        const char* what;
        float phase, phaseCorrected, rateBpm;
        int64_t ageMs;
        float expectedPhase, expectedCorrected;
    };
    const float barEnd = std::nextafter (4.0f, 0.0f);
    const Row table[] {
        { "just written", 1.0f, 3.0f, 120.0f, 0, 1.0f, 3.0f },
        { "250 ms at 120 BPM", 1.0f, 3.0f, 120.0f, 250, 1.5f, 3.5f },
        { "the corrected phase waits at the bar end", 1.0f, 3.5f, 120.0f, 400, 1.8f, barEnd },
        { "a second old: half a second of run", 0.5f, 0.0f, 90.0f, 1000, 1.25f, 0.75f },
        { "a standing clock (or an older writer)", 2.0f, 2.5f, 0.0f, 300, 2.0f, 2.5f },
        { "a negative rate is taken as standing", 2.0f, 2.5f, -60.0f, 300, 2.0f, 2.5f },
        { "an absurd rate is held to 1000 BPM", 0.0f, 0.0f, 1.0e9f, 60, 1.0f, 1.0f },
    };

    for (const auto& row : table)
    {
        testNowMs = platform::wallClockMs();
        LinkRecord record;
        record.beatAlive = true;
        record.beatHeartbeatMs = testNowMs;
        record.beatPhase = row.phase;
        record.beatPhaseCorrected = row.phaseCorrected;
        record.beatPhaseRateBpm = row.rateBpm;
        record.beatBarCount = 17;
        record.beatDownbeat = true;
        writeRecordFile (record);

        LinkClient vocal (LinkRole::vocal);
        vocal.setHeartbeatClock (testClock);
        ASSERT_TRUE (vocal.start());
        testNowMs += row.ageMs;
        const auto clock = vocal.getBeatClock();
        EXPECT_NEAR (clock.phase, row.expectedPhase, 1.0e-5f) << row.what;
        EXPECT_NEAR (clock.phaseCorrected, row.expectedCorrected, 1.0e-5f) << row.what;
        EXPECT_EQ (clock.barCount, 17) << row.what;
        EXPECT_TRUE (clock.downbeat) << row.what;
        EXPECT_EQ (vocal.getBeatPhase(), row.phase) << "the cache keeps the phase as written";
        vocal.stop();
        fs::remove (recordPath());
    }
}

// A beat section whose phases change without a new heartbeat: a step within the tolerance of where
// peers put them is not worth a write, a step beyond it is written, and so is a new rate.
TEST (LinkClient, ABeatPhaseStepIsWrittenOnlyBeyondTheTolerance)
{
    PeersOnTheTestClock peers;
    auto& beat = peers.beat;
    auto& vocal = peers.vocal;
    ASSERT_TRUE (vocal.start());
    beat.setBeatPhase (1.0f);
    beat.setBeatPhaseCorrected (1.0f);
    beat.setBeatPhaseRateBpm (120.0f); // the 10 ms tolerance is 0.02 beats
    ASSERT_TRUE (beat.start());
    beat.stampHeartbeat();
    ASSERT_TRUE (waitFor ([&] { return vocal.getBeatHeartbeatMs() == testNowMs.load() && vocal.getBeatPhaseRateBpm() == 120.0f; }, 10000));
    afterRounds (beat, 3);

    const auto before = beat.getFileActivity().recordWrites;
    beat.setBeatPhase (1.015f);
    beat.setBeatPhaseCorrected (0.99f);
    beat.markDirty();
    afterRounds (beat, 3);
    EXPECT_EQ (beat.getFileActivity().recordWrites, before) << "within the tolerance";
    EXPECT_EQ (vocal.getBeatPhase(), 1.0f);

    beat.setBeatPhaseCorrected (1.05f);
    beat.markDirty();
    EXPECT_TRUE (waitFor ([&] { return vocal.getBeatPhaseCorrected() == 1.05f && vocal.getBeatPhase() == 1.015f; }, 10000))
        << "a corrected phase 0.05 beats away";
    afterRounds (beat, 3);
    EXPECT_EQ (beat.getFileActivity().recordWrites, before + 1);

    beat.setBeatPhaseRateBpm (0.0f);
    beat.markDirty();
    EXPECT_TRUE (waitFor ([&] { return vocal.getBeatPhaseRateBpm() == 0.0f; }, 10000)) << "the clock stopped";
    beat.stop();
}

// The beat plug-in's clock as it runs on a block thread: stamped on every block with the phase it
// really has, written with its heartbeat (every 300 ms) and when a phase wraps at the bar, not on
// every block; and a peer that moves the phase on from the record finds it where it really is.
TEST (LinkClient, ARunningBeatClockIsWrittenWithItsHeartbeatAndFoundWherePeersPutIt)
{
    PeersOnTheTestClock peers;
    auto& beat = peers.beat;
    auto& vocal = peers.vocal;
    ASSERT_TRUE (vocal.start());
    ASSERT_TRUE (beat.start());

    constexpr double rateBpm = 240.0; // a bar a second: both phases wrap once a second
    constexpr double correctedOffset = 1.5;
    const auto startMs = testNowMs.load();
    auto truePhase = [&] (int64_t nowMs, double offset) {
        return (float) std::fmod ((double) (nowMs - startMs) * rateBpm / 60000.0 + 4.0 - offset, 4.0);
    };
    beat.setBeatPhaseRateBpm ((float) rateBpm);

    // The block thread: the clock the stamps use is the time the phase was taken at, so the
    // record is exact however late the thread runs. Peers read on the same thread, at that time.
    std::atomic<bool> running { true }, counting { false };
    std::atomic<int> wraps { 0 }, checked { 0 }, misplaced { 0 };
    std::thread blocks ([&] {
        float lastPhase = 0.0f, lastCorrected = 0.0f;
        while (running)
        {
            testNowMs = platform::wallClockMs();
            const auto phase = truePhase (testNowMs, 0.0), corrected = truePhase (testNowMs, correctedOffset);
            if (counting)
                wraps += (phase < lastPhase ? 1 : 0) + (corrected < lastCorrected ? 1 : 0);
            lastPhase = phase;
            lastCorrected = corrected;
            beat.setBeatPhase (phase);
            beat.setBeatPhaseCorrected (corrected);
            beat.stampHeartbeat();

            // Where the peer puts both phases, for a record stamped in the last 400 ms and a true
            // phase away from the bar end (where the peer waits for the next bar's record).
            const auto seen = vocal.getBeatClock();
            const auto recordAgeMs = testNowMs - vocal.getBeatHeartbeatMs();
            if (counting && recordAgeMs < 400 && phase > 1.0f && phase < 3.5f && corrected > 1.0f && corrected < 3.5f)
            {
                ++checked;
                const auto slack = (float) (beatphase::toleranceMs * rateBpm / 60000.0) + 1.0e-3f;
                if (std::abs (seen.phase - phase) > slack || std::abs (seen.phaseCorrected - corrected) > slack)
                    ++misplaced;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    afterRounds (beat, 30);
    counting = true;
    const auto begin = beat.getFileActivity();
    const auto windowStartMs = platform::monotonicMs();
    const auto end = afterRounds (beat, 150);
    const auto elapsedMs = platform::monotonicMs() - windowStartMs;
    counting = false;
    running = false;
    blocks.join();

    // About one write per heartbeat interval (never two within half of it) and one per wrap; a
    // slow machine only makes them fewer. Every block's phase in the record, as before, was about
    // 100 writes a second.
    const auto writes = end.recordWrites - begin.recordWrites;
    EXPECT_LE (writes, elapsedMs / (LinkClient::beatHeartbeatWriteIntervalMs / 2) + wraps.load() + 3)
        << wraps.load() << " wraps in " << elapsedMs << " ms";
    EXPECT_GE (writes, 1);
    EXPECT_GT (checked.load(), 0);
    EXPECT_EQ (misplaced.load(), 0) << "of " << checked.load();
    EXPECT_TRUE (vocal.getBeatAlive());
    EXPECT_GT (vocal.getBeatHeartbeatMs(), startMs) << "the peer kept following the heartbeat";
    beat.stop();
}

// A peer's new version wakes the reader through the folder watch and is read once. It used to be
// read again at the next round, because its file time was not yet clearly older than the read;
// without a notice in between no writer can have replaced it.
TEST (LinkClient, APeersNewVersionIsReadOnce)
{
    LinkClient beat (LinkRole::beat);
    ASSERT_TRUE (beat.start());
    afterRounds (beat, 2);

    constexpr int versions = 8;
    const auto begin = beat.getFileActivity();
    const auto startMs = platform::monotonicMs();
    LinkRecord peer;
    peer.vocalAlive = true;
    for (int i = 1; i <= versions; ++i)
    {
        peer.vocalLevelDb = -30.0f + (float) i;
        writeRecordFile (peer);
        ASSERT_TRUE (waitFor ([&] { return beat.getVocalLevelDb() == peer.vocalLevelDb; }, 10000)) << i;
        afterRounds (beat, 1);
    }
    const auto end = beat.getFileActivity();
    const auto seconds = (platform::monotonicMs() - startMs + 999) / 1000;

    // Once each, and the full read the client makes every second in case of a missed notice.
    EXPECT_GE (end.recordReads - begin.recordReads, versions);
    EXPECT_LE (end.recordReads - begin.recordReads, versions + seconds + 1);
    beat.stop();
}

// Writes that keep failing (a folder where the lock, the guard or the record belong, a read-only
// link folder) while the owner stamps every 2 ms, with or without a changed field: the poll
// thread waits for each retry, the pause doubling up to a second, instead of waking every
// millisecond (about 800 rounds a second while only the heartbeat was stamped, 100 while a field
// changed). Once the way is clear the record is written again, and from then on a change is
// written at the next round.
TEST (LinkClient, WhileWritesFailThePollBacksOffAndRecoversAtOnce)
{
    const auto folder = platform::linkFolder();
    const auto lock = fs::path (recordPath().string() + ".lock");
    const auto guard = fs::path (lock.string() + LinkFileLock::guardSuffix);
    struct Row
    {
        const char* what;
        std::function<void()> block, clear;
    };
    // The client may have the file there at that moment (a write in progress; on a loaded machine
    // one lasts long enough to be met often): the folder is put in its place once it is gone.
    const auto folderAt = [] (const fs::path& path, bool replacing)
    {
        std::error_code ignored;
        for (int attempt = 0; attempt < 30000 && ! fs::is_directory (path, ignored); ++attempt)
        {
            if (replacing)
                fs::remove (path, ignored);
            if (! fs::create_directory (path, ignored) && ! fs::is_directory (path, ignored))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_TRUE (fs::is_directory (path, ignored)) << path;
    };
    const Row table[] = {
        { "folder as lock", [&] { folderAt (lock, false); }, [&] { fs::remove_all (lock); } },
        { "folder as guard", [&] { folderAt (guard, true); }, [&] { fs::remove_all (guard); } },
        { "folder as record", [&] { folderAt (recordPath(), true); }, [&] { fs::remove_all (recordPath()); } },
        { "read-only folder", [&] { fs::permissions (folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace); },
          [&] { fs::permissions (folder, fs::perms::owner_all, fs::perm_options::replace); } },
    };

    const test::WithoutPermissionOverride asAnyUser;
    for (const auto& row : table)
    {
        for (const bool changing : { false, true })
        {
            SCOPED_TRACE (std::string (row.what) + (changing ? ", a field changing" : ", stamps only"));
            LinkClient vocal (LinkRole::vocal);
            vocal.setVocalActive (true);
            ASSERT_TRUE (vocal.start());

            std::atomic<bool> stamping { true };
            std::thread audio ([&] {
                for (int i = 0; stamping; ++i)
                {
                    if (changing)
                        vocal.setVocalLevelDb (-30.0f + 0.01f * (float) (i % 1000));
                    vocal.stampHeartbeat();
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

            row.block();
            ASSERT_TRUE (waitFor ([&] { return vocal.getFileActivity().failedWrites > 0; }, 60000));

            // Counted over a window: a slow machine can only make the counts smaller.
            const auto begin = vocal.getFileActivity();
            const auto startMs = platform::monotonicMs();
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));
            const auto end = vocal.getFileActivity();
            const auto seconds = (platform::monotonicMs() - startMs + 999) / 1000;

            // Pauses of 10, 20, 40 ... 640 ms, then one a second; a round at least every 250 ms, and
            // one for each change notice of the attempt's own files.
            const int64_t attempts = 7 + seconds + 1;
            EXPECT_LE (end.failedWrites - begin.failedWrites, attempts);
            EXPECT_LE (end.pollRounds - begin.pollRounds, 3 * attempts + 5 * seconds + 2);

            row.clear();
            const auto clearedAt = vocal.getVocalHeartbeatMs();
            EXPECT_TRUE (waitFor ([&] { const auto r = readRecordFile(); return r && r->vocalAlive && r->vocalHeartbeatMs > clearedAt; }, 10000));
            stamping = false;
            audio.join();

            vocal.setVocalLevelDb (-3.0f);
            vocal.stampHeartbeat();
            afterRounds (vocal, 2);
            const auto record = readRecordFile();
            ASSERT_TRUE (record.has_value());
            EXPECT_EQ (record->vocalLevelDb, -3.0f);
            vocal.stop();
        }
    }
}
