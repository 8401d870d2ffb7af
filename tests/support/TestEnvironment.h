// Isolation for tests: a fresh folder per process that becomes HOME, TMPDIR and VELTRANE_HOME, and
// within it a fresh folder per test, so that a test binary passes run whole as well as one test
// at a time (CTest runs each test in a process of its own; a developer often runs a binary whole).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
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

    /** The process's folder. */
    static const std::filesystem::path& root();

    /** Before each test (the test main calls it): HOME, TMPDIR, XDG_CONFIG_HOME and VELTRANE_HOME
        point into a new folder of this test below root(), the suite's other variables (folder
        overrides, the service address) are back at their values when the process started, and
        every hook of runBeforeEachTest has run. */
    static void beginTest (const std::string& testName);

    /** After each test: removes the test's folder (unless VELTRANE_KEEP_TEST_HOME is set). */
    static void endTest();

private:
    std::string savedHome;
};

/** Registers a reset of process-wide state (a registry, a once-only initialisation) that a test
    file's tests need fresh; it runs before every test of the binary. Use it as a namespace-scope
    object in the test file:  static veltrane::test::BeforeEachTest reset { [] { ... } }; */
struct BeforeEachTest
{
    explicit BeforeEachTest (std::function<void()> hook);
};

/** Sets an environment variable for its lifetime and puts the old value (or its absence) back. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* name, const std::string& value);
    ~ScopedEnvironmentVariable();

private:
    std::string name;
    std::optional<std::string> saved;
};

/** A fresh empty folder below the isolated root, for one test's own files. */
std::filesystem::path makeScratchFolder (const std::string& name);

} // namespace veltrane::test
