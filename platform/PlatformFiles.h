// The few file and clock functions the suite needs beyond the standard library: wall-clock
// milliseconds, a file's last-write time in ms, atomic replacement and exclusive creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace veltrane::platform
{
namespace fs = std::filesystem;

/** Milliseconds since 1970 from the system clock (may step when the clock is set). */
int64_t wallClockMs();

/** Milliseconds from a clock that never steps backwards (for time-outs and ages in-process). */
int64_t monotonicMs();

/** The last-write time of a file in ms since 1970, or nothing if it cannot be read.
    Does not follow a symbolic link. */
std::optional<int64_t> lastWriteTimeMs (const fs::path& file);

/** Sets a file's last-write time (ms since 1970). */
bool setLastWriteTimeMs (const fs::path& file, int64_t ms);

/** Replaces `target` with `size` bytes so that a reader sees either the old or the new content,
    never a mix, and a failure at any step (a short write on a full disk, a failed sync or close)
    leaves the old file as it was: writes a hidden temporary file in the same folder, checks every
    write, syncs it and renames it over the target. Every file the suite writes
    whole goes through here. A symbolic link at `target` is replaced, never followed. */
bool replaceFileAtomically (const fs::path& target, const void* data, size_t size);

/** The temporary file that replaceFileAtomicallyWith hands to its writer: every write is checked
    (a short write is retried for the rest, the full-disk seam applies), and the position may be
    moved (formats that finish their header last). */
class CheckedFileWriter
{
public:
    bool write (const void* data, size_t size);
    bool seek (int64_t newPosition);
    int64_t getPosition() const noexcept { return position; }

private:
    friend bool replaceFileAtomicallyWith (const fs::path&, const std::function<bool (CheckedFileWriter&)>&);
    CheckedFileWriter (int descriptor, fs::path file) : fd (descriptor), path (std::move (file)) {}

    int fd;
    fs::path path;
    int64_t position = 0;
};

/** The same replace with content that `write` produces a piece at a time (a file too large to
    hold in memory): the target is replaced only when `write` returns true and everything reached
    the disk; otherwise nothing changes. */
bool replaceFileAtomicallyWith (const fs::path& target, const std::function<bool (CheckedFileWriter&)>& write);

/** Copies a regular file (a symbolic link to one is followed; a FIFO or device is refused without
    blocking) onto `target` through the same checked replace, in chunks, so that a large file is
    never held in memory. */
bool copyFileAtomically (const fs::path& source, const fs::path& target);

/** Removes the temporary files that replaces in `folder` left behind because their process ended
    half-way (a crash, a kill): their names carry the writer's process id. A file is removed only
    when no process of that id lives and no process holds the file (the streamed replace marks its
    temporary file while it writes, which also covers a writer in another process namespace that
    shares the folder). Returns how many were removed. */
int removeReplacesLeftByEndedProcesses (const fs::path& folder);

/** Moves a damaged `file` out of the way under `file` + `suffix`, or + `suffix` + ".2", ".3" ...
    up to `maxCopies`, never over an earlier copy. Returns the new path, or nothing when the file
    could not be moved (it then stays where it is). */
std::optional<fs::path> setAside (const fs::path& file, const std::string& suffix, int maxCopies = 20);

/** Test seam: writes of replaceFileAtomically and createExclusive into `folder` or below it behave
    as on a disk with `bytesFree` bytes left (short writes, then ENOSPC). An empty folder ends it. */
void simulateFullDiskForTests (const fs::path& folder, size_t bytesFree);

/** Creates `file` only if nothing exists at that path (no symlink followed) and writes `size`
    bytes into it. Returns false if the file already existed or could not be written. */
bool createExclusive (const fs::path& file, const void* data, size_t size);

/** Opens `file` (open(2) flags such as O_RDONLY, O_RDWR | O_CREAT) only if it is a regular file:
    never follows a symbolic link, never waits on a FIFO or device (the open itself does not block
    and anything but a regular file is refused) and returns a blocking descriptor, or -1. */
int openRegularFile (const fs::path& file, int flags, unsigned int mode = 0600);

/** Opens a file the user chose for reading: a symbolic link is followed wherever it leads, but
    only a regular file is opened, judged on the descriptor itself and without waiting on a FIFO or
    device put in its place. A blocking descriptor, or -1. */
int openChosenFile (const fs::path& file);

/** Opens `file` for reading as openRegularFile does, except that a symbolic link there is followed
    when it leads to a regular file this process's user owns (people keep configuration files as
    links into a folder of their own). A link to anything else (a FIFO, device or folder, another
    user's file, nothing) is refused, without waiting on what it names. */
int openRegularFileOrOwnLink (const fs::path& file);

/** Where a whole-file write of `file` goes so that a symbolic link there stays a link: the regular
    file it leads to when this process's user owns that file, else `file` itself (whatever else is
    there is replaced, never followed). */
fs::path ownLinkTargetOr (const fs::path& file);

/** Whether the path names nothing or a regular file (a symbolic link, FIFO, socket, device or
    folder there is refused); nothing is opened, so it never blocks. */
bool isAbsentOrRegularFile (const fs::path& file);

/** Reads a whole regular file up to `maxBytes`; nothing if missing, not regular or larger.
    Never blocks on a FIFO or device put in the file's place. */
std::optional<std::string> readSmallFile (const fs::path& file, size_t maxBytes);

/** Reads everything from an open regular file's descriptor (from its start), up to `maxBytes`;
    nothing when it holds more. The descriptor stays open. */
std::optional<std::string> readSmallFileFrom (int fd, size_t maxBytes);

/** Up to `size` bytes of an open file from `offset` (fewer at its end or on an error). */
std::string readBytesAt (int fd, int64_t offset, size_t size);

/** The same into `destination`; returns how many bytes it holds. */
size_t readBytesAt (int fd, int64_t offset, void* destination, size_t size);

} // namespace veltrane::platform
