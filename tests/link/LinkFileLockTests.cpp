// The lock file: ages at the busy/stale boundary set through file times, exclusive ownership and
// releasing only our own lock.
#include "link/LinkFileLock.h"
#include "platform/PlatformFiles.h"
#include "tests/link/WithoutPermissionOverride.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace veltrane;
namespace fs = std::filesystem;

namespace veltrane
{
void PrintTo (LinkFileLock::Outcome outcome, std::ostream* out)
{
    *out << (outcome == LinkFileLock::Outcome::acquired ? "acquired" : outcome == LinkFileLock::Outcome::busy ? "busy" : "failed");
}
}

namespace
{
fs::path lockPathIn (const std::string& name)
{
    return test::makeScratchFolder (name) / "record.dat.lock";
}

// The time a lock file was taken at, as its taker wrote it; -1 when it holds no stamp.
int64_t stampIn (const fs::path& lockFile)
{
    const auto content = platform::readSmallFile (lockFile, 64);
    if (! content || content->size() != 8)
        return -1;
    int64_t stamp = 0;
    for (size_t i = 0; i < 8; ++i)
        stamp |= static_cast<int64_t> (static_cast<uint8_t> ((*content)[i])) << (8 * i);
    return stamp;
}

void writeFile (const fs::path& file, const std::string& content)
{
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out << content;
}
}

TEST (LinkFileLock, AcquireCreatesStampedFileAndReleaseRemovesIt)
{
    const auto path = lockPathIn ("lock-basic");
    LinkFileLock lock (path);
    const int64_t now = 1700000000123;

    ASSERT_TRUE (lock.acquire (now));
    EXPECT_TRUE (lock.isHeld());
    EXPECT_EQ (stampIn (path), now);

    struct stat info {};
    ASSERT_EQ (lstat (path.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    lock.release();
    EXPECT_FALSE (lock.isHeld());
    EXPECT_FALSE (fs::exists (path));
}

TEST (LinkFileLock, AgeDecidesBusyOrStale)
{
    struct Row
    {
        int64_t ageMs;
        bool acquired;
    };

    // Negative ages are lock files written "in the future", i.e. before the clock was set back.
    const Row table[] {
        { 0, false }, { 1, false }, { 500, false }, { 1000, false }, { 1001, true }, { 1002, true },
        { 60000, true }, { -500, false }, { -1000, false }, { -1001, true }, { -3600000, true },
    };

    const auto path = lockPathIn ("lock-ages");
    const int64_t now = platform::wallClockMs();

    for (const auto& row : table)
    {
        writeFile (path, "someone");
        ASSERT_TRUE (platform::setLastWriteTimeMs (path, now - row.ageMs));

        LinkFileLock lock (path);
        EXPECT_EQ (lock.acquire (now), row.acquired) << "age " << row.ageMs;

        // A busy lock is left alone; a stale one was replaced by ours.
        const auto content = platform::readSmallFile (path, 64);
        ASSERT_TRUE (content.has_value()) << "age " << row.ageMs;
        EXPECT_EQ (*content == "someone", ! row.acquired) << "age " << row.ageMs;

        lock.release();
        fs::remove (path);
    }
}

TEST (LinkFileLock, SecondHolderIsRefusedUntilRelease)
{
    const auto path = lockPathIn ("lock-exclusive");
    LinkFileLock first (path);
    LinkFileLock second (path);

    ASSERT_TRUE (first.acquire());
    EXPECT_FALSE (second.acquire());
    EXPECT_FALSE (first.acquire()); // not re-entrant either
    first.release();
    EXPECT_TRUE (second.acquire());
}

TEST (LinkFileLock, ReleaseLeavesALockThatIsNoLongerOurs)
{
    const auto path = lockPathIn ("lock-not-ours");
    LinkFileLock ours (path);
    const int64_t now = platform::wallClockMs();
    ASSERT_TRUE (ours.acquire (now));

    // Ours went stale and another client replaced it by its own.
    ASSERT_TRUE (platform::setLastWriteTimeMs (path, now - 5000));
    LinkFileLock theirs (path);
    ASSERT_TRUE (theirs.acquire (now));

    ours.release();
    EXPECT_TRUE (fs::exists (path)) << "released somebody else's lock";

    theirs.release();
    EXPECT_FALSE (fs::exists (path));
}

// A write cut by the folder turning read-only leaves our lock file behind, as fresh as a busy one.
// Our next attempts know it for ours: they fail at once (so the writer backs off) instead of
// waiting a second for it as for another client's, and take the lock at once when the folder is
// writable again. Another client cannot tell it from a busy lock until it goes stale.
TEST (LinkFileLock, OurLockLeftInAFolderMadeReadOnlyIsNotTakenForABusyOne)
{
    using Outcome = LinkFileLock::Outcome;
    const auto path = lockPathIn ("lock-left");
    const auto dir = path.parent_path();
    LinkFolder ours (dir, path.filename().string()), theirs (dir, path.filename().string());
    LinkIoTally tally;
    ASSERT_TRUE (ours.open (true, tally));
    ASSERT_TRUE (theirs.open (true, tally));

    const test::WithoutPermissionOverride asAnyUser;
    struct Writable
    {
        const fs::path& dir;
        ~Writable() { fs::permissions (dir, fs::perms::owner_all, fs::perm_options::replace); }
    } writableAtTheEnd { dir };
    {
        LinkFileLock cut (ours);
        ASSERT_EQ (cut.tryAcquire (platform::wallClockMs()), Outcome::acquired);
        fs::permissions (dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
    struct stat left {};
    ASSERT_EQ (lstat (path.c_str(), &left), 0) << "the read-only folder let the lock go";

    // Judged at a moment when the lock is fresh, however slowly the test ran until now.
    const int64_t freshMs = int64_t (left.st_mtim.tv_sec) * 1000 + left.st_mtim.tv_nsec / 1000000 + 10;
    EXPECT_EQ (LinkFileLock (ours).tryAcquire (freshMs), Outcome::failed);
    EXPECT_EQ (LinkFileLock (theirs).tryAcquire (freshMs), Outcome::busy);

    fs::permissions (dir, fs::perms::owner_all, fs::perm_options::replace);
    LinkFileLock again (ours);
    EXPECT_EQ (again.tryAcquire (freshMs), Outcome::acquired);
    EXPECT_EQ (stampIn (path), freshMs) << "the left lock was not replaced";
    again.release();
    EXPECT_FALSE (fs::exists (path));

    // Once gone, it is forgotten: a lock another client makes is busy for us again.
    LinkFileLock other (theirs);
    ASSERT_EQ (other.tryAcquire (platform::wallClockMs()), Outcome::acquired);
    struct stat made {};
    ASSERT_EQ (lstat (path.c_str(), &made), 0);
    EXPECT_EQ (LinkFileLock (ours).tryAcquire (int64_t (made.st_mtim.tv_sec) * 1000 + made.st_mtim.tv_nsec / 1000000 + 10), Outcome::busy);
}

TEST (LinkFileLock, DestructorReleases)
{
    const auto path = lockPathIn ("lock-raii");
    {
        LinkFileLock lock (path);
        ASSERT_TRUE (lock.acquire());
        EXPECT_TRUE (fs::exists (path));
    }
    EXPECT_FALSE (fs::exists (path));
}

TEST (LinkFileLock, MissingFolderIsCreatedPrivate)
{
    const auto folder = test::makeScratchFolder ("lock-folder") / "made" / "here";
    LinkFileLock lock (folder / "record.dat.lock");
    ASSERT_TRUE (lock.acquire());

    struct stat info {};
    ASSERT_EQ (lstat (folder.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}
