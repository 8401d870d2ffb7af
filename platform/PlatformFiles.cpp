#include "PlatformFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <limits>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltrane::platform
{
int64_t wallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

int64_t monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

std::optional<int64_t> lastWriteTimeMs (const fs::path& file)
{
    struct stat info {};
    if (lstat (file.c_str(), &info) != 0)
        return std::nullopt;

    return static_cast<int64_t> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

bool setLastWriteTimeMs (const fs::path& file, int64_t ms)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t> (ms / 1000);
    times[1].tv_nsec = static_cast<long> ((ms % 1000) * 1000000);
    if (times[1].tv_nsec < 0)
    {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000L;
    }
    return utimensat (AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace
{
    // The test seam of simulateFullDiskForTests: one folder (with everything below it) and the
    // bytes still free there.
    struct FullDisk
    {
        std::atomic<bool> active { false }; // real writes look only at this
        std::mutex lock;
        fs::path folder;
        size_t bytesFree = 0;
    };

    FullDisk& fullDisk()
    {
        static FullDisk disk;
        return disk;
    }

    // Shrinks `chunk` to what the simulated disk still takes; false when it takes nothing.
    bool takeSimulatedSpace (const fs::path& file, size_t& chunk)
    {
        auto& disk = fullDisk();
        if (! disk.active.load())
            return true;
        const std::lock_guard<std::mutex> guard (disk.lock);
        if (disk.folder.empty())
            return true;

        const auto relative = file.lexically_normal().lexically_relative (disk.folder);
        if (relative.empty() || *relative.begin() == "..")
            return true;

        if (disk.bytesFree == 0)
            return false;

        chunk = std::min (chunk, disk.bytesFree);
        disk.bytesFree -= chunk;
        return true;
    }

    // Every byte or false: a short write (a full disk gives one before it gives ENOSPC) is retried
    // for the rest, and a write that takes nothing without an error is not retried for ever.
    bool writeAll (int fd, const fs::path& file, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            auto chunk = size;
            if (! takeSimulatedSpace (file, chunk))
            {
                errno = ENOSPC;
                return false;
            }

            const auto written = write (fd, bytes, chunk);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (written == 0)
            {
                errno = EIO;
                return false;
            }
            bytes += written;
            size -= static_cast<size_t> (written);
        }
        return true;
    }
}

void simulateFullDiskForTests (const fs::path& folder, size_t bytesFree)
{
    auto& disk = fullDisk();
    const std::lock_guard<std::mutex> guard (disk.lock);
    disk.folder = folder.lexically_normal();
    disk.bytesFree = bytesFree;
    disk.active = ! disk.folder.empty();
}

namespace
{
    std::atomic<unsigned> temporaryCounter { 0 };

    constexpr const char* temporarySuffix = ".tmp";

    // "." + name + "." + pid + "." + counter + ".tmp": hidden, unique within the folder, and it
    // names the process writing it, so that what a process that ended half-way left behind can be
    // told from what a live one is writing. The name is shortened (at the start of a character)
    // where the whole would pass the longest name a file system takes, so that every name the
    // target may have can be written; the process id and the counter keep it unique.
    fs::path temporaryNameFor (const fs::path& target)
    {
        const auto folder = target.has_parent_path() ? target.parent_path() : fs::path (".");
        const auto tail = "." + std::to_string (getpid()) + "." + std::to_string (temporaryCounter++) + temporarySuffix;
        auto name = target.filename().string();
        if (1 + name.size() + tail.size() > NAME_MAX)
        {
            auto length = NAME_MAX - 1 - tail.size();
            while (length > 0 && (static_cast<unsigned char> (name[length]) & 0xc0) == 0x80)
                --length;
            name.resize (length);
        }
        return folder / ("." + name + tail);
    }

    // The writer's process id of a name temporaryNameFor made, or nothing for any other name.
    std::optional<pid_t> writerOfTemporaryName (const std::string& name)
    {
        const std::string suffix (temporarySuffix);
        if (name.size() < suffix.size() + 5 || name[0] != '.' || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return std::nullopt;

        const auto stem = name.substr (0, name.size() - suffix.size());
        const auto counterDot = stem.rfind ('.');
        if (counterDot == std::string::npos || counterDot == 0)
            return std::nullopt;
        const auto pidDot = stem.rfind ('.', counterDot - 1);
        if (pidDot == std::string::npos || pidDot == 0)
            return std::nullopt;

        const auto digitsOnly = [] (const std::string& text)
        {
            return ! text.empty() && text.size() <= 10 && std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; });
        };
        const auto pidText = stem.substr (pidDot + 1, counterDot - pidDot - 1);
        if (! digitsOnly (pidText) || ! digitsOnly (stem.substr (counterDot + 1)))
            return std::nullopt;

        const auto pid = std::stoll (pidText);
        if (pid <= 1 || pid > std::numeric_limits<pid_t>::max())
            return std::nullopt;
        return static_cast<pid_t> (pid);
    }

    // The one replace every whole-file write goes through: `fill` writes the new content into the
    // temporary file's descriptor and says whether every byte went down. A long write marks its
    // temporary file as held (a lock that ends with the process, however it ends).
    template <typename Fill>
    bool replaceWith (const fs::path& target, bool markWhileWriting, Fill&& fill)
    {
        const auto temp = temporaryNameFor (target);

        const int fd = open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;

        if (markWhileWriting)
            flock (fd, LOCK_EX | LOCK_NB); // a new file of ours: nobody else holds it

        // Nothing may replace the target unless every byte went down, reached the disk and the
        // descriptor closed cleanly (NFS and some disks report a failed write only at close).
        bool ok = fill (fd, temp) && fsync (fd) == 0;
        ok = (close (fd) == 0) && ok;

        // The folder is not synced after the rename: the link record goes through here up to a
        // hundred times a second, and a rename lost in a crash still leaves the old file whole.
        if (ok && rename (temp.c_str(), target.c_str()) == 0)
            return true;

        const auto error = errno;
        unlink (temp.c_str());
        errno = error;
        return false;
    }

    bool processMayBeAlive (pid_t pid)
    {
        return kill (pid, 0) == 0 || errno != ESRCH;
    }
}

bool replaceFileAtomically (const fs::path& target, const void* data, size_t size)
{
    return replaceWith (target, false, [&] (int fd, const fs::path& temp) { return writeAll (fd, temp, data, size); });
}

bool CheckedFileWriter::write (const void* data, size_t size)
{
    if (! writeAll (fd, path, data, size))
        return false;
    position += static_cast<int64_t> (size);
    return true;
}

bool CheckedFileWriter::seek (int64_t newPosition)
{
    if (newPosition < 0 || lseek (fd, static_cast<off_t> (newPosition), SEEK_SET) != static_cast<off_t> (newPosition))
        return false;
    position = newPosition;
    return true;
}

bool replaceFileAtomicallyWith (const fs::path& target, const std::function<bool (CheckedFileWriter&)>& write)
{
    return replaceWith (target, true, [&write] (int fd, const fs::path& temp)
    {
        CheckedFileWriter writer (fd, temp);
        return write (writer);
    });
}

namespace
{
/** Opens `file` with O_NONBLOCK, so that opening a FIFO with no writer (or a device) returns at
    once, then judges the descriptor itself, so that nothing can be swapped in between: a regular
    file (and the user's own when `ownOnly`), switched back to blocking I/O. -1 otherwise. */
int openRegularWithoutWaiting (const fs::path& file, int flags, unsigned int mode, bool ownOnly)
{
    const int fd = open (file.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t> (mode));
    if (fd < 0)
        return -1;

    struct stat info {};
    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || (ownOnly && info.st_uid != geteuid()))
    {
        close (fd);
        errno = EINVAL;
        return -1;
    }

    const int status = fcntl (fd, F_GETFL);
    if (status == -1 || fcntl (fd, F_SETFL, status & ~O_NONBLOCK) == -1)
    {
        close (fd);
        return -1;
    }
    return fd;
}
} // namespace

