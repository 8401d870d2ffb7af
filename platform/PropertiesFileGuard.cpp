#include "platform/PropertiesFileGuard.h"

#include "platform/PlatformFiles.h"
#include "platform/XmlInputGuard.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace veltrane::platform
{
size_t countPropertiesFileEntries (const char* text, size_t size) noexcept
{
    static constexpr char tag[] = "<VALUE";
    constexpr size_t tagLength = sizeof (tag) - 1;

    size_t count = 0;
    for (size_t i = 0; i + tagLength < size; ++i)
    {
        if (text[i] != '<' || std::memcmp (text + i, tag, tagLength) != 0)
            continue;

        const char next = text[i + tagLength];
        if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/' || next == '>')
            ++count;
    }
    return count;
}

bool isPropertiesFileSafeToLoad (const std::filesystem::path& file, size_t maxBytes, size_t maxKeys)
{
    struct stat info {};
    if (lstat (file.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return true;

    const auto content = readSmallFile (file, maxBytes);
    if (! content.has_value())
        return false;

    // The framework tries its binary form first, on the magic number alone.
    if (content->size() >= 4 && (content->compare (0, 4, "PROP") == 0 || content->compare (0, 4, "CPRP") == 0))
        return false;

    return isXmlTextSafeToParse (content->data(), content->size())
        && countPropertiesFileEntries (content->data(), content->size()) <= maxKeys;
}

} // namespace veltrane::platform
