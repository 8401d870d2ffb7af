// A text file that other programs append lines to and that readers (in this process or any other)
// take lines from, every line exactly once, without ever losing a line a writer appended.
//
// Why the file is never renamed, replaced or shortened: a writer that keeps its descriptor open
// goes on writing into the same inode whatever happens to the name, and an appender's write can
// land between a reader's last look and a truncation. So a reader only clears what it took: the
// taken bytes become zeros (a hole the file system frees where it can), in place, under an
// exclusive lock that only readers take. Appends never touch bytes below the end of the file, so
// clearing cannot collide with them.
//
// A line is what lies between two newlines. The newline that ends the last cleared line is kept
// (a reader's mark), so that the line after it starts clean: zeros in front of a line can then
// only be a damaged line (a writer's own zeros, a clearing that failed half-way) and the line is
// dropped, like any line holding a zero byte; cleared lines read as lines of zeros and are
// skipped. Space is given back in whole blocks: a clearing that starts inside a block whose
// earlier bytes are all cleared punches the block from its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veltrane::platform
{
class AppendedLinesFile
{
public:
    struct Limits
    {
        /** Longer lines are no line a reader wants: they are cleared without being returned. */
        size_t maxLineBytes = 16 * 1024;
        /** At most this much of the file is read by one take (at least 2 x maxLineBytes). */
        size_t windowBytes = 64 * 1024;
        /** A last line without its newline is taken once this reader has seen the file keep its
            size for this long (a writer that never ends its last line); before that it waits for
            the rest. Measured on the reader's own clock: the file's time stamps come from
            whatever clock the writer's machine or file system keeps. */
        int64_t tailSettleMs = 2000;
        /** That clock, in ms, never stepping back; empty is the system's monotonic clock. */
        std::function<int64_t()> clock;
    };

    struct Taken
    {
        /** The taken lines in file order, without their "\n"; lines of white space only are
            cleared but not returned. The bytes are as written: nothing is checked or decoded. */
        std::vector<std::string> lines;
        /** Whether lines were left that could be taken now (the line limit or the window was
            reached, or another reader held the file). */
        bool more = false;
    };

    explicit AppendedLinesFile (std::filesystem::path file);
    AppendedLinesFile (std::filesystem::path file, Limits limits);

    /** Takes up to `maxLines` complete lines and clears them in the file. Missing files, anything
        but a regular file of this user's with one name (a hard link would clear another file's
        bytes), files this process may not write, and a file holding only white space are left as
        they are. Never blocks: when another reader holds the file, nothing is taken. */
    Taken take (size_t maxLines);

    /** The same, one line at a time: each line is cleared in the file, then handed to `onLine`.
        When `onLine` returns false the take ends there, and the lines after it stay in the file
        for the next take. `admit`, when given, is asked about each line before it is cleared:
        false ends the take in front of that line, which stays in the file. Returns whether lines
        were left that could be taken now. */
    bool takeEach (size_t maxLines, const std::function<bool (const std::string&)>& onLine,
                   const std::function<bool (const std::string&)>& admit = {});

    const std::filesystem::path& getPath() const noexcept { return path; }

private:
    bool tailHasSettled (uint64_t inode, int64_t size);

    std::filesystem::path path;
    Limits limits;

    // Where this reader's last take ended (everything before it is cleared) and the bytes just
    // before that point as it left them: the next take starts there only if they still read so
    // (or as cleared by another reader); a file cut or rewritten by a writer is read from its start.
    uint64_t knownDevice = 0, knownInode = 0;
    int64_t knownClearedTo = 0;
    std::string knownBytesBefore;

    // The last incomplete tail this reader saw: the file's identity and size, and since when.
    bool tailSeen = false;
    uint64_t tailInode = 0;
    int64_t tailSize = 0, tailSinceMs = 0;
};

} // namespace veltrane::platform
