// Where the suite keeps its files on this machine. Stands in for the Windows shell folders, the
// fixed ProgramData folder and the temp folder. Every folder can be moved by an environment
// variable so that tests (and unusual setups) run isolated from the user's real files:
//   VELTRANE_HOME        moves all of them below one root (link/, appdata/, documents/, music/, temp/)
//   VELTRANE_LINK_DIR, VELTRANE_APPDATA_DIR, VELTRANE_DOCUMENTS_DIR, VELTRANE_MUSIC_DIR,
//   VELTRANE_TEMP_DIR    move one folder each (they win over VELTRANE_HOME)
#pragma once

#include <filesystem>
#include <string>

namespace veltrane::platform
{
namespace fs = std::filesystem;

/** The folder shared by all plug-in instances of this user for the link file and its lock
    (the per-user stand-in for C:\ProgramData\Veltrane\PellarinVocal). Created 0700 on demand;
    returns an empty path if it cannot be made private to this user. */
fs::path linkFolder();

/** The user's application-data folder (XDG_CONFIG_HOME, else ~/.config). */
fs::path appDataFolder();

/** The user's documents and music folders (~/Documents, ~/Music). */
fs::path documentsFolder();
fs::path musicFolder();

/** A temporary folder private to this user (0700, owned by us, not a symlink), in place of
    the shared /tmp: $TMPDIR/veltrane-<uid>, or, when that name is taken by something that is not
    ours (another user's folder, a link, a file), veltrane/temp in the user's cache folder
    (XDG_CACHE_HOME, else ~/.cache), which is said once on standard error. Returns an empty path
    if no folder can be made safe. */
fs::path tempFolder();

/** The user's home folder (HOME, else the password database). */
fs::path homeFolder();

/** Creates `folder` (and its parents) if needed and makes sure the folder itself is a real
    directory owned by this user with mode 0700. Returns false if that cannot be guaranteed. */
bool ensurePrivateFolder (const fs::path& folder);

/** Reads an environment variable; empty when unset. */
std::string environmentValue (const char* name);

} // namespace veltrane::platform
