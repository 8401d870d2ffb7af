// The link record file as one client reads and writes it, always through the link folder held
// open (see link/LinkFolder.h): a read without the lock (every writer replaces the file whole),
// and the write of the own section under the lock.
#pragma once

#include "link/LinkFolder.h"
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
    std::atomic<int64_t> statCalls { 0 }, fileOpens { 0 }, recordReads { 0 }, recordWrites { 0 }, failedWrites { 0 };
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

class LinkRecordFile
{
public:
    /** The record at `record`, written with the sections of `role`; counts into `counts`. Its
        folder is opened by the first call that needs it. */
    LinkRecordFile (LinkRole role, const std::filesystem::path& record, LinkFileCounts& counts);

    /** Opens the record's folder (made when missing); false when it is not a folder of ours. */
    bool openFolder();

    /** Whether a folder stands where `name` belongs in the record's folder. */
    bool hasFolderAt (const std::string& name);

    /** The version of the record as it is now (one stat); invalid when it is no regular file. A
        folder removed since it was opened is looked up again (not made). */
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

    /** Writes a record of defaults when there is none, under the lock. */
    bool writeDefaultsIfMissing();

private:
    bool replaceRecord (const LinkRecord::Bytes& bytes, LinkIoTally& tally);
    void count (const LinkIoTally& tally) noexcept;

    const LinkRole role;
    const std::string recordName;
    LinkFolder folder;
    LinkFileCounts& counts;
};

} // namespace veltrane
