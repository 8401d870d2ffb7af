// Taking the link lock. The check of an existing lock file, the removal of a stale one and the
// exclusive creation of our own happen while holding an advisory lock on a guard file next to it,
// so two clients can never both remove a stale lock and then both believe they created the new one.
#include "link/LinkFileLock.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltrane
{
namespace
{
    // Holds the guard file's advisory lock for one scope. Never waits unless asked to, so a
    // client that was frozen while holding it cannot stall the others.
    class GuardLock
    {
    public:
        GuardLock (const std::filesystem::path& guardFile, int attempts, int& opens)
        {
            // Only a regular file will do: a FIFO or device in its place must not stall us, and
            // is removed so that the link does not stay shut for good.
            ++opens;
            fd = platform::openRegularFile (guardFile, O_RDWR | O_CREAT);
            if (fd < 0 && errno == ENOENT && platform::ensurePrivateFolder (guardFile.parent_path()))
            {
                ++opens;
                fd = platform::openRegularFile (guardFile, O_RDWR | O_CREAT);
            }
            if (fd < 0 && ! platform::isAbsentOrRegularFile (guardFile) && ! std::filesystem::is_directory (guardFile)
                && unlink (guardFile.c_str()) == 0)
            {
                ++opens;
                fd = platform::openRegularFile (guardFile, O_RDWR | O_CREAT);
            }
            if (fd < 0)
                return;

            for (int i = 0; i < attempts; ++i)
            {
                if (flock (fd, LOCK_EX | LOCK_NB) == 0)
                {
                    locked = true;
                    return;
                }
                if (i + 1 < attempts)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        ~GuardLock()
        {
            if (fd >= 0)
                close (fd); // also drops the advisory lock
        }

        bool isLocked() const noexcept { return locked; }
        bool isOpen() const noexcept { return fd >= 0; }

    private:
        int fd = -1;
        bool locked = false;
    };

    bool sameFile (int fd, const std::filesystem::path& path)
    {
        struct stat held {};
        struct stat named {};
        return fstat (fd, &held) == 0 && lstat (path.c_str(), &named) == 0
               && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }
}

LinkFileLock::LinkFileLock (std::filesystem::path file)
    : lockFile (std::move (file)), guardFile (lockFile.string() + guardSuffix)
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

    GuardLock guard (guardFile, 1, fileOpens);
    if (! guard.isOpen())
        return Outcome::failed; // a folder (or worse) where the guard belongs
    if (! guard.isLocked())
        return Outcome::busy;

    struct stat info {};
    if (lstat (lockFile.c_str(), &info) == 0)
    {
        // Only a regular file is a lock; a folder there can never be taken or removed by us.
        if (S_ISDIR (info.st_mode))
            return Outcome::failed;

        const auto written = platform::lastWriteTimeMs (lockFile);
        const int64_t age = written ? nowMs - *written : nowMs;

        // A lock written "in the future" comes from before the clock was set back; treating it as
        // busy would stall every client until the clock catches up.
        if (age > -staleAfterMs && age < staleAfterMs)
            return Outcome::busy;

        if (unlink (lockFile.c_str()) != 0 && errno != ENOENT)
            return Outcome::failed;
    }

    ++fileOpens;
    int fd = platform::openRegularFile (lockFile, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0 && errno == ENOENT && platform::ensurePrivateFolder (lockFile.parent_path()))
    {
        ++fileOpens;
        fd = platform::openRegularFile (lockFile, O_WRONLY | O_CREAT | O_EXCL);
    }
    if (fd < 0)
        return errno == EEXIST ? Outcome::busy : Outcome::failed; // EEXIST: another client was quicker

    uint8_t stamp[8];
    for (size_t i = 0; i < sizeof (stamp); ++i)
        stamp[i] = static_cast<uint8_t> (static_cast<uint64_t> (nowMs) >> (8 * i));
    [[maybe_unused]] const auto written = write (fd, stamp, sizeof (stamp)); // content is never read

    lockFd = fd;
    return Outcome::acquired;
}

void LinkFileLock::release()
{
    if (! isHeld())
        return;

    {
        // Waits a little for the guard; without it the identity check below still keeps us from
        // deleting a lock that another client has taken since ours went stale.
        GuardLock guard (guardFile, 20, fileOpens);
        if (sameFile (lockFd, lockFile))
            unlink (lockFile.c_str());
    }

    close (lockFd);
    lockFd = -1;
}

} // namespace veltrane
