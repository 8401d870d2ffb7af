// The platform layer's folders: environment overrides, privacy of the folders it creates.
#include "platform/PlatformFolders.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace veltrane::platform;

namespace
{
using ScopedEnv = veltrane::test::ScopedEnvironmentVariable;

// lstat reads the entry itself, so a symlink's own mode is seen rather than its target's; only the
// permission bits are kept, and a failed lstat leaves info zeroed and gives 0.
mode_t modeOf (const fs::path& p)
{
    struct stat info {};
    lstat (p.c_str(), &info);
    return info.st_mode & 0777;
}
}

TEST (PlatformFolders, OneRootMovesEveryFolder)
{
    const auto root = veltrane::test::makeScratchFolder ("root");
    ScopedEnv home ("VELTRANE_HOME", root.string());

    // With only the root set, each folder is a fixed name directly under it.
    EXPECT_EQ (linkFolder(), root / "link");
    EXPECT_EQ (appDataFolder(), root / "appdata");
    EXPECT_EQ (documentsFolder(), root / "documents");
    EXPECT_EQ (musicFolder(), root / "music");
    EXPECT_EQ (tempFolder(), root / "temp");
}

TEST (PlatformFolders, OwnVariableWinsOverRoot)
{
    const auto root = veltrane::test::makeScratchFolder ("root");
    const auto own = veltrane::test::makeScratchFolder ("own");
    ScopedEnv home ("VELTRANE_HOME", root.string());

    // Pairs each variable with the folder it moves; own differs from root, so a match shows the
    // variable won over the root.
    struct Case { const char* variable; fs::path (*folder)(); };
    const Case cases[] = {
        { "VELTRANE_LINK_DIR", linkFolder },     { "VELTRANE_APPDATA_DIR", appDataFolder },
        { "VELTRANE_DOCUMENTS_DIR", documentsFolder }, { "VELTRANE_MUSIC_DIR", musicFolder },
        { "VELTRANE_TEMP_DIR", tempFolder },
    };
    for (auto& c : cases)
    {
        const auto target = own / c.variable;
        ScopedEnv moved (c.variable, target.string());
        EXPECT_EQ (c.folder(), target) << c.variable;
    }
}

TEST (PlatformFolders, DefaultsFollowHomeAndTmpdir)
{
    ScopedEnv noRoot ("VELTRANE_HOME", "");
    // The variable is then removed outright, so the defaults are tested with it absent, not merely
    // empty.
    unsetenv ("VELTRANE_HOME");
    const auto home = veltrane::test::makeScratchFolder ("home");
    const auto tmp = veltrane::test::makeScratchFolder ("tmp");
    ScopedEnv h ("HOME", home.string());
    ScopedEnv t ("TMPDIR", tmp.string());
    // appDataFolder follows XDG_CONFIG_HOME, so the appdata folder is expected at home/cfg itself.
    ScopedEnv x ("XDG_CONFIG_HOME", (home / "cfg").string());

    EXPECT_EQ (linkFolder(), home / ".local/share/Veltrane/PellarinVocal");
    EXPECT_EQ (appDataFolder(), home / "cfg");
    EXPECT_EQ (documentsFolder(), home / "Documents");
    EXPECT_EQ (musicFolder(), home / "Music");
    // The temp folder adds the user id to TMPDIR: uid 1000 gives tmp/veltrane-1000.
    EXPECT_EQ (tempFolder(), tmp / ("veltrane-" + std::to_string (getuid())));

    {
        // A relative config path is ignored and appdata falls back to .config under HOME.
        ScopedEnv relative ("XDG_CONFIG_HOME", "relative/path");
        EXPECT_EQ (appDataFolder(), home / ".config");
    }
}

TEST (PlatformFolders, PrivateFoldersAreCreated0700AndTightened)
{
    const auto base = veltrane::test::makeScratchFolder ("private");
    const auto fresh = base / "a" / "b";
    // Neither a nor b exists; both are created and the last one must end with mode 0700.
    ASSERT_TRUE (ensurePrivateFolder (fresh));
    EXPECT_EQ (modeOf (fresh), 0700u);

    const auto open = base / "open";
    fs::create_directory (open);
    // An existing folder left open to all is tightened to 0700 rather than refused.
    chmod (open.c_str(), 0777);
    ASSERT_TRUE (ensurePrivateFolder (open));
    EXPECT_EQ (modeOf (open), 0700u);
}

