#include "TestEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace veltrane::test
{
namespace fs = std::filesystem;

static fs::path& rootStorage()
{
    static fs::path root;
    return root;
}

IsolatedEnvironment::IsolatedEnvironment()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/veltrane-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create the test folder");

    rootStorage() = pattern;
    const auto root = rootStorage();
    fs::create_directories (root / "home");
    fs::create_directories (root / "tmp");

    setenv ("HOME", (root / "home").c_str(), 1);
    setenv ("TMPDIR", (root / "tmp").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    setenv ("VELTRANE_HOME", (root / "veltrane").c_str(), 1);
    setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1);
}

IsolatedEnvironment::~IsolatedEnvironment()
{
    if (std::getenv ("VELTRANE_KEEP_TEST_HOME") == nullptr)
    {
        std::error_code ignored;
        fs::remove_all (rootStorage(), ignored);
    }
}

const fs::path& IsolatedEnvironment::root()
{
    return rootStorage();
}

fs::path makeScratchFolder (const std::string& name)
{
    static std::atomic<int> counter { 0 };
    auto folder = IsolatedEnvironment::root() / ("scratch-" + name + "-" + std::to_string (counter++));
    fs::create_directories (folder);
    return folder;
}

} // namespace veltrane::test
