// The command file an outside controller writes ("Kelvaro/QuorvaneIPC_v8.dat" in the
// application-data folder): the editor takes its complete lines a batch at a time and clears them
// in the file, so that every line runs exactly once, in whichever editor (of any process) takes it.
#pragma once

#include "platform/AppendedLinesFile.h"

#include <juce_core/juce_core.h>

class RemoteCommandFile
{
public:
    /** The file in the application-data folder; its folder is created when missing. */
    RemoteCommandFile();
    /** A command file at a given path (tests). */
    explicit RemoteCommandFile (juce::File file);

    const juce::File& getFile() const noexcept { return file; }

    /** Takes up to `maxLines` complete lines one at a time and hands each, trimmed, to `run`,
        in file order; when `run` returns false the take ends there and the rest waits in the file.
        A line that is not valid UTF-8, holds a zero byte, is empty or is longer than maxLineLength
        is taken but never handed over (it never runs). A last line without its newline waits for
        the rest; a file holding only white space is left alone, and so is anything but a regular
        file of this user's with a single name. `admit`, when given, is asked about each line
        that would run before it is taken: false ends the take, and that line stays first in the
        file. */
    void takeLines (int maxLines, const std::function<bool (const juce::String&)>& run,
                    const std::function<bool (const juce::String&)>& admit = {});

    /** The same, every line taken returned. */
    juce::StringArray takeLines (int maxLines);

    /** Whether the last takeLines left lines that could be taken at once. */
    bool hasMoreWaiting() const noexcept { return moreWaiting; }

    /** Longer lines are no command and are skipped. */
    static constexpr int maxLineLength = 4096;

private:
    juce::File file;
    veltrane::platform::AppendedLinesFile lines;
    bool moreWaiting = false;
};
