#include "TerminationSignals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace veltrane::host::TerminationSignals
{
namespace
{
    struct Named
    {
        int number;
        const char* name;
    };

    // Every signal whose default action ends the process and that a process may catch; faults
    // (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are not among them, as nothing
    // can go on after one.
    constexpr Named endingSignals[] = {
        { SIGHUP, "SIGHUP" }, { SIGINT, "SIGINT" }, { SIGQUIT, "SIGQUIT" }, { SIGPIPE, "SIGPIPE" },
        { SIGALRM, "SIGALRM" }, { SIGTERM, "SIGTERM" }, { SIGUSR1, "SIGUSR1" }, { SIGUSR2, "SIGUSR2" },
        { SIGXCPU, "SIGXCPU" }, { SIGXFSZ, "SIGXFSZ" }, { SIGVTALRM, "SIGVTALRM" }, { SIGPROF, "SIGPROF" },
        { SIGPOLL, "SIGPOLL" }, { SIGPWR, "SIGPWR" }, { SIGSTKFLT, "SIGSTKFLT" },
    };

    std::atomic<int> writesInProgress { 0 };
    std::atomic<int> noted { 0 };
    static_assert (std::atomic<int>::is_always_lock_free, "the handler needs a lock-free atomic");

    void onSignal (int signal)
    {
        if (writesInProgress.load() == 0)
        {
            // Nothing half-written: the default action, at once. The signal is blocked while its
            // handler runs, so it is delivered again as soon as this returns.
            std::signal (signal, SIG_DFL);
            raise (signal);
            return;
        }

        int none = 0;
        noted.compare_exchange_strong (none, signal);
    }
}

void install()
{
    for (const auto& s : endingSignals)
    {
        struct sigaction current {};
        if (sigaction (s.number, nullptr, &current) != 0)
            continue;
        // A handler someone else installed (a profiler's SIGPROF, a sanitizer's) stays theirs.
        const auto ignored = current.sa_handler == SIG_IGN && (current.sa_flags & SA_SIGINFO) == 0;
        const auto byDefault = current.sa_handler == SIG_DFL && (current.sa_flags & SA_SIGINFO) == 0;
        if (! byDefault && ! (ignored && (s.number == SIGINT || s.number == SIGQUIT)))
            continue;

        struct sigaction action {};
        action.sa_handler = onSignal;
        sigfillset (&action.sa_mask); // one signal at a time
        action.sa_flags = SA_RESTART;
        sigaction (s.number, &action, nullptr);
    }
}

WriteInProgress::WriteInProgress()
{
    ++writesInProgress;
}

WriteInProgress::~WriteInProgress()
{
    --writesInProgress;
}

int caught() noexcept
{
    return noted.load();
}

juce::String nameOf (int signal)
{
    for (const auto& s : endingSignals)
        if (s.number == signal)
            return s.name;
    return "signal " + juce::String (signal);
}

void endBy (int signal)
{
    std::signal (signal, SIG_DFL);
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signal);
    pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
    raise (signal);
    // A signal whose default action does not end the process here (it cannot be): the status a
    // shell gives a command it ended.
    std::_Exit (128 + signal);
}

} // namespace veltrane::host::TerminationSignals