bool copyFileAtomically (const fs::path& source, const fs::path& target)
{
    const int in = openChosenFile (source);
    if (in < 0)
        return false;

    const bool ok = replaceWith (target, true, [in] (int fd, const fs::path& temp)
    {
        std::vector<char> buffer (1 << 16);
        for (;;)
        {
            const auto got = read (in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            if (! writeAll (fd, temp, buffer.data(), static_cast<size_t> (got)))
                return false;
        }
    });

    close (in);
    return ok;
}

int removeReplacesLeftByEndedProcesses (const fs::path& folder)
{
    DIR* listing = opendir (folder.c_str());
    if (listing == nullptr)
        return 0;

    std::vector<std::string> candidates;
    while (const auto* entry = readdir (listing))
    {
        const std::string name (entry->d_name);
        if (const auto writer = writerOfTemporaryName (name); writer && *writer != getpid() && ! processMayBeAlive (*writer))
            candidates.push_back (name);
    }
    closedir (listing);

    int removed = 0;
    for (const auto& name : candidates)
    {
        const auto path = folder / name;
        const int fd = openRegularFile (path, O_RDONLY);
        if (fd < 0)
            continue;

        // Held by a writer that the process id cannot see (another process namespace): still in use.
        // While we hold the lock, no writer can be using the file that the name still names.
        struct stat opened {}, named {};
        if (flock (fd, LOCK_EX | LOCK_NB) == 0 && fstat (fd, &opened) == 0 && lstat (path.c_str(), &named) == 0
            && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev && unlink (path.c_str()) == 0)
            ++removed;
        close (fd);
    }
    return removed;
}

std::optional<fs::path> setAside (const fs::path& file, const std::string& suffix, int maxCopies)
{
    for (int copy = 1; copy <= maxCopies; ++copy)
    {
        auto name = file.string() + suffix;
        if (copy > 1)
            name += "." + std::to_string (copy);

        // Never over an earlier copy: that one holds what the user lost first.
        if (renameat2 (AT_FDCWD, file.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return fs::path (name);

        if (errno == EEXIST)
            continue;

        // File systems without the flag: a hard link fails just as surely on an existing name.
        if (errno == EINVAL && link (file.c_str(), name.c_str()) == 0)
        {
            unlink (file.c_str());
            return fs::path (name);
        }

        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

bool createExclusive (const fs::path& file, const void* data, size_t size)
{
    const int fd = open (file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, file, data, size);
    ok = (close (fd) == 0) && ok;
    // A half-written file must not stand for a whole one; it is ours, made just now.
    if (! ok)
        unlink (file.c_str());
    return ok;
}

int openRegularFile (const fs::path& file, int flags, unsigned int mode)
{
    return openRegularWithoutWaiting (file, flags | O_NOFOLLOW, mode, false);
}

int openChosenFile (const fs::path& file)
{
    return openRegularWithoutWaiting (file, O_RDONLY, 0, false);
}

int openRegularFileOrOwnLink (const fs::path& file)
{
    struct stat entry {};
    if (lstat (file.c_str(), &entry) != 0 || ! S_ISLNK (entry.st_mode))
        return openRegularFile (file, O_RDONLY); // refuses a link put there since

    // Followed, but opened without waiting; what it leads to is judged on the descriptor itself.
    return openRegularWithoutWaiting (file, O_RDONLY, 0, true);
}

fs::path ownLinkTargetOr (const fs::path& file)
{
    struct stat entry {};
    if (lstat (file.c_str(), &entry) != 0 || ! S_ISLNK (entry.st_mode))
        return file;

    char* resolved = realpath (file.c_str(), nullptr);
    if (resolved == nullptr)
        return file;
    const fs::path target (resolved);
    std::free (resolved);

    struct stat info {};
    if (lstat (target.c_str(), &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == geteuid())
        return target;
    return file;
}

bool isAbsentOrRegularFile (const fs::path& file)
{
    struct stat info {};
    if (lstat (file.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG (info.st_mode);
}

std::optional<std::string> readSmallFile (const fs::path& file, size_t maxBytes)
{
    const int fd = openRegularFile (file, O_RDONLY);
    if (fd < 0)
        return std::nullopt;

    auto content = readSmallFileFrom (fd, maxBytes);
    close (fd);
    return content;
}

std::optional<std::string> readSmallFileFrom (int fd, size_t maxBytes)
{
    struct stat info {};
    if (fstat (fd, &info) != 0 || info.st_size < 0 || static_cast<size_t> (info.st_size) > maxBytes)
        return std::nullopt;

    return readBytesAt (fd, 0, static_cast<size_t> (info.st_size));
}

std::string readBytesAt (int fd, int64_t offset, size_t size)
{
    std::string bytes (size, '\0');
    bytes.resize (readBytesAt (fd, offset, bytes.data(), size));
    return bytes;
}

size_t readBytesAt (int fd, int64_t offset, void* destination, size_t size)
{
    auto* bytes = static_cast<char*> (destination);
    size_t done = 0;
    while (done < size)
    {
        const auto got = pread (fd, bytes + done, size - done, static_cast<off_t> (offset + (int64_t) done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t> (got);
    }
    return done;
}

} // namespace veltrane::platform
