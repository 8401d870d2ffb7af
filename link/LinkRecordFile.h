// The link record file as one client reads and writes it: a read without the lock (every writer
// replaces the file whole), and the write of the own section under the lock, either through the
// link folder held open between writes or by the folder's path.
#pragma once

#include "link/LinkRecord.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace veltrane
{
class LinkFolderWatch;

/** What a client's file layer has done: counted for tests and measurements. */
struct LinkFileCounts
{
    std::atomic<int64_t> statCalls { 0 }, fileOpens { 0 }, recordReads { 0 }, recordWrites { 0 };
    /** The system calls of the poll thread's rounds, reads and writes (sleeping included). */
    std::atomic<int64_t> systemCalls { 0 };
};

/** What identifies one version of the record file without reading it. Every writer replaces the
    file by a rename, so a write shows as a new inode, time or size. */
struct LinkRecordVersion
{
    bool valid = false;
    dev_t device {};
    ino_t inode {};
    off_t size {};
    int64_t modifiedNs = 0, changedNs = 0;

    static LinkRecordVersion of (const struct stat& info) noexcept;

    bool operator== (const LinkRecordVersion& other) const noexcept;
};

/** The link folder as the poll thread keeps it open between writes: a descriptor of the folder for
    the *at() calls (no path lookups from the root) and the lock's guard file, so that a write
    neither opens nor closes the guard. Invalid until opened and when anything about the folder is
    unusual; the path-based write (which creates a missing folder and clears a guard that is no
    regular file) is used then. */
class LinkHeldFolder
{
public:
    LinkHeldFolder() = default;
    ~LinkHeldFolder() { close(); }

    LinkHeldFolder (const LinkHeldFolder&) = delete;
    LinkHeldFolder& operator= (const LinkHeldFolder&) = delete;

    bool isValid() const noexcept { return guardFd >= 0; }

    /** Opens the folder of `record` and the lock's guard in it; adds its system calls to `calls`. */
    bool open (const std::filesystem::path& record, int64_t& calls);
    void close() noexcept;

    int folderFd = -1, guardFd = -1;
    std::string recordName, lockName, guardName, tempPrefix;
    unsigned tempCounter = 0;
};

class LinkRecordFile
{
public:
    /** The record at `record`, written with the sections of `role`; counts into `counts`. */
    LinkRecordFile (LinkRole role, std::filesystem::path record, LinkFileCounts& counts);

    /** The version of the record as it is now (one stat); invalid when it is no regular file. */
    LinkRecordVersion look();

    /** Reads the record: what identifies the version read (invalid when there was none to read),
        and the record when it was one (exactly 148 bytes, the right magic and version). */
    struct Read
    {
        LinkRecordVersion version;
        std::optional<LinkRecord> record;
    };
    Read read();

    enum class WriteOutcome
    {
        written,
        busy,   // another client holds the lock: worth trying again shortly
        failed  // the folder or the record cannot be written: trying again soon will not help
    };

    /** The own write as it went into the file. Under the lock no other writer came between the
        read of the record and the rename, so `bytes` holds the other sections as they now are;
        `version` is what the new record looks like (invalid when it could not be looked at). */
    struct Written
    {
        LinkRecord::Bytes bytes {};
        LinkRecordVersion version;
    };

    /** Lays the own section of `values` over a fresh read of the file, under the lock, and puts
        the result in the record's place whole. With `written`, the version just written is looked
        at and the change notices of `watch` (when given) are read away, both under the lock. */
    WriteOutcome write (const LinkRecord& values, Written* written = nullptr, LinkFolderWatch* watch = nullptr);

    /** The same through `held` (opened first when it is not), with fewer system calls; falls back
        to write() when the folder cannot be held. */
    WriteOutcome writeThrough (LinkHeldFolder& held, const LinkRecord& values, Written& written, LinkFolderWatch& watch);

    /** Writes a record of defaults when there is none, under the lock. */
    bool writeDefaultsIfMissing();

private:
    std::optional<WriteOutcome> writeThroughHeldFolder (LinkHeldFolder& held, const LinkRecord& values, Written& written,
                                                        LinkFolderWatch& watch, int64_t& calls);

    const LinkRole role;
    const std::filesystem::path recordPath;
    LinkFileCounts& counts;
};

} // namespace veltrane
