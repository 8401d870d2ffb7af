/*
 * Gives the test process one temporary root folder and, for each test, a fresh numbered subfolder
 * that HOME, TMPDIR and the suite's own folder variables point into. The constructor creates the
 * root and snapshots the suite variables. beginTest redirects the folders, restores that snapshot
 * and runs registered hooks; endTest deletes the test's folder. State lives in function-local
 * statics shared by all these calls and by makeScratchFolder.
 */
#include "TestEnvironment.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace veltrane::test
{
namespace fs = std::filesystem;

namespace
{
fs::path& rootStorage()
{
    static fs::path root;
    return root;
}

fs::path& currentTestFolder()
{
    static fs::path folder;
    return folder;
}

std::vector<std::function<void()>>& hooks()
{
    static std::vector<std::function<void()>> list;
    return list;
}

/** The suite's variables a test may change, as they stood once the process was set up. */
std::map<std::string, std::optional<std::string>>& baseline()
{
    static std::map<std::string, std::optional<std::string>> values;
    return values;
}

const char* const suiteVariables[] = { "VELTRANE_SERVICE_URL", "VELTRANE_LINK_DIR", "VELTRANE_APPDATA_DIR",
                                       "VELTRANE_DOCUMENTS_DIR", "VELTRANE_MUSIC_DIR", "VELTRANE_TEMP_DIR",
                                       "VELTRANE_DRUMKIT_DIR", "MELISORN_TEST_EXPECTED_LANGUAGE",
                                       "VELTRANE_TEST_AUDIO_READ_GATE" };

std::optional<std::string> readVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

void restoreVariable (const std::string& name, const std::optional<std::string>& value)
{
    // Only written when it differs: a thread a test left running may still read the environment.
    const auto now = readVariable (name.c_str());
    if (now == value)
        return;
    if (value)
        setenv (name.c_str(), value->c_str(), 1);
    else
        unsetenv (name.c_str());
}

void pointFoldersInto (const fs::path& folder)
{
    fs::create_directories (folder / "home");
    fs::create_directories (folder / "tmp");
    setenv ("HOME", (folder / "home").c_str(), 1);
    setenv ("TMPDIR", (folder / "tmp").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (folder / "home" / ".config").c_str(), 1);
    setenv ("VELTRANE_HOME", (folder / "veltrane").c_str(), 1);
}

bool keepFolders()
{
    return std::getenv ("VELTRANE_KEEP_TEST_HOME") != nullptr;
}
} // namespace

IsolatedEnvironment::IsolatedEnvironment()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/veltrane-test-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer itself becomes the folder path.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create the test folder");

    rootStorage() = pattern;
    pointFoldersInto (rootStorage());
    // Set before the baseline is taken, so every test starts with this local service URL.
    setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1);

    for (const auto* name : suiteVariables)
        baseline()[name] = readVariable (name);
}

IsolatedEnvironment::~IsolatedEnvironment()
{
    if (! keepFolders())
    {
        std::error_code ignored;
        fs::remove_all (rootStorage(), ignored);
    }
}

const fs::path& IsolatedEnvironment::root()
{
    return rootStorage();
}

void IsolatedEnvironment::beginTest (const std::string& testName)
{
    static std::atomic<int> counter { 0 };
    std::string safeName;
    for (const auto c : testName)
        safeName += (std::isalnum ((unsigned char) c) != 0 || c == '.' || c == '-') ? c : '_';

    // The counter keeps folder names unique even for repeated or truncated test names.
    currentTestFolder() = rootStorage() / "tests" / (std::to_string (counter++) + "-" + safeName.substr (0, 120));
    pointFoldersInto (currentTestFolder());
    // Folders are set first and variables restored next, so hooks run against the fresh
    // environment.
    for (const auto& [name, value] : baseline())
        restoreVariable (name, value);

    for (const auto& hook : hooks())
        hook();
}

void IsolatedEnvironment::endTest()
{
    if (keepFolders() || currentTestFolder().empty())
        return;

    // Whatever the test left running and writing loses its folder, not the next test's.
    std::error_code ignored;
    fs::remove_all (currentTestFolder(), ignored);
    // Clearing the path makes a second endTest a no-op and sends later scratch folders to the
    // root.
    currentTestFolder().clear();
}

BeforeEachTest::BeforeEachTest (std::function<void()> hook)
{
    hooks().push_back (std::move (hook));
}

fs::path makeScratchFolder (const std::string& name)
{
    static std::atomic<int> counter { 0 };
    // Outside a test, scratch folders go directly under the root.
    const auto& base = currentTestFolder().empty() ? IsolatedEnvironment::root() : currentTestFolder();
    auto folder = base / ("scratch-" + name + "-" + std::to_string (counter++));
    fs::create_directories (folder);
    return folder;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* nameToSet, const std::string& value)
    : name (nameToSet)
{
    // The previous value, or its absence, is remembered so the destructor can restore it exactly
    // or unset the variable.
    if (const auto* old = std::getenv (nameToSet))
        saved = old;
    setenv (nameToSet, value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (saved.has_value())
        setenv (name.c_str(), saved->c_str(), 1);
    else
        unsetenv (name.c_str());
}

} // namespace veltrane::test
