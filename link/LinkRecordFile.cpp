// Reads and writes of the link record file through the held folder, with the system calls and
// files each one takes counted.
#include "link/LinkRecordFile.h"

#include "link/LinkFileLock.h"
#include "link/LinkFolderWatch.h"
#include "platform/PlatformFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace veltrane
{
namespace
{
    // Puts the new version `temp` in the record's place. Exchanged with the record, then the old
    // version removed, rather than renamed over it: a rename over an existing file makes ext4
    // (auto_da_alloc) start writing the new file to the disk at once, which a record replaced
    // several times a second never needs, and which cost more than the rest of the write. Where
    // the exchange is not supported (or there is no record yet) it is a plain rename, which
    // refuses a folder in the record's place by itself.
    bool swapIntoPlace (int dir, const char* temp, const char* record, LinkIoTally& tally)
    {
        ++tally.systemCalls;
        if (renameat2 (dir, temp, dir, record, RENAME_EXCHANGE) == 0)
        {
            ++tally.systemCalls;
            if (unlinkat (dir, temp, 0) == 0 || errno != EISDIR)
                return true;

            // What stood in the record's place was a folder, someone else's files: it goes back
            // where it was, and our new version (now at `temp`) is removed by the caller.
            ++tally.systemCalls;
            renameat2 (dir, temp, dir, record, RENAME_EXCHANGE);
            return false;
        }
        ++tally.systemCalls;
        return renameat (dir, temp, dir, record) == 0;
    }

    // Reads at most one byte more than a record, so that a longer file shows as one.
    ssize_t readRecordBytes (int fd, uint8_t (&bytes)[LinkRecord::byteSize + 1], LinkIoTally& tally)
    {
        ssize_t got = -1;
        do
        {
            ++tally.systemCalls;
            got = pread (fd, bytes, sizeof (bytes), 0);
        }
        while (got < 0 && errno == EINTR);
        return got;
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
LinkRecordFile::LinkRecordFile (LinkRole r, const std::filesystem::path& record, LinkFileCounts& c)
    : role (r), recordName (record.filename().string()), folder (record.parent_path(), recordName + ".lock"), counts (c)
{
}

void LinkRecordFile::count (const LinkIoTally& tally) noexcept
{
    counts.systemCalls += tally.systemCalls;
    counts.fileOpens += tally.fileOpens;
    counts.statCalls += tally.statCalls;
}

bool LinkRecordFile::openFolder()
{
    LinkIoTally tally;
    const bool opened = folder.open (true, tally);
    count (tally);
    return opened;
}

bool LinkRecordFile::hasFolderAt (const std::string& name)
{
    LinkIoTally tally;
    struct stat info {};
    ++tally.statCalls;
    ++tally.systemCalls;
    const bool found = folder.isOpen() && fstatat (folder.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                       && S_ISDIR (info.st_mode);
    count (tally);
    return found;
}

LinkRecordVersion LinkRecordFile::look()
{
    LinkIoTally tally;
    if (! folder.isOpen())
        folder.open (false, tally);

    struct stat info {};
    ++tally.statCalls;
    ++tally.systemCalls;
    bool found = folder.isOpen() && fstatat (folder.descriptor(), recordName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (! found && folder.isOpen() && errno == ENOENT && folder.wasRemoved (tally) && folder.open (false, tally))
    {
        // The folder was removed (and perhaps made again by another client): the record is
        // looked for where the folder's path leads now.
        ++tally.statCalls;
        ++tally.systemCalls;
        found = fstatat (folder.descriptor(), recordName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    }
    count (tally);
    return found && S_ISREG (info.st_mode) ? LinkRecordVersion::of (info) : LinkRecordVersion {};
}

// Without the lock: every writer replaces the file whole (new file, then rename), so a read sees
// one complete version.
LinkRecordFile::Read LinkRecordFile::read()
{
    Read result;
    LinkIoTally tally;
    if (folder.isOpen() || folder.open (false, tally))
    {
        ++tally.fileOpens;
        ++tally.systemCalls;
        const int fd = openat (folder.descriptor(), recordName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
        {
            tally.systemCalls += 2; // fstat, close
            struct stat info {};
            if (fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
            {
                result.version = LinkRecordVersion::of (info);
                uint8_t bytes[LinkRecord::byteSize + 1];
                const auto got = info.st_size == static_cast<off_t> (LinkRecord::byteSize) ? readRecordBytes (fd, bytes, tally) : -1;
                ++counts.recordReads;
                if (got > 0)
                    result.record = LinkRecord::fromBytes (bytes, static_cast<size_t> (got));
            }
            close (fd);
        }
    }
    count (tally);
    return result;
}

// The file is replaced as a whole (new file, then rename), so a reader that ignores the lock
// still never sees half a record.
LinkRecordFile::WriteOutcome LinkRecordFile::write (const LinkRecord& values, Written* written, LinkFolderWatch* watch)
{
    LinkFileLock lock (folder);
    const auto locked = lock.tryAcquire (platform::wallClockMs());
    if (locked != LinkFileLock::Outcome::acquired)
    {
        count (lock.getTally());
        if (locked == LinkFileLock::Outcome::busy)
            return WriteOutcome::busy;
        ++counts.failedWrites;
        return WriteOutcome::failed;
    }

    // Under the lock: the other sections as they are now. A record that is not 148 bytes (or no
    // regular file) gives zeros.
    LinkIoTally tally;
    const int dir = folder.descriptor();
    LinkRecord::Bytes bytes {};
    ++tally.systemCalls;
    ++tally.fileOpens;
    if (const int fd = openat (dir, recordName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); fd >= 0)
    {
        uint8_t content[LinkRecord::byteSize + 1];
        if (readRecordBytes (fd, content, tally) == static_cast<ssize_t> (LinkRecord::byteSize))
            std::copy (content, content + LinkRecord::byteSize, bytes.begin());
        ++tally.systemCalls;
        close (fd);
    }
    values.overlayOwnSection (role, bytes);

    ++counts.recordWrites;
    const bool replaced = replaceRecord (bytes, tally);
    if (replaced && written != nullptr)
    {
        written->bytes = bytes;
        struct stat info {};
        ++tally.systemCalls;
        ++tally.statCalls;
        written->version = fstatat (dir, recordName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? LinkRecordVersion::of (info)
                                                                                            : LinkRecordVersion {};
        if (watch != nullptr && watch->isValid())
            tally.systemCalls += watch->drain();
    }

    lock.release();
    count (tally);
    count (lock.getTally());
    if (! replaced)
        ++counts.failedWrites;
    return replaced ? WriteOutcome::written : WriteOutcome::failed;
}

// A new file beside the record, then into its place. Not synced to the disk: the record holds
// heartbeats that are stale half a second later, and a reader ignores and the next writer replaces
// a record that a power cut left short; waiting for the disk up to 25 times a second is what made
// the writes cost.
bool LinkRecordFile::replaceRecord (const LinkRecord::Bytes& bytes, LinkIoTally& tally)
{
    const int dir = folder.descriptor();
    const auto temp = folder.temporaryName (recordName);
    ++tally.systemCalls;
    ++tally.fileOpens;
    const int fd = openat (dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    ssize_t written = -1;
    do
    {
        ++tally.systemCalls;
        written = ::write (fd, bytes.data(), bytes.size());
    }
    while (written < 0 && errno == EINTR);
    ++tally.systemCalls;
    if (close (fd) == 0 && written == static_cast<ssize_t> (bytes.size()) && swapIntoPlace (dir, temp.c_str(), recordName.c_str(), tally))
        return true;

    ++tally.systemCalls;
    unlinkat (dir, temp.c_str(), 0);
    return false;
}

bool LinkRecordFile::writeDefaultsIfMissing()
{
    LinkFileLock lock (folder);
    if (! lock.acquire())
    {
        count (lock.getTally());
        return false;
    }

    LinkIoTally tally;
    struct stat info {};
    ++tally.systemCalls;
    ++tally.statCalls;
    const bool done = fstatat (folder.descriptor(), recordName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                      || replaceRecord (LinkRecord().toBytes(), tally);
    lock.release();
    count (tally);
    count (lock.getTally());
    return done;
}

} // namespace veltrane
