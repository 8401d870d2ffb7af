// A small file system that fills up, for the tests of writes on a full disk: a size-limited tmpfs
// where the test may mount one (it runs as root), or the platform layer's full-disk seam on a
// plain folder, which every test can use.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace veltrane::test
{
class SmallDisk
{
public:
    enum class Kind
    {
        tmpfs,  // a real 64 KB tmpfs mounted on the folder: the kernel's own short writes
        seam    // a plain folder; the platform layer's writes behave as on a full disk
    };

    /** Makes a fresh scratch folder and, for Kind::tmpfs, mounts a 64 KB tmpfs on it. */
    SmallDisk (const std::string& name, Kind kind);
    ~SmallDisk();

    SmallDisk (const SmallDisk&) = delete;
    SmallDisk& operator= (const SmallDisk&) = delete;

    /** False when a tmpfs was asked for and could not be mounted (not root, no mount rights). */
    bool isAvailable() const noexcept { return available; }
    const std::filesystem::path& folder() const noexcept { return root; }

    /** Leaves about `bytes` free for new files in the folder (a filler file on the tmpfs, the seam
        otherwise). Call after the files a test wants to keep are in place. */
    void leaveFree (std::size_t bytes);

    /** Gives the room back (the filler goes, the seam ends). */
    void makeRoom();

    static const char* kindName (Kind kind) { return kind == Kind::tmpfs ? "tmpfs" : "seam"; }

private:
    std::filesystem::path root;
    Kind kind;
    bool available = false;
    bool mounted = false;
};
} // namespace veltrane::test
