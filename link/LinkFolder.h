// The link folder held open: a descriptor of the folder for the *at() calls, so that every file
// the link touches is found in the folder that was checked when it was opened (no path lookups
// from the root, no symbolic link swapped in for the folder followed), and the lock's guard file,
// kept open between writes so that a write neither opens nor closes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace veltrane
{
/** System calls and opened files, counted by whoever makes them. */
struct LinkIoTally
{
    int64_t systemCalls = 0, fileOpens = 0, statCalls = 0;
};

class LinkFolder
{
public:
    /** The folder `folder`, whose lock file is `lockName` (its guard: the same name with
        LinkFileLock::guardSuffix appended); not opened yet. */
    LinkFolder (std::filesystem::path folder, std::string lockName);
    ~LinkFolder();

    LinkFolder (const LinkFolder&) = delete;
    LinkFolder& operator= (const LinkFolder&) = delete;

    /** Opens the folder by its path: a real folder of this user's, made private (0700) and, with
        `create`, made first when missing; never one that a symbolic link names. */
    bool open (bool create, LinkIoTally& tally);
    bool isOpen() const noexcept { return folderFd >= 0; }
    void close() noexcept;

    /** Whether the held folder has been removed since it was opened (a new one may stand at its
        path now). */
    bool wasRemoved (LinkIoTally& tally) const noexcept;

    /** Opens the guard (created when missing) once the folder is open. Only a regular file will
        do: something else in its place that is no folder (a FIFO, socket, device or link) is
        removed and the guard made anew; a folder there is left and the guard stays shut. */
    bool openGuard (LinkIoTally& tally);
    bool isGuardOpen() const noexcept { return guardFd >= 0; }
    void closeGuard() noexcept;

    int descriptor() const noexcept { return folderFd; }
    int guard() const noexcept { return guardFd; }

    const std::filesystem::path& path() const noexcept { return folderPath; }
    const std::string& lockName() const noexcept { return lock; }

    /** A fresh name for a new file beside the others (hidden, this process's, never used twice). */
    std::string temporaryName (const std::string& stem) const;

    /** The lock file of ours that could not be removed (the folder was made read-only while we
        held it): nobody holds it, so our next attempt must not wait for it as for another
        client's. Known by inode and write time, so that a new lock of another client that got
        the same inode number is never taken for it. */
    void rememberLeftLock (const struct stat& lockFile) noexcept;
    bool isLeftLock (const struct stat& lockFile) const noexcept;
    void forgetLeftLock() noexcept { leftLock = {}; }

private:
    const std::filesystem::path folderPath;
    const std::string lock, guardName;
    // Looked up once: it is a system call, and a folder is written through several times a second.
    const std::string processId;
    int folderFd = -1, guardFd = -1;

    struct LeftLock
    {
        bool known = false;
        dev_t device {};
        ino_t inode {};
        int64_t modifiedNs = 0;
    };
    LeftLock leftLock;
};

} // namespace veltrane
