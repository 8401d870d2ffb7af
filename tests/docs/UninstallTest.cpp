// tools/uninstall.sh against the folders as the plug-ins find them: each case lays out a scratch
// home (hostile where the case says so), lets "the plug-ins" write their files where the platform
// layer's folder functions put them, and runs the uninstaller. It must remove what the plug-ins
// wrote and nothing that was there before them, name what it leaves alone, and its dry run must
// list exactly what the real run removes.
#include "platform/PlatformFolders.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace platform = veltrane::platform;

namespace
{
// What the plug-ins write, in groups: a case names the groups the uninstaller must leave alone.
enum Group : unsigned
{
    linkFiles = 1u << 0,
    settings = 1u << 1,
    controllerFiles = 1u << 2,
    melisornPresets = 1u << 3,
    beatGatePresets = 1u << 4,
    temporaryFiles = 1u << 5,
    allUserGroups = (1u << 6) - 1,
};

struct Layout
{
    fs::path world; // everything of the case below here: home, shared temp, working folder
    fs::path home, tmp, cwd, runtime;
    fs::path sharedTemp() const { return tmp / ("veltrane-" + std::to_string (getuid())); }
};

/** The case's environment, set in this process (the platform layer reads it) and inherited by the
    uninstaller; every variable is put back afterwards. */
class CaseEnvironment
{
public:
    void set (const std::string& name, const std::string& value)
    {
        if (! scoped.count (name))
            scoped.emplace (name, std::make_unique<veltrane::test::ScopedEnvironmentVariable> (name.c_str(), value));
        setenv (name.c_str(), value.c_str(), 1);
    }

    void unset (const std::string& name)
    {
        set (name, "");
        unsetenv (name.c_str());
    }

private:
    std::map<std::string, std::unique_ptr<veltrane::test::ScopedEnvironmentVariable>> scoped;
};

class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder (const fs::path& folder) : saved (fs::current_path()) { fs::current_path (folder); }
    ~ScopedWorkingFolder() { fs::current_path (saved); }

private:
    fs::path saved;
};

void writeFile (const fs::path& file)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file) << "data";
}

void link (const fs::path& target, const fs::path& at)
{
    fs::create_directories (at.parent_path());
    fs::create_directory_symlink (target, at);
}

/** Every path below `root` (relative to it), links not followed. */
std::set<std::string> treeBelow (const fs::path& root)
{
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator (root); it != fs::recursive_directory_iterator(); ++it)
        paths.insert (it->path().lexically_relative (root).string());
    return paths;
}

struct PlantedFile
{
    Group group;
    fs::path path;
};

/** One session of the plug-ins: their files where the platform layer's folders put them, made as
    the plug-ins make them (private folders through ensurePrivateFolder). */
std::vector<PlantedFile> writeAsThePlugInsDo (const Layout& layout)
{
    for (const char* plugin : { "Melisorn", "Tessarel", "Quorvane" })
        writeFile (layout.home / ".vst3" / (std::string (plugin) + ".vst3") / "Contents" / "x86_64-linux" / (std::string (plugin) + ".so"));

    std::vector<PlantedFile> planted;
    const auto pid = std::to_string (getpid());

    if (const auto folder = platform::linkFolder(); ! folder.empty())
        for (const auto& name : { std::string ("QuorvaneIPC_v9.dat"), std::string ("QuorvaneIPC_v9.dat.lock"),
                                  std::string ("QuorvaneIPC_v9.dat.lock.guard"), ".QuorvaneIPC_v9.dat." + pid + ".0.tmp" })
            planted.push_back ({ linkFiles, folder / name });

    const auto appData = platform::appDataFolder();
    for (const char* name : { "PellarinVocal/PellarinVocal.settings", "PellarinVocal/PellarinVocal.news",
                              "Veltrane/Melisorn/update_settings.xml", "Veltrane/Melisorn/update_settings.xml.lock" })
        planted.push_back ({ settings, appData / name });
    for (const auto& name : { std::string ("QuorvaneIPC_v8.dat"), std::string ("QuorvaneIPC_record.dat"),
                              ".QuorvaneIPC_record.dat." + pid + ".3.tmp" })
        planted.push_back ({ controllerFiles, appData / "Kelvaro" / name });
    planted.push_back ({ beatGatePresets, appData / "Kelvaro" / "BeatGatePresets" / "Mine.bgp" });
    planted.push_back ({ melisornPresets, platform::documentsFolder() / "Melisorn" / "Presets" / "My Vocal.xml" });

    if (const auto temp = platform::tempFolder(); ! temp.empty())
    {
        EXPECT_TRUE (platform::ensurePrivateFolder (temp / "OrbelinPro" / "recordings"));
        EXPECT_TRUE (platform::ensurePrivateFolder (temp / "Melisorn_Updates"));
        planted.push_back ({ temporaryFiles, temp / "OrbelinPro" / "recordings" / "take.wav" });
        planted.push_back ({ temporaryFiles, temp / "Melisorn_Updates" / "installer.part" });
    }

    for (const auto& file : planted)
        writeFile (file.path);
    return planted;
}

