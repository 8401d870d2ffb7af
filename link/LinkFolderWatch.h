// Wakes a link client's poll thread when a file is renamed into the link folder, which is how
// every writer replaces the record, so that an idle client notices a peer's write without polling
// for it (the lock and guard files, which come and go with every write, do not wake it).
#pragma once

#include <filesystem>

namespace veltrane
{
class LinkFolderWatch
{
public:
    /** Watches the folder that holds `record`. Invalid when inotify is not available; the poll
        thread then keeps its 10 ms pace. */
    explicit LinkFolderWatch (const std::filesystem::path& record);
    ~LinkFolderWatch();

    LinkFolderWatch (const LinkFolderWatch&) = delete;
    LinkFolderWatch& operator= (const LinkFolderWatch&) = delete;

    bool isValid() const noexcept { return fd >= 0; }

    /** The descriptor to wait on (readable when a notice waits); -1 when invalid. */
    int descriptor() const noexcept { return fd; }

    /** Reads away every waiting notice; returns the system calls it made. A read that left room
        for another notice took them all (one arriving later wakes the next poll instead). */
    int drain() const noexcept;

private:
    int fd = -1;
};

} // namespace veltrane
