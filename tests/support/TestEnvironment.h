// Per-process isolation for tests: a fresh folder that becomes HOME, TMPDIR and VELTRANE_HOME.
#pragma once

#include <filesystem>
#include <string>

namespace veltrane::test
{
class IsolatedEnvironment
{
public:
    /** Creates a private folder below the real temp folder and points HOME, TMPDIR,
        VELTRANE_HOME and XDG_CONFIG_HOME into it; VELTRANE_SERVICE_URL is pointed at a closed
        loopback port so that no test ever reaches the network by accident. */
    IsolatedEnvironment();

    /** Removes the folder again (unless VELTRANE_KEEP_TEST_HOME is set). */
    ~IsolatedEnvironment();

    static const std::filesystem::path& root();

private:
    std::string savedHome;
};

/** A fresh empty folder below the isolated root, for one test's own files. */
std::filesystem::path makeScratchFolder (const std::string& name);

} // namespace veltrane::test
