// Opening the link folder and its guard so that nothing put in their place by someone else is
// followed or waited on.
#include "link/LinkFolder.h"

#include "link/LinkFileLock.h"
#include "platform/PlatformFolders.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane
{
LinkFolder::LinkFolder (std::filesystem::path folder, std::string lockName)
    : folderPath (std::move (folder)), lock (std::move (lockName)), guardName (lock + LinkFileLock::guardSuffix),
      processId (std::to_string (getpid()))
{
}

LinkFolder::~LinkFolder()
{
    close();
}

bool LinkFolder::open (bool create, LinkIoTally& tally)
{
    close();
    if (create)
    {
        ++tally.systemCalls;
        if (! platform::ensurePrivateFolder (folderPath))
            return false;
    }

    // The check above looked at the path; the descriptor is what is used from now on, so it is
    // checked again: a folder (a link swapped in since is refused by O_NOFOLLOW), and ours.
    tally.systemCalls += 2;
    const int fd = ::open (folderPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0)
        return false;
    if (fstat (fd, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != getuid())
    {
        ::close (fd);
        return false;
    }
    folderFd = fd;
    return true;
}

void LinkFolder::close() noexcept
{
    closeGuard();
    if (folderFd >= 0)
        ::close (folderFd);
    folderFd = -1;
}

bool LinkFolder::wasRemoved (LinkIoTally& tally) const noexcept
{
    struct stat info {};
    ++tally.systemCalls;
    return folderFd >= 0 && fstat (folderFd, &info) == 0 && info.st_nlink == 0;
}

bool LinkFolder::openGuard (LinkIoTally& tally)
{
    closeGuard();
    if (folderFd < 0)
        return false;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // Never waits on a FIFO or device in the guard's place (O_NONBLOCK); only a regular file
        // is kept.
        tally.systemCalls += 2;
        ++tally.fileOpens;
        const int fd = openat (folderFd, guardName.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat info {};
        if (fd >= 0)
        {
            if (fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
            {
                guardFd = fd;
                return true;
            }
            ++tally.systemCalls;
            ::close (fd);
        }

        // Something that is no guard stands in its place: removed so that the link does not stay
        // shut for good, unless it is a folder (someone's files) or a regular file that we may
        // not open (nothing of ours to clear).
        tally.systemCalls += 2;
        if (attempt > 0 || fstatat (folderFd, guardName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR (info.st_mode)
            || S_ISREG (info.st_mode) || unlinkat (folderFd, guardName.c_str(), 0) != 0)
            return false;
    }
    return false;
}

void LinkFolder::closeGuard() noexcept
{
    if (guardFd >= 0)
        ::close (guardFd);
    guardFd = -1;
}

void LinkFolder::rememberLeftLock (const struct stat& lockFile) noexcept
{
    leftLock = { true, lockFile.st_dev, lockFile.st_ino, int64_t (lockFile.st_mtim.tv_sec) * 1000000000 + lockFile.st_mtim.tv_nsec };
}

bool LinkFolder::isLeftLock (const struct stat& lockFile) const noexcept
{
    return leftLock.known && S_ISREG (lockFile.st_mode) && lockFile.st_dev == leftLock.device && lockFile.st_ino == leftLock.inode
           && int64_t (lockFile.st_mtim.tv_sec) * 1000000000 + lockFile.st_mtim.tv_nsec == leftLock.modifiedNs;
}

std::string LinkFolder::temporaryName (const std::string& stem) const
{
    static std::atomic<unsigned> counter { 0 };
    return "." + stem + "." + processId + "." + std::to_string (counter++) + ".tmp";
}

} // namespace veltrane
