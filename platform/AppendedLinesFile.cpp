#include "AppendedLinesFile.h"

#include "PlatformFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::platform
{
namespace
{
    /** The byte that marks the rest of a line too long to take (cleared in pieces): never the
        start of UTF-8 text, never a newline or a cleared byte. */
    constexpr char overlongMark = '\xff';

    /** How many windows of cleared bytes one take skips before it stops (the rest next time). */
    constexpr int maxClearedWindowsPerTake = 16;

    struct Descriptor
    {
        explicit Descriptor (int d) : fd (d) {}
        ~Descriptor()
        {
            if (fd >= 0)
                close (fd); // also releases the lock
        }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;
        int fd;
    };

    std::string readAt (int fd, int64_t offset, size_t size)
    {
        std::string bytes (size, '\0');
        size_t done = 0;
        while (done < size)
        {
            const auto got = pread (fd, bytes.data() + done, size - done, static_cast<off_t> (offset + (int64_t) done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<size_t> (got);
        }
        bytes.resize (done);
        return bytes;
    }

    bool writeAt (int fd, int64_t offset, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto written = pwrite (fd, data, size, static_cast<off_t> (offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            offset += written;
            size -= static_cast<size_t> (written);
        }
        return true;
    }

    /** Turns [offset, offset + length) into zeros. A hole is punched where the file system can
        (atomic, and it frees the space); otherwise zeros are written from the end backwards, so a
        write that fails half-way leaves whole lines in front and one line holding zeros, which no
        reader returns (with the line after it, which its zeros now join: dropped, not run twice). */
    bool clearRange (int fd, int64_t offset, int64_t length)
    {
        if (length <= 0)
            return true;
#ifdef __linux__
        if (fallocate (fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t> (offset), static_cast<off_t> (length)) == 0)
            return true;
#endif
        static const char zeros[4096] = {};
        auto end = offset + length;
        while (end > offset)
        {
            const auto piece = std::min<int64_t> (end - offset, (int64_t) sizeof (zeros));
            if (! writeAt (fd, end - piece, zeros, static_cast<size_t> (piece)))
                return false;
            end -= piece;
        }
        return true;
    }

    bool isBlankByte (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0';
    }

    bool isBlank (const char* begin, const char* end)
    {
        return std::all_of (begin, end, isBlankByte);
    }

    int64_t modifiedMs (const struct stat& info)
    {
        return static_cast<int64_t> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    }
} // namespace

AppendedLinesFile::AppendedLinesFile (std::filesystem::path file) : AppendedLinesFile (std::move (file), Limits {}) {}

AppendedLinesFile::AppendedLinesFile (std::filesystem::path file, Limits l) : path (std::move (file)), limits (l)
{
    limits.maxLineBytes = std::max<size_t> (limits.maxLineBytes, 1);
    limits.windowBytes = std::max (limits.windowBytes, 2 * limits.maxLineBytes);
}

AppendedLinesFile::Taken AppendedLinesFile::take (size_t maxLines)
{
    Taken taken;
    if (path.empty() || maxLines == 0)
        return taken;

    // Read and write: a file this reader could not clear would run its lines again and again.
    const Descriptor file (openRegularFile (path, O_RDWR));
    if (file.fd < 0)
        return taken;

    // Readers exclude each other (flock belongs to the open file, so two readers in one process
    // exclude each other too); writers never wait for it. Another reader at work: try later.
    if (flock (file.fd, LOCK_EX | LOCK_NB) != 0)
    {
        taken.more = (errno == EWOULDBLOCK || errno == EINTR);
        return taken;
    }

    struct stat info {};
    if (fstat (file.fd, &info) != 0)
        return taken;
    const int64_t size = info.st_size;

    // Start where this reader stopped when that still holds (same file, not cut, cleared up to
    // there); then past any holes, then past zero bytes.
    int64_t from = 0;
    if ((uint64_t) info.st_dev == knownDevice && (uint64_t) info.st_ino == knownInode
        && knownClearedTo > 0 && knownClearedTo <= size && readAt (file.fd, knownClearedTo - 1, 1) == std::string (1, '\0'))
        from = knownClearedTo;
    knownDevice = (uint64_t) info.st_dev;
    knownInode = (uint64_t) info.st_ino;
    knownClearedTo = from;

    if (from < size)
    {
        const auto data = lseek (file.fd, static_cast<off_t> (from), SEEK_DATA);
        if (data >= 0)
            from = std::max<int64_t> (from, data);
        else if (errno == ENXIO)
            from = size;
    }

    std::string window;
    size_t first = 0;
    for (int skipped = 0;; ++skipped)
    {
        if (from >= size)
        {
            knownClearedTo = size;
            return taken;
        }
        if (skipped == maxClearedWindowsPerTake)
        {
            knownClearedTo = from;
            taken.more = true;
            return taken;
        }
        window = readAt (file.fd, from, static_cast<size_t> (std::min<int64_t> (size - from, (int64_t) limits.windowBytes)));
        if (window.empty())
            return taken;
        first = window.find_first_not_of ('\0');
        if (first != std::string::npos)
            break;
        from += (int64_t) window.size();
    }

    const int64_t base = from;
    const bool windowReachesEnd = base + (int64_t) window.size() >= size;
    const char* const bytes = window.data();

    // Nothing but white space left: not touched (a writer may still be on its way to a command,
    // and there is nothing to run).
    if (windowReachesEnd && isBlank (bytes + first, bytes + window.size()))
    {
        knownClearedTo = base + (int64_t) first;
        return taken;
    }

    size_t pos = first;       // start of the line being looked at
    size_t clearedEnd = first; // everything in [first, clearedEnd) is taken and gets cleared
    bool markOverlong = false;

    while (pos < window.size())
    {
        if (bytes[pos] == '\0')
        {
            pos = std::min (window.find_first_not_of ('\0', pos), window.size());
            clearedEnd = pos;
            continue;
        }

        if (taken.lines.size() == maxLines)
        {
            taken.more = true;
            break;
        }

        // Zero bytes before a line are cleared ones (skipped above). A zero byte inside a line
        // means it was damaged (a writer's own zeros, or a clearing that failed half-way): the
        // whole line is dropped, so no piece of it can run as a command of its own.
        const auto newline = window.find ('\n', pos);
        const size_t end = newline == std::string::npos ? window.size() : newline;

        if (end == window.size())
        {
            const auto length = end - pos;
            if (length > limits.maxLineBytes)
            {
                // Too long to be a line anyone takes: cleared, and its rest marked so that the
                // next take drops it too instead of reading it as a line of its own.
                clearedEnd = window.size();
                markOverlong = true;
                taken.more = ! windowReachesEnd;
                break;
            }
            if (! windowReachesEnd)
            {
                taken.more = true; // the line goes on past the window: the next take starts here
                break;
            }
            // The last line has no newline yet: it waits for the rest unless the writer has
            // been quiet long enough that no rest is coming.
            if (std::abs (wallClockMs() - modifiedMs (info)) < limits.tailSettleMs)
                break;
        }

        const auto line = std::string (bytes + pos, end - pos);
        pos = std::min (end + 1, window.size());
        clearedEnd = pos;

        if (line.size() > limits.maxLineBytes || isBlank (line.data(), line.data() + line.size())
            || line.front() == overlongMark || line.find ('\0') != std::string::npos)
            continue;

        taken.lines.push_back (line);
    }

    if (pos >= window.size() && ! windowReachesEnd)
        taken.more = true; // the window ended on a line end: the file goes on

    if (clearedEnd > first)
    {
        auto clearTo = base + (int64_t) clearedEnd;
        if (markOverlong)
        {
            --clearTo;
            if (! writeAt (file.fd, clearTo, &overlongMark, 1))
                return {};
        }
        // Only what was cleared counts as taken: on failure nothing is returned, so nothing runs twice.
        if (! clearRange (file.fd, base + (int64_t) first, clearTo - (base + (int64_t) first)))
            return {};
        knownClearedTo = clearTo;
    }
    else
    {
        knownClearedTo = base + (int64_t) first;
    }

    return taken;
}

} // namespace veltrane::platform
