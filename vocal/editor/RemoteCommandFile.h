// The command file an outside controller writes ("Kelvaro/QuorvaneIPC_v8.dat" in the
// application-data folder): the editor takes its lines every few ticks and empties it.
#pragma once

#include <juce_core/juce_core.h>

class RemoteCommandFile
{
public:
    /** The file in the application-data folder; its folder is created when missing. */
    RemoteCommandFile();
    /** A command file at a given path (tests). */
    explicit RemoteCommandFile (juce::File file);

    const juce::File& getFile() const noexcept { return file; }

    /** Takes what the file holds and leaves it empty; returns the trimmed, non-empty lines in
        order. A file holding only white space is left alone, and so is anything but a regular
        file. The file is moved aside before it is read, so a line the controller writes while
        it is taken lands in a new file and runs at the next poll instead of being lost. */
    juce::StringArray takeLines();

    /** Bigger files are not a controller's commands: they are left where they are, unread. */
    static constexpr size_t maxFileBytes = 256 * 1024;
    /** Longer lines are no command and are skipped. */
    static constexpr int maxLineLength = 4096;

private:
    juce::File file;
};
