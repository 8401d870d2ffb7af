// The signals that end vsthost (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
// SIGUSR2 and the other catchable ones whose default is to end the process) never leave a
// half-written file behind. While no file is being written a signal ends the process at once, as
// it would without vsthost's handler; during a write it is noted, the writer stops at its next
// block, removes its temporary file, and the process then ends by that same signal. The handler
// only stores a number or restores the default and raises the signal again: nothing in it that a
// signal handler may not do.
#pragma once

#include <juce_core/juce_core.h>

namespace veltrane::host
{
namespace TerminationSignals
{
    /** Installs the handler for each of these signals that has its default action. One the
        process was started with ignored stays ignored (nohup's SIGHUP, a parent's SIGPIPE or
        SIGXFSZ), but for SIGINT and SIGQUIT, the keys that stop a command, which a shell ignores
        for the commands a script starts in the background; one that has a handler keeps it. */
    void install();

    /** While one exists, a signal is noted instead of ending the process. */
    class WriteInProgress
    {
    public:
        WriteInProgress();
        ~WriteInProgress();
        WriteInProgress (const WriteInProgress&) = delete;
        WriteInProgress& operator= (const WriteInProgress&) = delete;
    };

    /** The signal noted during a write, or 0. */
    int caught() noexcept;

    /** "SIGTERM", "SIGHUP", ... */
    juce::String nameOf (int signal);

    /** Ends the process by `signal`, as its default action does. */
    [[noreturn]] void endBy (int signal);
}

} // namespace veltrane::host