struct Run
{
    int status = -1;
    std::string out, err;
    std::vector<std::string> listed; // the paths of the "removed" or "would remove" lines
};

std::string contentsOf (const fs::path& file)
{
    std::ifstream in (file);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

Run runUninstaller (const std::vector<std::string>& arguments, const fs::path& logs)
{
    const auto outFile = logs / "out", errFile = logs / "err";
    std::vector<std::string> command { "bash", VELTRANE_UNINSTALL_SCRIPT };
    command.insert (command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    const pid_t child = fork();
    if (child == 0)
    {
        const int out = open (outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open (errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2 (out, 1) < 0 || dup2 (err, 2) < 0)
            _exit (126);
        execvp ("bash", argv.data());
        _exit (127);
    }

    Run run;
    int status = 0;
    if (child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status))
        run.status = WEXITSTATUS (status);
    run.out = contentsOf (outFile);
    run.err = contentsOf (errFile);

    std::istringstream lines (run.out);
    for (std::string line; std::getline (lines, line);)
        for (const std::string prefix : { "removed ", "would remove " })
            if (line.rfind (prefix, 0) == 0)
                run.listed.push_back (line.substr (prefix.size()));
    return run;
}

struct UninstallCase
{
    const char* name;
    /** The case's environment and what was there before the plug-ins ran. */
    std::function<void (const Layout&, CaseEnvironment&)> prepare;
    /** A change between two sessions of the plug-ins; none runs one session. */
    std::function<void (const Layout&)> betweenSessions;
    /** Groups of the plug-ins' files the uninstaller must leave (having named why). */
    unsigned kept;
    /** What the uninstaller must name as left alone. */
    std::function<std::vector<std::string> (const Layout&)> named;
    bool needsAnotherUser = false;
};

void PrintTo (const UninstallCase& c, std::ostream* os) { *os << c.name; }

void nothing (const Layout&, CaseEnvironment&) {}
std::vector<std::string> noneNamed (const Layout&) { return {}; }

void handToAnotherUser (const fs::path& folder)
{
    constexpr uid_t nobody = 65534;
    ASSERT_EQ (lchown (folder.c_str(), nobody, nobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        ASSERT_EQ (lchown (entry.path().c_str(), nobody, nobody), 0);
}

const UninstallCase cases[] = {
    { "DefaultFolders", nothing, nullptr, 0, noneNamed },

    { "SharedTempNameIsALinkToTheUsersMusic",
      [] (const Layout& l, CaseEnvironment&)
      {
          writeFile (l.home / "Music" / "OrbelinPro" / "my take.wav");
          writeFile (l.home / "Music" / "Melisorn_Updates" / "notes.txt");
          link (l.home / "Music", l.sharedTemp());
      },
      nullptr, 0, [] (const Layout& l) { return std::vector<std::string> { l.sharedTemp().string() }; } },

    { "SharedTempNameIsAnotherUsersFolder",
      [] (const Layout& l, CaseEnvironment&)
      {
          writeFile (l.sharedTemp() / "OrbelinPro" / "their take.wav");
          handToAnotherUser (l.sharedTemp());
      },
      nullptr, 0, [] (const Layout& l) { return std::vector<std::string> { l.sharedTemp().string() }; }, true },

    // The plug-ins ignore a relative cache folder: their fallback is ~/.cache/veltrane/temp.
    { "RelativeCacheFolderWhileTheSharedTempNameIsTaken",
      [] (const Layout& l, CaseEnvironment& environment)
      {
          environment.set ("XDG_CACHE_HOME", "relcache");
          writeFile (l.cwd / "relcache" / "veltrane" / "OrbelinPro" / "someone's.wav");
          writeFile (l.cwd / "relcache" / "veltrane" / "temp" / "OrbelinPro" / "someone's.wav");
          link (l.home / "Music", l.sharedTemp());
      },
      nullptr, 0, [] (const Layout& l) { return std::vector<std::string> { l.sharedTemp().string() }; } },

    { "RelativeConfigFolder",
      [] (const Layout& l, CaseEnvironment& environment)
      {
          environment.set ("XDG_CONFIG_HOME", "relconfig");
          writeFile (l.cwd / "relconfig" / "Kelvaro" / "QuorvaneIPC_v8.dat");
          writeFile (l.cwd / "relconfig" / "PellarinVocal" / "PellarinVocal.settings");
      },
      nullptr, 0, noneNamed },

    // Suite folders straight below the home folder: ~/link, ~/appdata, ~/documents, ~/temp.
    { "SuiteHomeIsTheHomeFolder",
      [] (const Layout& l, CaseEnvironment& environment) { environment.set ("VELTRANE_HOME", l.home.string()); },
      nullptr, 0, noneNamed },

    // Data, not options; relative, so the plug-ins took them from the DAW's working folder.
    { "ValuesThatLookLikeOptions",
      [] (const Layout&, CaseEnvironment& environment)
      {
          environment.set ("VELTRANE_HOME", "-e");
          environment.set ("VELTRANE_LINK_DIR", "-n");
          environment.set ("VELTRANE_TEMP_DIR", "-e");
      },
      nullptr, allUserGroups,
      [] (const Layout&) { return std::vector<std::string> { "VELTRANE_HOME=-e", "VELTRANE_LINK_DIR=-n", "VELTRANE_TEMP_DIR=-e" }; } },

    { "LinkFolderIsALink",
      [] (const Layout& l, CaseEnvironment&)
      {
          writeFile (l.home / "Music" / "QuorvaneIPC_v9.dat");
          link (l.home / "Music", l.home / ".local" / "share" / "Veltrane" / "PellarinVocal");
      },
      nullptr, 0, [] (const Layout& l) { return std::vector<std::string> { (l.home / ".local/share/Veltrane/PellarinVocal").string() }; } },

    // The plug-ins write through a link the user made below their settings folder; the
    // uninstaller does not follow it.
    { "ControllerFolderIsALink",
      [] (const Layout& l, CaseEnvironment&)
      {
          writeFile (l.home / "Music" / "controller" / "controller.ini");
          link (l.home / "Music" / "controller", l.home / ".config" / "Kelvaro");
      },
      nullptr, controllerFiles | beatGatePresets,
      [] (const Layout& l) { return std::vector<std::string> { (l.home / ".config/Kelvaro").string() }; } },

    // One session with the shared name taken (the cache folder's fallback), one after it was freed.
    { "SharedTempNameFreedBetweenSessions",
      [] (const Layout& l, CaseEnvironment&)
      {
          writeFile (l.home / "Music" / "OrbelinPro" / "my take.wav");
          link (l.home / "Music", l.sharedTemp());
      },
      [] (const Layout& l) { fs::remove (l.sharedTemp()); }, 0, noneNamed },
};

class Uninstaller : public ::testing::TestWithParam<UninstallCase>
{
};

TEST_P (Uninstaller, RemovesWhatThePlugInsWroteAndNothingElse)
{
    const auto& c = GetParam();
    if (c.needsAnotherUser && getuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";

    const auto scratch = veltrane::test::makeScratchFolder ("uninstall");
    Layout layout;
    layout.world = scratch / "world";
    layout.home = layout.world / "home";
    layout.tmp = layout.world / "tmp";
    layout.cwd = layout.world / "cwd";
    layout.runtime = layout.world / "run";
    const auto logs = scratch / "logs";
    for (const auto& folder : { layout.home / ".config", layout.home / ".cache", layout.home / ".local" / "share",
                                layout.tmp, layout.cwd, logs })
        fs::create_directories (folder);

    // The user's own files, and a runtime folder with another program's files under the suite's names.
    writeFile (layout.home / "Documents" / "letter.txt");
    writeFile (layout.home / "Music" / "song.wav");
    writeFile (layout.home / ".vst3" / "Other.vst3" / "Contents" / "other.so");
    writeFile (layout.tmp / "other-program" / "file");
    writeFile (layout.runtime / "veltrane" / "OrbelinPro" / "file");

    CaseEnvironment environment;
    environment.set ("HOME", layout.home.string());
    environment.set ("TMPDIR", layout.tmp.string());
    environment.set ("XDG_RUNTIME_DIR", layout.runtime.string());
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "VELTRANE_HOME", "VELTRANE_LINK_DIR", "VELTRANE_APPDATA_DIR",
                              "VELTRANE_DOCUMENTS_DIR", "VELTRANE_MUSIC_DIR", "VELTRANE_TEMP_DIR" })
        environment.unset (name);
    const ScopedWorkingFolder workingFolder (layout.cwd);

    c.prepare (layout, environment);
    if (HasFatalFailure())
        return;

    // What the plug-ins made: every path that came with one of their sessions.
    std::set<std::string> madeByThePlugIns;
    std::vector<PlantedFile> planted;
    const auto session = [&]
    {
        const auto before = treeBelow (layout.world);
        for (auto& file : writeAsThePlugInsDo (layout))
            planted.push_back (file);
        for (const auto& path : treeBelow (layout.world))
            if (! before.count (path))
                madeByThePlugIns.insert (path);
    };
    session();
    if (c.betweenSessions)
    {
        c.betweenSessions (layout);
        session();
    }

    const auto installed = treeBelow (layout.world);
    std::set<std::string> beforeThePlugIns;
    std::set_difference (installed.begin(), installed.end(), madeByThePlugIns.begin(), madeByThePlugIns.end(),
                         std::inserter (beforeThePlugIns, beforeThePlugIns.end()));

    const std::vector<std::string> everything { "--user-data", "--presets" };
    auto dryArguments = everything;
    dryArguments.push_back ("--dry-run");
    const auto dry = runUninstaller (dryArguments, logs);
    EXPECT_EQ (dry.status, 0) << dry.err;
    EXPECT_EQ (treeBelow (layout.world), installed) << "the dry run removed something";

    const auto real = runUninstaller (everything, logs);
    EXPECT_EQ (real.status, 0) << real.err;
    EXPECT_EQ (real.listed, dry.listed) << "dry run:\n" << dry.out << "real run:\n" << real.out;
    for (const auto* run : { &dry, &real })
        EXPECT_EQ (run->listed.empty(), run->out.find ("nothing to remove") != std::string::npos) << run->out;

    // Exactly the listed paths went, each with what it held, and none outside the case's world.
    const auto after = treeBelow (layout.world);
    std::vector<fs::path> listed;
    for (const auto& path : real.listed)
    {
        const auto relative = fs::path (path).lexically_normal().lexically_relative (layout.world);
        ASSERT_FALSE (relative.empty() || *relative.begin() == "..") << "listed outside the case's folders: " << path;
        EXPECT_TRUE (installed.count (relative.string())) << "listed but not there: " << path;
        EXPECT_FALSE (after.count (relative.string())) << "listed but still there: " << path;
        listed.push_back (relative);
    }
    for (const auto& path : installed)
    {
        if (after.count (path))
            continue;
        const bool belowAListedPath = std::any_of (listed.begin(), listed.end(), [&] (const fs::path& top)
        {
            const auto rest = fs::path (path).lexically_relative (top);
            return ! rest.empty() && *rest.begin() != "..";
        });
        EXPECT_TRUE (belowAListedPath) << "removed without being listed: " << path;
    }

    for (const auto& path : beforeThePlugIns)
        EXPECT_TRUE (after.count (path)) << "removed, though it was there before the plug-ins: " << path;
    for (const auto& file : planted)
        EXPECT_EQ (fs::exists (file.path), (c.kept & file.group) != 0) << file.path << (fs::exists (file.path) ? " stayed" : " was removed");
    if (c.kept == 0)
        EXPECT_EQ (after, beforeThePlugIns) << "the plug-ins' files or folders are left";

    for (const auto& name : c.named (layout))
        EXPECT_NE (real.err.find (name), std::string::npos) << "not named: " << name << "\n" << real.err;
}

INSTANTIATE_TEST_SUITE_P (HostileLayouts, Uninstaller, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<UninstallCase>& info) { return std::string (info.param.name); });
} // namespace
