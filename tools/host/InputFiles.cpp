/*
 * Opens an input through platform::openChosenFile and keeps only the descriptor, which is closed
 * when the object dies. When the open fails, the path is looked at again with stat to say what
 * stands there. Later calls all work on that same descriptor: its size, a bounded whole read, or a
 * /proc path for readers that open by name.
 */
#include "InputFiles.h"

#include "platform/PlatformFiles.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::host
{
namespace
{
    // What stands at `path` instead of a regular file one may read, in the words of the one line
    // vsthost prints.
    juce::String whatIsThere (const std::filesystem::path& path, int openError)
    {
        struct stat info {};
        // stat follows links, so a link to nothing reads as "no such file".
        if (stat (path.c_str(), &info) != 0)
            return errno == ENOENT ? juce::String ("no such file") : juce::String (std::strerror (errno));
        if (S_ISDIR (info.st_mode))
            return "it is a folder";
        if (S_ISFIFO (info.st_mode))
            return "it is a FIFO (named pipe), not a regular file";
        if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
            return "it is a device, not a regular file";
        if (S_ISSOCK (info.st_mode))
            return "it is a socket, not a regular file";
        if (! S_ISREG (info.st_mode))
            return "it is no regular file";
        // A regular file whose open failed gets the open's own error, or EIO when that was zero.
        return juce::String (std::strerror (openError != 0 ? openError : EIO));
    }
}

std::unique_ptr<InputFile> InputFile::open (const juce::File& file, juce::String& problem)
{
    const std::filesystem::path path (file.getFullPathName().toStdString());
    const int fd = platform::openChosenFile (path);
    if (fd < 0)
    {
        // errno is passed at once, before any other call can overwrite it.
        problem = whatIsThere (path, errno);
        return nullptr;
    }
    return std::unique_ptr<InputFile> (new InputFile (fd));
}

InputFile::~InputFile()
{
    close (fd);
}

juce::File InputFile::getOpenedFile() const
{
    return juce::File ("/proc/self/fd/" + juce::String (fd));
}

juce::int64 InputFile::getSize() const
{
    struct stat info {};
    // A failed fstat reads as size 0.
    return fstat (fd, &info) == 0 ? (juce::int64) info.st_size : 0;
}

std::optional<juce::MemoryBlock> InputFile::readWhole (size_t maxBytes) const
{
    const auto bytes = platform::readSmallFileFrom (fd, maxBytes);
    if (! bytes)
        return std::nullopt;
    return juce::MemoryBlock (bytes->data(), bytes->size());
}

} // namespace veltrane::host
