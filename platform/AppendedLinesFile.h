// A text file that other programs append lines to and that readers (in this process or any other)
// take lines from, every line exactly once, without ever losing a line a writer appended.
//
// Why the file is never renamed, replaced or shortened: a writer that keeps its descriptor open
// goes on writing into the same inode whatever happens to the name, and an appender's write can
// land between a reader's last look and a truncation. So a reader only clears what it took: the
// taken bytes become zeros (a hole the file system frees where it can), in place, under an
// exclusive lock that only readers take. Appends never touch bytes below the end of the file, so
// clearing cannot collide with them, and zero bytes are skipped as already taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
        /** A last line without its newline is taken once the file has not changed for this long
            (a writer that never ends its last line); before that it waits for the rest. */
        int64_t tailSettleMs = 2000;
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
        but a regular file, files this process may not write, and a file holding only white space
        are left as they are. Never blocks: when another reader holds the file, nothing is taken. */
    Taken take (size_t maxLines);

    const std::filesystem::path& getPath() const noexcept { return path; }

private:
    std::filesystem::path path;
    Limits limits;

    // Where this reader's last take ended: everything before it is cleared, so the next take
    // starts there (checked first: the file may have been replaced or cut by a writer).
    uint64_t knownDevice = 0, knownInode = 0;
    int64_t knownClearedTo = 0;
};

} // namespace veltrane::platform
