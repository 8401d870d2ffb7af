// The framework's properties file reads its file the moment it is made, on the caller's thread:
// with a blocking open, whole, as its binary form when the file starts with that form's magic
// number (unchecked strings, an unbounded entry count, gzip), else with the recursive XML reader,
// and it adds every key with a linear search (so many keys take quadratic time). The suite's
// stores in that form (settings, dismissed news) are checked here before one is made on them.
#pragma once

#include <cstddef>
#include <filesystem>

namespace veltrane::platform
{
/** True when nothing is at `file`, or a regular file of at most `maxBytes` (opened without
    blocking, never through a symbolic link) whose text is XML that isXmlTextSafeToParse accepts,
    not the binary form, with at most `maxKeys` entries. Anything else (FIFO, device, folder,
    link, larger, binary, bad UTF-8 or XML, too many keys) is false. */
bool isPropertiesFileSafeToLoad (const std::filesystem::path& file, size_t maxBytes, size_t maxKeys);

/** The number of entries ("<VALUE" elements) in a properties file's text; an upper bound, since
    the words are also counted inside comments and sections of character data. */
size_t countPropertiesFileEntries (const char* text, size_t size) noexcept;

} // namespace veltrane::platform
