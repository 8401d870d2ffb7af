// The files vsthost reads (audio to render, saved states): regular files only, judged on the very
// descriptor that is then read, so that a FIFO, a device or a folder named as an input (or put in
// a file's place) is refused at once, with a line saying what it is, instead of a read that waits
// for a writer or never ends.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace veltrane::host
{
class InputFile
{
public:
    /** Opens `file` for reading (a symbolic link is followed) when it is a regular file; else
        nothing, with `problem` saying what is there ("no such file", "it is a FIFO ..."). */
    static std::unique_ptr<InputFile> open (const juce::File& file, juce::String& problem);
    ~InputFile();

    /** A path that opens this same file (the descriptor's own entry in /proc/self/fd), whatever
        is put at its name after it was opened: for readers that open files by name. */
    juce::File getOpenedFile() const;

    juce::int64 getSize() const;

    /** The whole file when it holds at most `maxBytes`; nothing when it holds more or cannot be read. */
    std::optional<juce::MemoryBlock> readWhole (size_t maxBytes) const;

private:
    explicit InputFile (int descriptor) : fd (descriptor) {}

    int fd;
};

} // namespace veltrane::host
