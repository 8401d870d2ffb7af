// The platform layer's folders: environment overrides, privacy of the folders it creates.
#include "platform/PlatformFolders.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace veltrane::platform;

namespace
{
using ScopedEnv = veltrane::test::ScopedEnvironmentVariable;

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
    unsetenv ("VELTRANE_HOME");
    const auto home = veltrane::test::makeScratchFolder ("home");
    const auto tmp = veltrane::test::makeScratchFolder ("tmp");
    ScopedEnv h ("HOME", home.string());
    ScopedEnv t ("TMPDIR", tmp.string());
    ScopedEnv x ("XDG_CONFIG_HOME", (home / "cfg").string());

    EXPECT_EQ (linkFolder(), home / ".local/share/Veltrane/PellarinVocal");
    EXPECT_EQ (appDataFolder(), home / "cfg");
    EXPECT_EQ (documentsFolder(), home / "Documents");
    EXPECT_EQ (musicFolder(), home / "Music");
    EXPECT_EQ (tempFolder(), tmp / ("veltrane-" + std::to_string (getuid())));

    {
        ScopedEnv relative ("XDG_CONFIG_HOME", "relative/path");
        EXPECT_EQ (appDataFolder(), home / ".config");
    }
}

TEST (PlatformFolders, PrivateFoldersAreCreated0700AndTightened)
{
    const auto base = veltrane::test::makeScratchFolder ("private");
    const auto fresh = base / "a" / "b";
    ASSERT_TRUE (ensurePrivateFolder (fresh));
    EXPECT_EQ (modeOf (fresh), 0700u);

    const auto open = base / "open";
    fs::create_directory (open);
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
    EXPECT_FALSE (ensurePrivateFolder (link));

    const auto file = base / "file";
    { std::FILE* f = std::fopen (file.c_str(), "w"); std::fclose (f); }
    EXPECT_FALSE (ensurePrivateFolder (file));
    EXPECT_FALSE (ensurePrivateFolder ({}));

    if (getuid() == 0)
    {
        // as root we can hand a folder to another user and check that it is refused
        const auto foreign = base / "foreign";
        fs::create_directory (foreign);
        ASSERT_EQ (chown (foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE (ensurePrivateFolder (foreign));
    }
    else
    {
        EXPECT_FALSE (ensurePrivateFolder ("/"));
    }

    // a link folder planted as a symlink is not used
    ScopedEnv moved ("VELTRANE_LINK_DIR", link.string());
    EXPECT_TRUE (linkFolder().empty());
}
