/*
 * Provides a folder that runs out of space, either through a real tmpfs or through the platform
 * layer's full-disk seam. The constructor picks the mode and records whether it works; leaveFree
 * then caps the free space and makeRoom lifts the cap. The destructor lifts it before unmounting.
 */
#include "tests/support/SmallDisk.h"

#include "platform/PlatformFiles.h"
#include "tests/support/TestEnvironment.h"

#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace veltrane::test
{
namespace
{
    constexpr const char* fillerName = ".filler";
}

SmallDisk::SmallDisk (const std::string& name, Kind k)
    : root (makeScratchFolder (name)), kind (k)
{
    if (kind == Kind::seam)
    {
        available = true;
        return;
    }

    // Mounting is only tried as root; any other caller, or a failed mount, leaves the disk
    // unavailable.
    mounted = geteuid() == 0 && mount ("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
    available = mounted;
}

SmallDisk::~SmallDisk()
{
    // The filler or seam is removed before unmounting, so a seam never outlives the object.
    makeRoom();
    if (mounted)
        umount2 (root.c_str(), MNT_DETACH);
}

void SmallDisk::leaveFree (std::size_t bytes)
{
    if (kind == Kind::seam)
    {
        // On the seam, the folder and byte budget go straight to the platform layer; no file is
        // written.
        platform::simulateFullDiskForTests (root, bytes);
        return;
    }

    struct statvfs info {};
    if (statvfs (root.c_str(), &info) != 0)
        return;

    const auto freeBytes = static_cast<std::size_t> (info.f_bavail) * info.f_frsize;
    // When the disk already has no more free space than the target, nothing is written.
    if (freeBytes <= bytes)
        return;

    // The kernel counts whole pages: the filler ends on the page boundary just below the target.
    const auto fillerBytes = freeBytes - bytes;
    const int fd = open ((root / fillerName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;

    const std::vector<char> block (4096, 'f');
    std::size_t written = 0;
    while (written < fillerBytes)
    {
        // Writes go in 4096-byte blocks, the last one shorter. With 65536 bytes free and a target
        // of 8192, the filler is 57344 bytes; a short or failed write ends filling early.
        const auto got = write (fd, block.data(), std::min (block.size(), fillerBytes - written));
        if (got <= 0)
            break;
        written += static_cast<std::size_t> (got);
    }
    close (fd);
}

void SmallDisk::makeRoom()
{
    if (kind == Kind::seam)
        platform::simulateFullDiskForTests ({}, 0);
    else
        unlink ((root / fillerName).c_str());
}
} // namespace veltrane::test
