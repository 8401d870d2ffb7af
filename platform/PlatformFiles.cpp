#include "PlatformFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto written = write (fd, bytes, size);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            bytes += written;
            size -= static_cast<size_t> (written);
        }
        return true;
    }
}

bool replaceFileAtomically (const fs::path& target, const void* data, size_t size)
{
    static std::atomic<unsigned> counter { 0 };
    const auto folder = target.has_parent_path() ? target.parent_path() : fs::path (".");
    const auto temp = folder / ("." + target.filename().string() + "." + std::to_string (getpid())
                                + "." + std::to_string (counter++) + ".tmp");

    const int fd = open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, data, size) && fsync (fd) == 0;
    ok = (close (fd) == 0) && ok;

    if (ok && rename (temp.c_str(), target.c_str()) == 0)
        return true;

    unlink (temp.c_str());
    return false;
}

bool createExclusive (const fs::path& file, const void* data, size_t size)
{
    const int fd = open (file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    const bool ok = writeAll (fd, data, size);
    close (fd);
    return ok;
}

int openRegularFile (const fs::path& file, int flags, unsigned int mode)
{
    // O_NONBLOCK makes opening a FIFO with no writer (or a device) return at once; the type is
    // then checked on the descriptor itself, so nothing can be swapped in between.
    const int fd = open (file.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t> (mode));
    if (fd < 0)
        return -1;

    struct stat info {};
    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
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

    struct stat info {};
    if (fstat (fd, &info) != 0 || static_cast<size_t> (info.st_size) > maxBytes)
    {
        close (fd);
        return std::nullopt;
    }

    std::string content;
    content.resize (static_cast<size_t> (info.st_size));
    size_t done = 0;
    while (done < content.size())
    {
        const auto got = read (fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t> (got);
    }
    close (fd);
    content.resize (done);
    return content;
}

} // namespace veltrane::platform
