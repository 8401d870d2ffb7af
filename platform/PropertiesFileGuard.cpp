/*
 * Reads a properties file without blocking or following another user's link, and sorts the outcome
 * into absent, refused or read bytes. A test hook runs between the open and the read. The bytes
 * are then screened, with binary magic numbers refused before the XML check.
 */
#include "platform/PropertiesFileGuard.h"

#include "platform/PlatformFiles.h"
#include "platform/XmlInputGuard.h"

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::platform
{
namespace
{
    struct ReadHook
    {
        std::mutex lock;
        std::function<void (const std::filesystem::path&)> hook;
    };

    ReadHook& readHook()
    {
        static ReadHook instance;
        return instance;
    }

    void callReadHook (const std::filesystem::path& file)
    {
        auto& seam = readHook();
        // Copied under the lock and called outside it, so a hook may replace itself without
        // deadlock.
        std::function<void (const std::filesystem::path&)> hook;
        {
            const std::lock_guard<std::mutex> guard (seam.lock);
            hook = seam.hook;
        }
        if (hook)
            hook (file);
    }
}

void setPropertiesReadHookForTests (std::function<void (const std::filesystem::path&)> hook)
{
    auto& seam = readHook();
    const std::lock_guard<std::mutex> guard (seam.lock);
    seam.hook = std::move (hook);
}

PropertiesFileBytes readPropertiesFileBytes (const std::filesystem::path& file, size_t maxBytes)
{
    PropertiesFileBytes result;

    const int fd = openRegularFileOrOwnLink (file);
    if (fd < 0)
    {
        struct stat entry {};
        // Absent only when nothing is at the path; a link, FIFO or foreign file that exists counts
        // as refused.
        const bool nothingThere = lstat (file.c_str(), &entry) != 0 && (errno == ENOENT || errno == ENOTDIR);
        result.kind = nothingThere ? PropertiesFileBytes::Kind::absent : PropertiesFileBytes::Kind::refused;
        return result;
    }

    // Runs after the open, so a test can swap the file here; the descriptor still reads what was
    // opened.
    callReadHook (file);

    auto content = readSmallFileFrom (fd, maxBytes);
    close (fd);

    if (! content.has_value())
    {
        // Larger than maxBytes, or fstat failed.
        result.kind = PropertiesFileBytes::Kind::refused;
        return result;
    }

    result.kind = PropertiesFileBytes::Kind::read;
    result.bytes = std::move (*content);
    return result;
}

bool isPropertiesTextSafeToParse (const std::string& bytes) noexcept
{
    // The framework would read its binary form on the magic number alone.
    if (bytes.size() >= 4 && (bytes.compare (0, 4, "PROP") == 0 || bytes.compare (0, 4, "CPRP") == 0))
        return false;

    return isXmlTextSafeToParse (bytes.data(), bytes.size());
}

} // namespace veltrane::platform
