#include "OutputFiles.h"

#include "TerminationSignals.h"

#include "platform/PlatformFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::host
{
namespace
{
    std::filesystem::path pathOf (const juce::File& file)
    {
        return std::filesystem::path (file.getFullPathName().toStdString());
    }

    juce::String reasonFor (int error)
    {
        return error != 0 ? juce::String (std::strerror (error)) : juce::String ("the write failed");
    }

    struct WriteStatus
    {
        bool failed = false;
        int error = 0;   // errno of the first failure
    };

    // The stream a WAV writer writes through (and owns): every write and seek goes to the checked
    // temporary file, and the first failure is kept in `status`, which outlives the stream, as
    // the writer goes on to its header after a failed write.
    class CheckedStream : public juce::OutputStream
    {
    public:
        CheckedStream (platform::CheckedFileWriter& f, WriteStatus& s) : file (f), status (s) {}

        bool write (const void* data, size_t size) override { return keep (file.write (data, size)); }
        bool setPosition (juce::int64 position) override { return keep (file.seek (position)); }
        juce::int64 getPosition() override { return file.getPosition(); }
        void flush() override {}

    private:
        bool keep (bool ok)
        {
            if (! ok && ! status.failed)
            {
                status.failed = true;
                status.error = errno;
            }
            return ok;
        }

        platform::CheckedFileWriter& file;
        WriteStatus& status;
    };

    // The platform's replace makes its files private (0600). A file the tool replaces keeps the
    // permissions it had, as when a user saves over it in an editor; a new one gets those of any
    // new file of theirs (0666 less the umask, which Linux tells without changing it). A link at
    // the path is replaced, not followed, so it counts as no file.
    mode_t permissionsFor (const std::filesystem::path& path)
    {
        struct stat existing {};
        if (lstat (path.c_str(), &existing) == 0 && S_ISREG (existing.st_mode))
            return existing.st_mode & 07777;

        mode_t mask = 022;
        std::ifstream status ("/proc/self/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("Umask:", 0) == 0)
                mask = (mode_t) std::strtoul (line.c_str() + 6, nullptr, 8);
        return 0666 & ~mask;
    }
} // namespace

juce::String outputProblem (const juce::File& output, const std::vector<juce::File>& inputs)
{
    const auto path = pathOf (output);
    struct stat own {};
    const auto exists = lstat (path.c_str(), &own) == 0;
    // A name the file system refuses (longer than it takes, a loop of links) fails before the work.
    if (! exists && errno != ENOENT && errno != ENOTDIR)
        return std::strerror (errno);
    if (exists && ! S_ISREG (own.st_mode) && ! S_ISLNK (own.st_mode))
        return S_ISDIR (own.st_mode) ? "it is a folder" : "it is no regular file";

    // The replace would go through a file the user may not write (its folder decides a rename):
    // refused, as cp and a shell's redirection refuse it.
    if (exists && S_ISREG (own.st_mode) && access (path.c_str(), W_OK) != 0 && errno == EACCES)
        return "it is read-only (make it writable, or choose another name)";

    struct stat folder {};
    const auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path (".");
    if (stat (parent.c_str(), &folder) != 0)
        return "no folder " + juce::String (parent.string());
    if (! S_ISDIR (folder.st_mode))
        return juce::String (parent.string()) + " is no folder";

    // The same file under another name, through a link or a hard link: the same device and inode.
    struct stat target {};
    if (stat (path.c_str(), &target) == 0)
        for (auto& input : inputs)
        {
            struct stat other {};
            if (stat (pathOf (input).c_str(), &other) == 0 && other.st_dev == target.st_dev && other.st_ino == target.st_ino)
                return "it is the input " + input.getFullPathName() + " (choose another name)";
        }
    return {};
}

juce::String writeWholeFile (const juce::File& output, const void* data, size_t size)
{
    const auto permissions = permissionsFor (pathOf (output));
    const TerminationSignals::WriteInProgress writing;
    if (platform::replaceFileAtomically (pathOf (output), data, size))
    {
        chmod (pathOf (output).c_str(), permissions);
        return {};
    }
    return reasonFor (errno);
}

juce::String writeFloatWav (const juce::File& output, double sampleRate, int numChannels,
                            const std::function<bool (juce::AudioFormatWriter&)>& produce)
{
    const auto permissions = permissionsFor (pathOf (output));
    bool gaveUp = false;
    WriteStatus status;
    const TerminationSignals::WriteInProgress writing;
    const auto written = platform::replaceFileAtomicallyWith (pathOf (output), [&] (platform::CheckedFileWriter& file)
    {
        auto stream = std::make_unique<CheckedStream> (file, status);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        gaveUp = ! produce (*writer);
        writer.reset(); // writes the header's lengths through the stream
        return ! gaveUp && ! status.failed;
    });

    if (written)
    {
        chmod (pathOf (output).c_str(), permissions);
        return {};
    }
    if (status.failed)
        return reasonFor (status.error);
    return gaveUp ? juce::String ("stopped") : reasonFor (errno);
}

} // namespace veltrane::host
