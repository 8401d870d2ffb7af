// The suite's stores in the framework's properties-file form (settings, dismissed news) are read
// here, not by the framework: its reader opens the file by name with a blocking open (a FIFO put
// there in the meantime holds the caller for good), reads the binary form on its magic number
// alone (unchecked strings, an unbounded entry count, gzip), parses with the recursive XML reader
// and adds every key with a linear search. So the bytes are read once, from the one descriptor
// that was checked, and only text that passes these checks goes on to be parsed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace veltrane::platform
{
struct PropertiesFileBytes
{
    enum class Kind
    {
        absent,  // nothing at the path
        read,    // the bytes of a regular file
        refused  // something else there, or more than the cap
    };

    Kind kind = Kind::absent;
    std::string bytes;
};

/** Reads the store at `file` once: a regular file of at most `maxBytes` (or a symbolic link to
    one this user owns) is opened without blocking and read from that same descriptor; nothing is
    opened again by name. */
PropertiesFileBytes readPropertiesFileBytes (const std::filesystem::path& file, size_t maxBytes);

/** Whether a store's bytes may go to the framework's XML reader: not its binary form, and text
    that isXmlTextSafeToParse accepts. */
bool isPropertiesTextSafeToParse (const std::string& bytes) noexcept;

/** Test seam: called with the path once the store's descriptor is open and checked, before a
    byte is read (a test swaps another file in there). Empty ends it. */
void setPropertiesReadHookForTests (std::function<void (const std::filesystem::path&)> hook);

} // namespace veltrane::platform
