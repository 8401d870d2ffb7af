/*
 * Runs a watchdog thread that sleeps on a condition variable until the current deadline. restart
 * moves the deadline and names the test, and the destructor sets stopping and wakes the thread to
 * join it. When a deadline passes untouched, the watchdog writes a banner, prints every thread's
 * stack and aborts. Stacks come from gdb attached to this process; when gdb is absent, fails, or
 * VELTRANE_TEST_HANG_STACKS is "signals", each thread instead runs a handler that prints its own
 * backtrace. Report text goes out through raw write() on stderr, not stdio.
 */
#include "tests/support/HangReporter.h"

#include "tests/support/ThreadWakes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace veltrane::test
{
namespace
{
// Partial writes advance the view, EINTR retries, and any other error or a zero-byte write gives
// up quietly.
void writeError (std::string_view text)
{
    while (! text.empty())
    {
        const auto written = ::write (STDERR_FILENO, text.data(), text.size());
        if (written <= 0)
        {
            if (written < 0 && errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix ((size_t) written);
    }
}

// Reads at most 255 characters and strips the line ending; a file that cannot be opened gives an
// empty string.
std::string firstLineOf (const std::string& path)
{
    std::string line;
    if (FILE* file = std::fopen (path.c_str(), "r"))
    {
        char buffer[256];
        if (std::fgets (buffer, sizeof (buffer), file) != nullptr)
            line = buffer;
        std::fclose (file);
    }
    while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string gdbPath()
{
    const char* path = std::getenv ("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size())
    {
        // With PATH "/usr/local/bin:/usr/bin", this tries /usr/local/bin/gdb, then /usr/bin/gdb.
        // Empty entries are skipped, and the <= bound lets the segment after the last colon be
        // tried.
        const auto end = std::min (folders.find (':', start), folders.size());
        const auto candidate = folders.substr (start, end - start) + "/gdb";
        if (end > start && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

/** gdb attached to this process: names every frame, hidden symbols of the bundles included. */
bool printStacksWithGdb()
{
    if (const char* how = std::getenv ("VELTRANE_TEST_HANG_STACKS"); how != nullptr && std::string (how) == "signals")
        return false;

    const auto gdb = gdbPath();
    if (gdb.empty())
        return false;

    // Where Yama restricts ptrace to ancestors, allow the debugger this process starts.
    ::prctl (PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);

    const auto pid = std::to_string (::getpid());
    // -nx skips gdb's init files and -batch makes it exit after the commands; it attaches to this
    // process by pid.
    std::vector<std::string> words { gdb, "-nx", "-batch", "-p", pid, "-ex", "set pagination off",
                                     "-ex", "info threads", "-ex", "thread apply all bt" };
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // stdin from /dev/null keeps gdb from waiting for input. The dup2 sends gdb's stdout to
    // stderr, where the rest of the report goes.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = -1;
    // argv points into the strings of words, which stay alive until the spawn has returned.
    const auto spawned = posix_spawn (&child, gdb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return false;

    // gdb reads the symbols of every loaded library: slow on a loaded machine, but bounded.
    for (int waitedMs = 0; waitedMs < 120000; waitedMs += 50)
    {
        int status = 0;
        const auto ended = ::waitpid (child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (ended < 0 && errno != EINTR)
            return false;
        ::usleep (50 * 1000);
    }
    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    writeError ("(gdb did not finish in 120 s)\n");
    return false;
}

//==============================================================================
// Without gdb each thread prints its own return addresses: a signal makes it run the handler.
// Hidden symbols show as module(+offset), which addr2line turns into a function and a line.
std::atomic<pid_t> answeredBy { 0 };

void printOwnStack (int)
{
    // The handler runs in the signalled thread. It keeps that thread's errno intact and stores its
    // tid last, so the watchdog knows the printing has finished.
    const int savedErrno = errno;
    void* frames[64];
    const int count = ::backtrace (frames, 64);
    ::backtrace_symbols_fd (frames, count, STDERR_FILENO);
    answeredBy.store ((pid_t) ::syscall (SYS_gettid));
    errno = savedErrno;
}

// SIGRTMIN is a runtime value, so this is set at static initialisation.
const int stackSignal = SIGRTMIN + 4;

void printStacksThroughSignals()
{
    struct sigaction action {};
    action.sa_handler = printOwnStack;
    sigemptyset (&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupts in the target thread carry on.
    action.sa_flags = SA_RESTART;
    ::sigaction (stackSignal, &action, nullptr);

    const auto self = (pid_t) ::syscall (SYS_gettid);
    for (const auto tid : threadIds())
    {
        const auto task = "/proc/self/task/" + std::to_string (tid);
        writeError ("\n--- thread " + std::to_string (tid) + " \"" + firstLineOf (task + "/comm") + "\", waiting in "
                    + firstLineOf (task + "/wchan") + (tid == self ? " (the watchdog)" : "") + "\n");
        // The watchdog only prints a header for itself; its own stack would just show this loop.
        if (tid == self)
            continue;

        // Cleared before each signal, so an answer from an earlier thread is not taken for this
        // one.
        answeredBy.store (0);
        // tgkill targets one thread of this process. A thread that has already ended makes it
        // fail, and that thread is skipped.
        if (::syscall (SYS_tgkill, ::getpid(), tid, stackSignal) != 0)
            continue;

        int waitedMs = 0;
        while (answeredBy.load() != tid && waitedMs < 3000)
        {
            ::usleep (1000);
            ++waitedMs;
        }
        if (answeredBy.load() != tid)
            writeError ("(no answer in 3 s: the thread blocks the signal)\n");
    }
}
} // namespace

//==============================================================================
std::chrono::seconds HangReporter::limitFromEnvironment()
{
    // A non-numeric value parses as 0, and any value that is not positive falls back to 250.
    if (const char* text = std::getenv ("VELTRANE_TEST_HANG_SECONDS"); text != nullptr && *text != 0)
        if (const auto seconds = std::atoi (text); seconds > 0)
            return std::chrono::seconds (seconds);
    return std::chrono::seconds (250);
}

HangReporter::HangReporter (std::chrono::seconds limitToUse)
    : limit (limitToUse), deadline (std::chrono::steady_clock::now() + limitToUse)
{
    // The first backtrace() loads its unwinder, which a signal handler must not be the one to do.
    void* frames[4];
    ::backtrace (frames, 4);

    // watcher is the last member, so every field it reads is already set when it starts.
    watcher = std::thread ([this] { watch(); });
    // Named before any test runs: tests that list this process's threads see the same set throughout.
    ::pthread_setname_np (watcher.native_handle(), "test watchdog");
}

HangReporter::~HangReporter()
{
    {
        // Setting the flag under the lock means the watcher cannot check stopping and then miss
        // the notify.
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    changed.notify_all();
    watcher.join();
}

void HangReporter::restart (const std::string& what)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        current = what;
        // Each restart gives the new test the full limit from now.
        deadline = std::chrono::steady_clock::now() + limit;
    }
    changed.notify_all();
}

void HangReporter::watch()
{
    std::unique_lock<std::mutex> lock (mutex);
    while (! stopping)
    {
        const auto watched = deadline;
        // Reports only a real timeout on an unchanged deadline. A notify, a spurious wakeup or a
        // restart that raced the timeout just loops to wait for the new deadline.
        if (changed.wait_until (lock, watched) != std::cv_status::timeout || stopping || deadline != watched)
            continue;

        // Whatever gtest holds in its buffer (the test's name at least) goes out first.
        std::fflush (stdout);
        writeError ("\n*** " + current + " has run for " + std::to_string (limit.count())
                    + " s: it looks hung. The stacks of every thread follow, then the process aborts.\n");
        printAllStacks();
        writeError ("*** end of the stacks\n");
        // The process ends here, before CTest's own timeout kills it.
        std::abort();
    }
}

void HangReporter::printAllStacks()
{
    if (! printStacksWithGdb())
        printStacksThroughSignals();
}
} // namespace veltrane::test
