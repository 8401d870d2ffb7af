// Reads and writes of the link record file, with the system calls and files each one takes counted.
#include "link/LinkRecordFile.h"

#include "link/LinkFileLock.h"
#include "link/LinkFolderWatch.h"
#include "platform/PlatformFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace veltrane
{
namespace
{
    bool fileExists (const std::filesystem::path& path)
    {
        struct stat info {};
        return lstat (path.c_str(), &info) == 0;
    }

    std::filesystem::path lockFileFor (const std::filesystem::path& record)
    {
        return record.string() + ".lock";
    }

    // Puts the new version `temp` in the record's place. Exchanged with the record, then the old
    // version removed, rather than renamed over it: a rename over an existing file makes ext4
    // (auto_da_alloc) start writing the new file to the disk at once, which a record replaced
    // several times a second never needs, and which cost more than the rest of the write. Where
    // the exchange is not supported (or there is no record yet) it is a plain rename.
    bool swapIntoPlace (int dir, const char* temp, const char* record, int64_t& calls)
    {
        ++calls;
        if (renameat2 (dir, temp, dir, record, RENAME_EXCHANGE) == 0)
        {
            ++calls;
            unlinkat (dir, temp, 0);
            return true;
        }
        ++calls;
        return renameat (dir, temp, dir, record) == 0;
    }

    // Replaces the record whole: a new file beside it, then a rename. Not synced to the disk: the
    // record holds heartbeats that are stale half a second later, and a reader ignores and the
    // next writer replaces a record that a power cut left short; waiting for the disk up to 25
    // times a second is what made the writes cost.
    bool replaceRecordFile (const std::filesystem::path& path, const LinkRecord::Bytes& bytes)
    {
        static std::atomic<unsigned> counter { 0 };
        const auto temp = path.parent_path() / ("." + path.filename().string() + "." + std::to_string (getpid()) + "."
                                                + std::to_string (counter++) + ".tmp");
        const int fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;

        ssize_t written = -1;
        do
            written = write (fd, bytes.data(), bytes.size());
        while (written < 0 && errno == EINTR);
        const bool ok = (close (fd) == 0) && written == static_cast<ssize_t> (bytes.size());
        if (ok && rename (temp.c_str(), path.c_str()) == 0)
            return true;

        unlink (temp.c_str());
        return false;
    }
}

LinkRecordVersion LinkRecordVersion::of (const struct stat& info) noexcept
{
    LinkRecordVersion v;
    v.valid = true;
    v.device = info.st_dev;
    v.inode = info.st_ino;
    v.size = info.st_size;
    v.modifiedNs = int64_t (info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    v.changedNs = int64_t (info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return v;
}

bool LinkRecordVersion::operator== (const LinkRecordVersion& o) const noexcept
{
    return valid && o.valid && device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs
           && changedNs == o.changedNs;
}

//==============================================================================
bool LinkHeldFolder::open (const std::filesystem::path& record, int64_t& calls)
{
    close();
    ++calls;
    folderFd = ::open (record.parent_path().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return false;

    recordName = record.filename().string();
    lockName = recordName + ".lock";
    guardName = lockName + LinkFileLock::guardSuffix;
    tempPrefix = "." + recordName + "." + std::to_string (getpid()) + ".";

    // Never waits on a FIFO or device in the guard's place; only a regular file will do.
    calls += 2;
    const int fd = openat (folderFd, guardName.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd < 0 || fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        if (fd >= 0)
            ::close (fd);
        close();
        return false;
    }
    guardFd = fd;
    return true;
}

void LinkHeldFolder::close() noexcept
{
    if (guardFd >= 0)
        ::close (guardFd);
    if (folderFd >= 0)
        ::close (folderFd);
    guardFd = folderFd = -1;
}

//==============================================================================
LinkRecordFile::LinkRecordFile (LinkRole r, std::filesystem::path record, LinkFileCounts& c)
    : role (r), recordPath (std::move (record)), counts (c)
{
}

LinkRecordVersion LinkRecordFile::look()
{
    ++counts.statCalls;
    ++counts.systemCalls;
    struct stat info {};
    if (lstat (recordPath.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};
    return LinkRecordVersion::of (info);
}

// Without the lock: every writer replaces the file whole (new file, then rename), so a read sees
// one complete version.
LinkRecordFile::Read LinkRecordFile::read()
{
    Read result;
    ++counts.fileOpens;
    ++counts.systemCalls;
    const int fd = ::open (recordPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return result;
    counts.systemCalls += 2; // fstat, close

    struct stat info {};
    if (fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        result.version = LinkRecordVersion::of (info);
        uint8_t bytes[LinkRecord::byteSize + 1];
        ssize_t got = -1;
        if (info.st_size == static_cast<off_t> (LinkRecord::byteSize))
            do
            {
                ++counts.systemCalls;
                got = pread (fd, bytes, sizeof (bytes), 0);
            }
            while (got < 0 && errno == EINTR);

        ++counts.recordReads;
        if (got > 0)
            result.record = LinkRecord::fromBytes (bytes, static_cast<size_t> (got));
    }
    close (fd);
    return result;
}

// The file is replaced as a whole (new file, then rename), so a reader that ignores the lock
// still never sees half a record.
LinkRecordFile::WriteOutcome LinkRecordFile::write (const LinkRecord& values, Written* written, LinkFolderWatch* watch)
{
    if (recordPath.empty())
        return WriteOutcome::failed;

    LinkFileLock lock (lockFileFor (recordPath));
    const auto locked = lock.tryAcquire (platform::wallClockMs());
    if (locked != LinkFileLock::Outcome::acquired)
    {
        counts.fileOpens += lock.getFileOpens();
        return locked == LinkFileLock::Outcome::busy ? WriteOutcome::busy : WriteOutcome::failed;
    }

    LinkRecord::Bytes bytes {};
    ++counts.fileOpens;
    const auto content = platform::readSmallFile (recordPath, LinkRecord::byteSize);
    if (content && content->size() == LinkRecord::byteSize)
        std::copy (content->begin(), content->end(), bytes.begin());

    values.overlayOwnSection (role, bytes);
    ++counts.fileOpens;
    ++counts.recordWrites;
    const bool replaced = replaceRecordFile (recordPath, bytes);

    if (replaced && written != nullptr)
    {
        written->bytes = bytes;
        struct stat info {};
        ++counts.statCalls;
        written->version = lstat (recordPath.c_str(), &info) == 0 ? LinkRecordVersion::of (info) : LinkRecordVersion {};
        if (watch != nullptr && watch->isValid())
            watch->drain();
    }

    lock.release();
    counts.fileOpens += lock.getFileOpens();
    return replaced ? WriteOutcome::written : WriteOutcome::failed;
}

// The same lock file, guard, read, new file and rename as write(), with the system calls each
// step needs and no more (about 20 instead of about 45: no path lookups, no open and close of the
// guard, no checks on files that were just created exclusively).
LinkRecordFile::WriteOutcome LinkRecordFile::writeThrough (LinkHeldFolder& held, const LinkRecord& values, Written& written,
                                                           LinkFolderWatch& watch)
{
    int64_t calls = 0;
    const auto outcome = writeThroughHeldFolder (held, values, written, watch, calls);
    counts.systemCalls += calls;
    if (outcome)
        return *outcome;
    held.close();
    return write (values, &written, &watch);
}

std::optional<LinkRecordFile::WriteOutcome> LinkRecordFile::writeThroughHeldFolder (LinkHeldFolder& held, const LinkRecord& values,
                                                                                    Written& written, LinkFolderWatch& watch,
                                                                                    int64_t& calls)
{
    if (! held.isValid() && ! held.open (recordPath, calls))
        return std::nullopt;
    const int dir = held.folderFd;

    // Take the lock: under the guard, create the lock file exclusively; an existing one is
    // busy unless its last write is 1001 ms or more away from now, then it is removed.
    ++calls;
    if (flock (held.guardFd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? std::optional (WriteOutcome::busy) : std::nullopt;

    struct stat info {};
    ++calls;
    if (fstat (held.guardFd, &info) != 0 || info.st_nlink == 0)
    {
        // The guard (or the whole folder) was removed: open them again by path.
        ++calls;
        flock (held.guardFd, LOCK_UN);
        return std::nullopt;
    }

    int lockFd = -1;
    for (int attempt = 0; attempt < 2 && lockFd < 0; ++attempt)
    {
        ++calls;
        ++counts.fileOpens;
        lockFd = openat (dir, held.lockName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lockFd >= 0 || errno != EEXIST)
            break;

        ++calls;
        if (fstatat (dir, held.lockName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        const int64_t writtenMs = int64_t (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        const int64_t age = platform::wallClockMs() - writtenMs;
        if (S_ISDIR (info.st_mode) || (age > -LinkFileLock::staleAfterMs && age < LinkFileLock::staleAfterMs))
            break;
        ++calls;
        unlinkat (dir, held.lockName.c_str(), 0);
    }
    const int lockError = errno;
    if (lockFd >= 0)
    {
        uint8_t stamp[8];
        const auto nowMs = static_cast<uint64_t> (platform::wallClockMs());
        for (size_t i = 0; i < sizeof (stamp); ++i)
            stamp[i] = static_cast<uint8_t> (nowMs >> (8 * i));
        ++calls;
        [[maybe_unused]] const auto stamped = ::write (lockFd, stamp, sizeof (stamp)); // content is never read
    }
    ++calls;
    flock (held.guardFd, LOCK_UN);
    if (lockFd < 0)
    {
        if (lockError == EEXIST)
            return S_ISDIR (info.st_mode) ? WriteOutcome::failed : WriteOutcome::busy;
        return std::nullopt;
    }

    // Under the lock: the other sections as they are now. A record that is not 148 bytes
    // (or no regular file) gives zeros, as in write().
    LinkRecord::Bytes bytes {};
    {
        ++calls;
        ++counts.fileOpens;
        const int fd = openat (dir, held.recordName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
        {
            uint8_t content[LinkRecord::byteSize + 1];
            ssize_t got = -1;
            do
            {
                ++calls;
                got = pread (fd, content, sizeof (content), 0);
            }
            while (got < 0 && errno == EINTR);
            if (got == static_cast<ssize_t> (LinkRecord::byteSize))
                std::copy (content, content + LinkRecord::byteSize, bytes.begin());
            ++calls;
            ::close (fd);
        }
    }
    values.overlayOwnSection (role, bytes);

    // The new version beside the record, then the rename.
    ++counts.recordWrites;
    bool replaced = false;
    {
        const auto temp = held.tempPrefix + std::to_string (held.tempCounter++) + ".tmp";
        ++calls;
        ++counts.fileOpens;
        const int fd = openat (dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ssize_t writtenBytes = -1;
            do
            {
                ++calls;
                writtenBytes = ::write (fd, bytes.data(), bytes.size());
            }
            while (writtenBytes < 0 && errno == EINTR);
            ++calls;
            replaced = ::close (fd) == 0 && writtenBytes == static_cast<ssize_t> (bytes.size())
                       && swapIntoPlace (dir, temp.c_str(), held.recordName.c_str(), calls);
            if (! replaced)
            {
                ++calls;
                unlinkat (dir, temp.c_str(), 0);
            }
        }
    }

    if (replaced)
    {
        written.bytes = bytes;
        ++calls;
        ++counts.statCalls;
        written.version = fstatat (dir, held.recordName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? LinkRecordVersion::of (info)
                                                                                                  : LinkRecordVersion {};
        if (watch.isValid())
            calls += watch.drain();
    }

    // Release: under the guard (waiting for it a little), remove the lock file while it is
    // still the one created above.
    bool guarded = false;
    for (int attempt = 0; attempt < 20 && ! guarded; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ++calls;
        guarded = flock (held.guardFd, LOCK_EX | LOCK_NB) == 0;
    }
    struct stat mine {};
    calls += 2;
    if (fstat (lockFd, &mine) == 0 && fstatat (dir, held.lockName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && mine.st_dev == info.st_dev && mine.st_ino == info.st_ino)
    {
        ++calls;
        unlinkat (dir, held.lockName.c_str(), 0);
    }
    if (guarded)
    {
        ++calls;
        flock (held.guardFd, LOCK_UN);
    }
    ++calls;
    ::close (lockFd);
    return replaced ? WriteOutcome::written : WriteOutcome::failed;
}

bool LinkRecordFile::writeDefaultsIfMissing()
{
    LinkFileLock lock (lockFileFor (recordPath));
    if (! lock.acquire())
        return false;

    if (fileExists (recordPath))
        return true;

    const auto bytes = LinkRecord().toBytes();
    return platform::replaceFileAtomically (recordPath, bytes.data(), bytes.size());
}

} // namespace veltrane
