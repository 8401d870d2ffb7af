// The lock file that serialises access to the link record between processes. A lock file whose
// last write is less than 1001 ms away from now means another client is busy with the record;
// one further away is left over (a crashed holder, or a clock that was set back) and is removed,
// as is at once one that this folder's own release could not remove (see LinkFolder::rememberLeftLock).
#pragma once

#include "link/LinkFolder.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace veltrane
{
class LinkFileLock
{
public:
    static constexpr int64_t staleAfterMs = 1001;
    /** The guard file beside the lock file: its name is the lock's with this appended. */
    static constexpr const char* guardSuffix = ".guard";

    /** A lock on `lockFile`, not yet taken; each attempt to take it opens its folder by path (and
        makes it when missing). */
    explicit LinkFileLock (std::filesystem::path lockFile);

    /** A lock on the lock file of a folder held open (opened first when it is not). */
    explicit LinkFileLock (LinkFolder& folder);

    /** Releases the lock when it is held. */
    ~LinkFileLock();

    LinkFileLock (const LinkFileLock&) = delete;
    LinkFileLock& operator= (const LinkFileLock&) = delete;

    /** What one attempt to take the lock came to: taken, busy (another client holds it: worth
        trying again shortly), or failed (something that is no lock file or guard stands in their
        place, or they cannot be created: trying again will not help). */
    enum class Outcome
    {
        acquired,
        busy,
        failed
    };

    /** Tries once to take the lock, judging a present lock file's age against the wall clock.
        False when the lock is busy or the lock file cannot be created. */
    bool acquire();

    /** The same, with `nowMs` as the current time (ms since 1970). */
    bool acquire (int64_t nowMs);

    /** The same, telling a busy lock from one that cannot be taken at all. */
    Outcome tryAcquire (int64_t nowMs);

    /** Deletes the lock file, but only while it is still the one this object created. */
    void release();

    bool isHeld() const noexcept { return lockFd >= 0; }

    /** The system calls made and the files opened so far. */
    const LinkIoTally& getTally() const noexcept { return tally; }

private:
    Outcome takeUnderTheGuard (int64_t nowMs);

    std::unique_ptr<LinkFolder> ownFolder;
    LinkFolder& folder;
    int lockFd = -1;
    LinkIoTally tally;
};

} // namespace veltrane
