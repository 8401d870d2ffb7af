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

    /** What a clearing leaves at the end of what it cleared: the newline already there, or one
        written (a last line that had none), or the mark of an endless line. */
    enum class EndMark { newlineThere, writeNewline, writeOverlong };

    /** Turns [from, markAt) into zeros and leaves the end mark at markAt. Where the file system
        can, a hole is punched, from `reclaimFrom` on (bytes known to be cleared already, so that
        whole blocks are freed); otherwise zeros are written from the end backwards, so that a
        write failing half-way leaves whole lines in front and one line holding zeros, which no
        reader returns. The mark goes last: until it is there, what is
        left of the line has zeros in front and is dropped, never run in part. */
    bool clearUpTo (int fd, int64_t from, int64_t markAt, EndMark mark, int64_t reclaimFrom)
    {
        if (const auto start = std::min (reclaimFrom, from); markAt > start)
        {
            bool cleared = false;
#ifdef __linux__
            cleared = fallocate (fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t> (start),
                                 static_cast<off_t> (markAt - start)) == 0;
#endif
            static const char zeros[4096] = {};
            for (auto end = markAt; ! cleared && end > from;)
            {
                const auto piece = std::min<int64_t> (end - from, (int64_t) sizeof (zeros));
                if (! writeAt (fd, end - piece, zeros, static_cast<size_t> (piece)))
                    return false;
                end -= piece;
            }
        }
        if (mark == EndMark::newlineThere)
            return true;
        const char byte = mark == EndMark::writeNewline ? '\n' : overlongMark;
        return writeAt (fd, markAt, &byte, 1);
    }

    bool isBlankByte (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0';
    }

    bool isBlank (const char* begin, const char* end)
    {
        return std::all_of (begin, end, isBlankByte);
    }

    /** How many bytes in front of its end a reader remembers, to tell its own clearing from a
        file cut or rewritten since. */
    constexpr int64_t rememberedBytes = 16;
} // namespace

AppendedLinesFile::AppendedLinesFile (std::filesystem::path file) : AppendedLinesFile (std::move (file), Limits {}) {}

AppendedLinesFile::AppendedLinesFile (std::filesystem::path file, Limits l) : path (std::move (file)), limits (std::move (l))
{
    limits.maxLineBytes = std::max<size_t> (limits.maxLineBytes, 1);
    limits.windowBytes = std::max (limits.windowBytes, 2 * limits.maxLineBytes);
    if (! limits.clock)
        limits.clock = monotonicMs;
}

AppendedLinesFile::Taken AppendedLinesFile::take (size_t maxLines)
{
    Taken taken;
    taken.more = takeEach (maxLines, [&taken] (const std::string& line)
    {
        taken.lines.push_back (line);
        return true;
    });
    return taken;
}

bool AppendedLinesFile::tailHasSettled (uint64_t inode, int64_t size)
{
    // Only this reader's own observations count: the size unchanged for the whole time.
    const auto now = limits.clock();
    if (! tailSeen || inode != tailInode || size != tailSize)
    {
        tailSeen = true;
        tailInode = inode;
        tailSize = size;
        tailSinceMs = now;
        return limits.tailSettleMs <= 0;
    }
    return now - tailSinceMs >= limits.tailSettleMs;
}

