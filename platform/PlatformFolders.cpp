// tools/uninstall.sh finds these folders by the same rules (in shell, so that it works without a
// build): change both together; tests/docs/UninstallTest.cpp checks that they agree.
#include "PlatformFolders.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::platform
{
std::string environmentValue (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? std::string (value) : std::string();
}

fs::path homeFolder()
{
    auto home = environmentValue ("HOME");
    if (! home.empty())
        return home;

    if (const auto* entry = getpwuid (getuid()))
        if (entry->pw_dir != nullptr)
            return entry->pw_dir;

    return "/tmp";
}

namespace
{
    // The override for one folder: its own variable, else VELTRANE_HOME/<sub>, else empty.
    fs::path overriddenFolder (const char* variable, const char* subFolder)
    {
        auto own = environmentValue (variable);
        if (! own.empty())
            return own;

        auto root = environmentValue ("VELTRANE_HOME");
        if (! root.empty())
            return fs::path (root) / subFolder;

        return {};
    }

    bool isPrivateDirectory (const fs::path& folder)
    {
        struct stat info {};
        if (lstat (folder.c_str(), &info) != 0)
            return false;

        return S_ISDIR (info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
    }
}

bool ensurePrivateFolder (const fs::path& folder)
{
    if (folder.empty())
        return false;

    std::error_code error;
    if (folder.has_parent_path())
        fs::create_directories (folder.parent_path(), error);

    if (mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};
    if (lstat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != getuid())
        return false; // a symlink or somebody else's folder: never use it

    if ((info.st_mode & 077) != 0)
    {
        // Ours but too open (made by an older build or by hand): tighten through a handle that
        // cannot follow a link swapped in since the check.
        const int fd = open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool tightened = fchmod (fd, 0700) == 0;
        close (fd);
        if (! tightened)
            return false;
    }

    return isPrivateDirectory (folder);
}

fs::path linkFolder()
{
    auto folder = overriddenFolder ("VELTRANE_LINK_DIR", "link");
    if (folder.empty())
        folder = homeFolder() / ".local" / "share" / "Veltrane" / "PellarinVocal";

    return ensurePrivateFolder (folder) ? folder : fs::path();
}

fs::path appDataFolder()
{
    auto folder = overriddenFolder ("VELTRANE_APPDATA_DIR", "appdata");
    if (! folder.empty())
        return folder;

    auto xdg = environmentValue ("XDG_CONFIG_HOME");
    if (! xdg.empty() && fs::path (xdg).is_absolute())
        return xdg;

    return homeFolder() / ".config";
}

fs::path documentsFolder()
{
    auto folder = overriddenFolder ("VELTRANE_DOCUMENTS_DIR", "documents");
    return folder.empty() ? homeFolder() / "Documents" : folder;
}

fs::path musicFolder()
{
    auto folder = overriddenFolder ("VELTRANE_MUSIC_DIR", "music");
    return folder.empty() ? homeFolder() / "Music" : folder;
}

namespace
{
    // The user's cache folder (XDG_CACHE_HOME, else ~/.cache): large temporary files may go there,
    // unlike XDG_RUNTIME_DIR, which may live in memory and is meant for small files.
    fs::path cacheFolder()
    {
        auto xdg = environmentValue ("XDG_CACHE_HOME");
        if (! xdg.empty() && fs::path (xdg).is_absolute())
            return xdg;
        return homeFolder() / ".cache";
    }

    void reportForeignTempFolderOnce (const fs::path& refused, const fs::path& used)
    {
        static std::atomic<bool> reported { false };
        if (reported.exchange (true))
            return;
        std::fprintf (stderr, "Veltrane: %s cannot be a private folder of this user (another user's folder, a link or a "
                              "file is there, or it cannot be made); temporary files go to %s instead\n",
                      refused.c_str(), used.empty() ? "nowhere (no private folder could be made)" : used.c_str());
    }
}

fs::path tempFolder()
{
    auto folder = overriddenFolder ("VELTRANE_TEMP_DIR", "temp");
    if (! folder.empty())
        return ensurePrivateFolder (folder) ? folder : fs::path();

    auto base = environmentValue ("TMPDIR");
    if (base.empty() || ! fs::path (base).is_absolute())
        base = "/tmp";
    folder = fs::path (base) / ("veltrane-" + std::to_string (getuid()));
    if (ensurePrivateFolder (folder))
        return folder;

    // The shared temp folder's name is fixed, so another local user can take it first (a folder
    // of theirs, a link, a file): it is never written into or through; one of our own is used.
    auto own = cacheFolder() / "veltrane" / "temp";
    if (! ensurePrivateFolder (own))
        own.clear();
    reportForeignTempFolderOnce (folder, own);
    return own;
}

} // namespace veltrane::platform
