// The link folder's change notices (inotify, renames into the folder only).
#include "link/LinkFolderWatch.h"

#include <climits>
#include <cstddef>
#include <sys/inotify.h>
#include <unistd.h>

namespace veltrane
{
// Only renames into the record's folder wake it; if the watch cannot be added the descriptor is
// closed, so isValid() is false.
LinkFolderWatch::LinkFolderWatch (const std::filesystem::path& record)
{
    fd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch (fd, record.parent_path().c_str(), IN_MOVED_TO) < 0)
    {
        close (fd);
        fd = -1;
    }
}

LinkFolderWatch::~LinkFolderWatch()
{
    if (fd >= 0)
        close (fd);
}

int LinkFolderWatch::drain() const noexcept
{
    alignas (struct inotify_event) char buffer[4096];
    int calls = 0;
    for (;;)
    {
        ++calls;
        const auto got = read (fd, buffer, sizeof (buffer));
        // Ends on an error or an empty queue, or when the read left room for one more notice with
        // the longest name; a fuller buffer may have more waiting, so it reads again.
        if (got <= 0 || static_cast<size_t> (got) + sizeof (struct inotify_event) + NAME_MAX + 1 <= sizeof (buffer))
            return calls;
    }
}

} // namespace veltrane