bool AppendedLinesFile::takeEach (size_t maxLines, const std::function<bool (const std::string&)>& onLine,
                                  const std::function<bool (const std::string&)>& admit)
{
    if (path.empty() || maxLines == 0)
        return false;

    // Read and write: a file this reader could not clear would run its lines again and again.
    const Descriptor file (openRegularFile (path, O_RDWR));
    if (file.fd < 0)
        return false;

    // Another name for the same bytes (a hard link to some other file) would have that file's
    // bytes cleared; a file of another user's is no controller's of ours.
    struct stat info {};
    if (fstat (file.fd, &info) != 0 || info.st_nlink != 1 || info.st_uid != geteuid())
        return false;

    // Readers exclude each other (flock belongs to the open file, so two readers in one process
    // exclude each other too); writers never wait for it. Another reader at work: try later.
    if (flock (file.fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK || errno == EINTR;

    if (fstat (file.fd, &info) != 0)
        return false;
    const int64_t size = info.st_size;
    const int64_t blockSize = info.st_blksize > 0 ? (int64_t) info.st_blksize : 4096;

    const auto remember = [this, &file] (int64_t position)
    {
        knownClearedTo = position;
        knownBytesBefore = readBytesAt (file.fd, std::max<int64_t> (0, position - rememberedBytes),
                                   static_cast<size_t> (std::min (position, rememberedBytes)));
    };

    // Start where this reader stopped when that still holds (same file, the bytes before it as
    // left or cleared since by another reader); then past any holes, then past zero bytes. A line
    // starts clean only right after a newline (or at the start of the file).
    int64_t from = 0;
    bool lineStartsClean = true;
    if ((uint64_t) info.st_dev == knownDevice && (uint64_t) info.st_ino == knownInode && knownClearedTo > 0
        && knownClearedTo <= size && ! knownBytesBefore.empty())
    {
        const auto before = readBytesAt (file.fd, knownClearedTo - (int64_t) knownBytesBefore.size(), knownBytesBefore.size());
        bool asLeft = before.size() == knownBytesBefore.size();
        for (size_t i = 0; asLeft && i < before.size(); ++i)
            asLeft = before[i] == knownBytesBefore[i] || before[i] == '\0';
        if (asLeft)
        {
            from = knownClearedTo;
            lineStartsClean = before.back() == '\n';
        }
    }
    knownDevice = (uint64_t) info.st_dev;
    knownInode = (uint64_t) info.st_ino;

    if (from < size)
    {
        const auto data = lseek (file.fd, static_cast<off_t> (from), SEEK_DATA);
        if (data > from)
        {
            from = data;
            lineStartsClean = false;
        }
        else if (data < 0 && errno == ENXIO)
        {
            from = size;
        }
    }

    std::string window;
    size_t first = 0;
    for (int skipped = 0;; ++skipped)
    {
        if (from >= size)
        {
            remember (size);
            return false;
        }
        if (skipped == maxClearedWindowsPerTake)
        {
            remember (from);
            return true;
        }
        window = readBytesAt (file.fd, from, static_cast<size_t> (std::min<int64_t> (size - from, (int64_t) limits.windowBytes)));
        if (window.empty())
        {
            remember (from);
            return false;
        }
        first = window.find_first_not_of ('\0');
        if (first != std::string::npos)
            break;
        from += (int64_t) window.size();
        lineStartsClean = false;
    }
    if (first > 0)
        lineStartsClean = false;

    const int64_t base = from;
    const bool windowReachesEnd = base + (int64_t) window.size() >= size;
    const char* const bytes = window.data();

    // Nothing but white space left: not touched (a writer may still be on its way to a command,
    // and there is nothing to run).
    if (windowReachesEnd && isBlank (bytes + first, bytes + window.size()))
    {
        remember (base + (int64_t) first);
        return false;
    }

    // Everything before `clearedTo` is cleared; the first clearing of this take frees the block it
    // starts in from the block's start when that block holds nothing but cleared bytes.
    int64_t clearedTo = base + (int64_t) first;
    int64_t reclaimFloor = clearedTo;
    if (clearedTo > 0)
    {
        const auto blockStart = (clearedTo - 1) / blockSize * blockSize;
        const auto front = readBytesAt (file.fd, blockStart, static_cast<size_t> (clearedTo - blockStart));
        if (front.size() == (size_t) (clearedTo - blockStart)
            && front.find_first_not_of (std::string ("\0\n", 2) + overlongMark) == std::string::npos)
            reclaimFloor = blockStart;
    }
    // Each clearing also clears the mark in front of it (cleared bytes, or marks, since the floor).
    const auto clearThrough = [&] (int64_t end, EndMark mark)
    {
        const auto reclaimFrom = std::max (reclaimFloor, clearedTo > 0 ? (clearedTo - 1) / blockSize * blockSize : 0);
        const auto zeroFrom = clearedTo > reclaimFloor ? clearedTo - 1 : clearedTo;
        if (! clearUpTo (file.fd, zeroFrom, end - 1, mark, reclaimFrom))
            return false;
        clearedTo = end;
        return true;
    };

    size_t pos = first;         // start of the line being looked at
    int64_t droppedTo = -1;     // lines up to here are dropped, to be cleared with the next clearing
    auto droppedMark = EndMark::newlineThere;
    size_t taken = 0;
    bool more = false;

    while (pos < window.size())
    {
        if (taken == maxLines)
        {
            more = true;
            break;
        }

        const auto newline = window.find ('\n', pos);
        const size_t end = newline == std::string::npos ? window.size() : newline;

        if (newline == std::string::npos)
        {
            if (end - pos > limits.maxLineBytes)
            {
                // Too long to be a line anyone takes: cleared, and its rest marked so that the
                // next take drops it too instead of reading it as a line of its own.
                droppedTo = base + (int64_t) window.size();
                droppedMark = EndMark::writeOverlong;
                pos = window.size();
                more = ! windowReachesEnd;
                break;
            }
            if (! windowReachesEnd)
            {
                more = true; // the line goes on past the window: the next take starts here
                break;
            }
            // The last line has no newline yet: it waits for the rest unless the writer has
            // been quiet long enough that no rest is coming.
            if (! tailHasSettled ((uint64_t) info.st_ino, size))
                break;
        }

        const auto line = std::string (bytes + pos, end - pos);
        const bool clean = lineStartsClean;
        const auto lineEnd = base + (int64_t) std::min (end + 1, window.size());
        const auto mark = newline == std::string::npos ? EndMark::writeNewline : EndMark::newlineThere;
        pos = std::min (end + 1, window.size());
        lineStartsClean = true;

        if (! clean || line.size() > limits.maxLineBytes || isBlank (line.data(), line.data() + line.size())
            || line.front() == overlongMark || line.find ('\0') != std::string::npos)
        {
            droppedTo = lineEnd;
            droppedMark = mark;
            continue;
        }

        if (admit && ! admit (line))
        {
            more = true;
            break;
        }

        // Cleared before it runs: a line runs at most once, even if this process dies running it.
        if (! clearThrough (lineEnd, mark))
        {
            remember (clearedTo);
            return false;
        }
        ++taken;
        if (! onLine (line))
        {
            more = true;
            break;
        }
    }

    if (pos >= window.size() && ! windowReachesEnd)
        more = true; // the window ended on a line end: the file goes on

    if (droppedTo > clearedTo && ! clearThrough (droppedTo, droppedMark))
        more = false;

    remember (clearedTo);
    return more;
}

} // namespace veltrane::platform