TEST (PlatformFolders, SymlinksAndForeignFoldersAreRefused)
{
    const auto base = veltrane::test::makeScratchFolder ("refuse");
    const auto real = base / "real";
    fs::create_directory (real);
    const auto link = base / "link";
    fs::create_directory_symlink (real, link);
    // A symlink is refused even though it points at a real folder of the same user.
    EXPECT_FALSE (ensurePrivateFolder (link));

    const auto file = base / "file";
    { std::FILE* f = std::fopen (file.c_str(), "w"); std::fclose (f); }
    EXPECT_FALSE (ensurePrivateFolder (file));
    // A regular file and an empty path are both refused.
    EXPECT_FALSE (ensurePrivateFolder ({}));

    if (getuid() == 0)
    {
        // as root we can hand a folder to another user and check that it is refused
        const auto foreign = base / "foreign";
        fs::create_directory (foreign);
        // As root the folder is handed to uid 65534, which is not the test's own user, so its
        // owner no longer matches.
        ASSERT_EQ (chown (foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE (ensurePrivateFolder (foreign));
    }
    else
    {
        // Without root rights, / belongs to another user and must be refused.
        EXPECT_FALSE (ensurePrivateFolder ("/"));
    }

    // a link folder planted as a symlink is not used
    ScopedEnv moved ("VELTRANE_LINK_DIR", link.string());
    // A link folder given as a symlink yields an empty path rather than the link.
    EXPECT_TRUE (linkFolder().empty());
}

// The temp folder's name is fixed, so another local user can take it first: a folder of theirs, a
// link (to a folder of ours or theirs) or a file there is left exactly as it is, and a private
// folder in the user's cache folder takes its place, which is said once on standard error.
TEST (PlatformFolders, ATempFolderNameTakenByAnythingNotOursGivesWayToOneOfOurOwn)
{
    const auto base = veltrane::test::makeScratchFolder ("taken-temp");
    const auto tmp = base / "tmp";
    const auto cache = base / "cache";
    fs::create_directories (tmp);
    unsetenv ("VELTRANE_HOME");
    // With both unset, the temp folder comes from TMPDIR, so taken is the fixed name that
    // tempFolder tries first.
    unsetenv ("VELTRANE_TEMP_DIR");
    ScopedEnv t ("TMPDIR", tmp.string());
    ScopedEnv c ("XDG_CACHE_HOME", cache.string());
    const auto taken = tmp / ("veltrane-" + std::to_string (getuid()));
    const auto ours = base / "ours";
    fs::create_directory (ours);
    // A folder of ours with mode 0700, so the link case shows that even a link to a private folder
    // of ours is not used.
    chmod (ours.c_str(), 0700);

    struct Case { const char* name; std::function<void()> make; std::function<bool()> untouched; };
    std::vector<Case> cases {
        { "a link to a folder of ours", [&] { fs::create_directory_symlink (ours, taken); },
          [&] { return fs::is_symlink (taken) && fs::read_symlink (taken) == ours && fs::is_empty (ours); } },
        { "a file", [&] { std::ofstream (taken) << "someone's"; },
          [&] { std::ifstream in (taken); std::string text; std::getline (in, text); return fs::is_regular_file (fs::symlink_status (taken)) && text == "someone's"; } },
    };
    // Handing a folder to another user needs root, so these two cases run only then.
    if (getuid() == 0)
    {
        // As root a folder can be handed to another user, as another user would have made it.
        cases.push_back ({ "another user's folder", [&] { fs::create_directory (taken); chmod (taken.c_str(), 0777); chown (taken.c_str(), 65534, 65534); },
                           [&] { struct stat info {}; return lstat (taken.c_str(), &info) == 0 && info.st_uid == 65534 && (info.st_mode & 0777) == 0777 && fs::is_empty (taken); } });
        const auto theirs = base / "theirs";
        cases.push_back ({ "a link to another user's folder", [&, theirs] { fs::create_directory (theirs); chown (theirs.c_str(), 65534, 65534); fs::create_directory_symlink (theirs, taken); },
                           [&, theirs] { return fs::is_symlink (taken) && fs::is_empty (theirs); } });
    }

    // Standard error goes to a file for a while.
    const auto errors = base / "stderr.txt";
    // Flushing first sends already buffered output to the real standard error; fd 2 is saved with
    // dup and then pointed at the file.
    std::fflush (stderr);
    const int savedError = dup (2);
    const int errorFile = open (errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (errorFile, 0);
    dup2 (errorFile, 2);
    close (errorFile);

    const auto own = cache / "veltrane" / "temp";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // tempFolder is called twice per case, so a repeated call must give the same folder and
        // must not print the warning again.
        c.make();
        EXPECT_EQ (tempFolder(), own);
        EXPECT_EQ (tempFolder(), own);
        EXPECT_EQ (modeOf (own), 0700u);
        // The entry at the taken name must keep its kind, owner, mode and content, and must not be
        // written through a link.
        EXPECT_TRUE (c.untouched());
        // fs::remove removes the link, file or empty folder itself, never a link's target, so the
        // next case starts with the name free.
        fs::remove (taken);
    }

    // The environment's own temp folder still wins.
    {
        ScopedEnv moved ("VELTRANE_TEMP_DIR", (base / "moved").string());
        EXPECT_EQ (tempFolder(), base / "moved");
    }
    // Once the name is free, it is ours again.
    EXPECT_EQ (tempFolder(), taken);

    std::fflush (stderr);
    // Standard error is restored before the file is read, so later output goes to the terminal
    // again.
    dup2 (savedError, 2);
    close (savedError);
    std::ifstream in (errors);
    const std::string said { std::istreambuf_iterator<char> (in), {} };
    // The message must name both the taken path and the folder used in its place.
    const auto first = said.find (taken.string());
    EXPECT_NE (first, std::string::npos) << said;
    EXPECT_NE (said.find (own.string()), std::string::npos) << said;
    // A second "Veltrane:" after the first would mean the warning was printed more than once over
    // all the cases.
    EXPECT_EQ (said.find ("Veltrane:", said.find ("Veltrane:") + 1), std::string::npos) << "said once: " << said;
}
