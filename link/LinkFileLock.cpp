// Taking the link lock. The check of an existing lock file, the removal of a stale one and the
// exclusive creation of our own happen while holding an advisory lock on a guard file next to it,
// so two clients can never both remove a stale lock and then both believe they created the new one.
// The guard's advisory lock is never waited for when taking the lock, so a client that was frozen
// while holding it cannot stall the others.
#include "link/LinkFileLock.h"

#include "platform/PlatformFiles.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltrane
{
LinkFileLock::LinkFileLock (std::filesystem::path lockFile)
    : ownFolder (std::make_unique<LinkFolder> (lockFile.parent_path(), lockFile.filename().string())), folder (*ownFolder)
{
}

LinkFileLock::LinkFileLock (LinkFolder& heldFolder)
    : folder (heldFolder)
{
}

LinkFileLock::~LinkFileLock()
{
    release();
}

bool LinkFileLock::acquire()
{
    return acquire (platform::wallClockMs());
}

bool LinkFileLock::acquire (int64_t nowMs)
{
    return tryAcquire (nowMs) == Outcome::acquired;
}

LinkFileLock::Outcome LinkFileLock::tryAcquire (int64_t nowMs)
{
    if (isHeld())
        return Outcome::busy;

    // A folder named by path is looked up afresh by every attempt: it may have gone meanwhile.
    if (ownFolder != nullptr)
        ownFolder->close();

    auto outcome = Outcome::failed;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if ((! folder.isOpen() && ! folder.open (true, tally)) || (! folder.isGuardOpen() && ! folder.openGuard (tally)))
            break; // a folder (or worse) where the guard belongs, or no folder of ours

        ++tally.systemCalls;
        if (flock (folder.guard(), LOCK_EX | LOCK_NB) != 0)
        {
            outcome = errno == EWOULDBLOCK ? Outcome::busy : Outcome::failed;
            break;
        }

        struct stat info {};
        ++tally.systemCalls;
        const bool guardInPlace = fstat (folder.guard(), &info) == 0 && info.st_nlink > 0;
        if (guardInPlace)
            outcome = takeUnderTheGuard (nowMs);
        ++tally.systemCalls;
        flock (folder.guard(), LOCK_UN);
        if (guardInPlace)
            break;

        // The guard (or the whole folder) was removed: open them again by path.
        folder.close();
    }

    if (outcome != Outcome::acquired && ownFolder != nullptr)
        ownFolder->close();
    return outcome;
}

LinkFileLock::Outcome LinkFileLock::takeUnderTheGuard (int64_t nowMs)
{
    const int dir = folder.descriptor();
    const char* name = folder.lockName().c_str();
    int error = 0;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        tally.systemCalls += 1;
        ++tally.fileOpens;
        lockFd = openat (dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = errno;
        if (lockFd >= 0 || error != EEXIST)
            break;

        struct stat info {};
        ++tally.systemCalls;
        if (fstatat (dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile

        // Only a regular file is a lock; a folder there can never be taken or removed by us.
        if (S_ISDIR (info.st_mode))
            return Outcome::failed;

        // A lock written "in the future" comes from before the clock was set back; treating it as
        // busy would stall every client until the clock catches up. Our own lock that could not
        // be removed is held by nobody, however fresh.
        const int64_t writtenMs = int64_t (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        const int64_t age = nowMs - writtenMs;
        if (age > -staleAfterMs && age < staleAfterMs && ! folder.isLeftLock (info))
            return Outcome::busy;

        ++tally.systemCalls;
        if (unlinkat (dir, name, 0) != 0 && errno != ENOENT)
            return Outcome::failed;
        folder.forgetLeftLock();
    }
    if (lockFd < 0)
        return error == EEXIST ? Outcome::busy : Outcome::failed; // EEXIST: another client was quicker

    uint8_t stamp[8];
    for (size_t i = 0; i < sizeof (stamp); ++i)
        stamp[i] = static_cast<uint8_t> (static_cast<uint64_t> (nowMs) >> (8 * i));
    ++tally.systemCalls;
    [[maybe_unused]] const auto written = write (lockFd, stamp, sizeof (stamp)); // content is never read
    return Outcome::acquired;
}

void LinkFileLock::release()
{
    if (! isHeld())
        return;

    // Waits a little for the guard; without it the identity check below still keeps us from
    // deleting a lock that another client has taken since ours went stale.
    bool guarded = false;
    for (int attempt = 0; attempt < 20 && folder.isGuardOpen() && ! guarded; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ++tally.systemCalls;
        guarded = flock (folder.guard(), LOCK_EX | LOCK_NB) == 0;
    }

    struct stat mine {};
    struct stat named {};
    tally.systemCalls += 2;
    if (fstat (lockFd, &mine) == 0 && fstatat (folder.descriptor(), folder.lockName().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
    {
        // A folder made read-only meanwhile keeps the file: the next attempt must know it as ours.
        ++tally.systemCalls;
        if (unlinkat (folder.descriptor(), folder.lockName().c_str(), 0) != 0 && errno != ENOENT)
            folder.rememberLeftLock (mine);
    }
    if (guarded)
    {
        ++tally.systemCalls;
        flock (folder.guard(), LOCK_UN);
    }

    ++tally.systemCalls;
    close (lockFd);
    lockFd = -1;
    if (ownFolder != nullptr)
        ownFolder->close();
}

} // namespace veltrane
