/*
 * Starts an Xvfb server of the test's own and runs vsthost on it as a child process, watched by
 * polling rather than blocking. PrivateXServer forks Xvfb with -displayfd, reads the display
 * number the server writes to a pipe once it takes connections, and after a kill removes the lock
 * and socket the server leaves behind. HostProcess builds an environment in which DISPLAY and the
 * given variables replace inherited ones, and sends the child's standard output and error to files
 * in a temporary folder that output() and errorText() read back. Its destructor kills a child that
 * still runs and removes that folder.
 */
#include "PrivateDisplay.h"

#include "VsthostTestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace veltrane::test
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/** Reaps the child without waiting; its status once it has ended. */
std::optional<int> reaped (pid_t pid)
{
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so only a return equal to pid means it
    // has ended; a SIGKILL (9) then reads as 128 + 9 = 137.
    if (waitpid (pid, &status, WNOHANG) != pid)
        return std::nullopt;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

void pause20ms()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
}
} // namespace

//==============================================================================
PrivateXServer::PrivateXServer()
{
    // The server picks a free display number itself and writes it once it takes connections.
    int ready[2] = { -1, -1 };
    // O_CLOEXEC keeps both ends out of other children; only the child below makes its write end
    // inheritable again.
    if (pipe2 (ready, O_CLOEXEC) != 0)
        return;

    const auto writeEnd = std::to_string (ready[1]);
    const pid_t child = fork();
    if (child == 0)
    {
        // Clearing FD_CLOEXEC lets the write end survive exec, so Xvfb can write its display
        // number to it.
        fcntl (ready[1], F_SETFD, 0);
        const int quiet = open ("/dev/null", O_WRONLY);
        dup2 (quiet, STDOUT_FILENO);
        dup2 (quiet, STDERR_FILENO);
        execlp ("Xvfb", "Xvfb", "-displayfd", writeEnd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                (char*) nullptr);
        // If exec fails, the child's write end closes with it, the parent's read sees end of file,
        // and no display number arrives.
        _exit (127);
    }
    // The parent closes its own write end so that read returns 0 once the child's copy is gone,
    // instead of waiting out the deadline.
    close (ready[1]);
    if (child < 0)
    {
        close (ready[0]);
        return;
    }
    pid = child;

    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds (60);
    // The number ends with a newline, so reading stops there; each poll waits up to 100 ms, for at
    // most 60 s in all.
    while (text.find ('\n') == std::string::npos && Clock::now() < deadline)
    {
        pollfd wait { ready[0], POLLIN, 0 };
        if (poll (&wait, 1, 100) <= 0)
            continue;
        char chunk[32];
        const auto got = read (ready[0], chunk, sizeof (chunk));
        if (got <= 0)
            break;
        text.append (chunk, (size_t) got);
    }
    close (ready[0]);

    // With no number, the server is killed and pid stays -1, so isRunning() reports false; number
    // also stays -1, so kill() removes no files.
    if (text.find ('\n') == std::string::npos)
    {
        kill();
        return;
    }
    // For example, "99\n" gives 99 and displayName() gives ":99".
    number = std::atoi (text.c_str());
}

PrivateXServer::~PrivateXServer()
{
    kill();
}

std::string PrivateXServer::displayName() const
{
    return ":" + std::to_string (number);
}

void PrivateXServer::kill()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGKILL);
    // waitpid is retried after EINTR so the killed server is always reaped.
    while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
    pid = -1;

    // A killed server leaves its lock and socket behind.
    if (number >= 0)
    {
        std::error_code ignored;
        fs::remove ("/tmp/.X" + std::to_string (number) + "-lock", ignored);
        fs::remove ("/tmp/.X11-unix/X" + std::to_string (number), ignored);
    }
}

//==============================================================================
HostProcess::HostProcess (const std::vector<std::string>& args, const std::string& displayName,
                          const std::vector<std::pair<std::string, std::string>>& environment)
{
    // mkdtemp replaces the trailing XXXXXX in the string in place.
    auto templ = (fs::temp_directory_path() / "vsthost-run-XXXXXX").string();
    if (mkdtemp (templ.data()) == nullptr)
        throw std::runtime_error ("cannot make a folder for vsthost's output");
    folder = templ;

    auto all = vsthostCommandLine (args);
    const auto argv = execArray (all);

    // The environment as it is, on the given display, with the given variables.
    std::vector<std::pair<std::string, std::string>> settings (environment);
    settings.emplace_back ("DISPLAY", displayName);
    std::vector<std::string> entries;
    // An inherited entry whose name is among the settings is dropped, so each variable appears
    // once with the given value; an inherited DISPLAY=:0 gives way to the private display.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        bool replaced = false;
        for (auto& [key, value] : settings)
            replaced = replaced || key == name;
        if (! replaced)
            entries.push_back (entry);
    }
    for (auto& [key, value] : settings)
        entries.push_back (key + "=" + value);
    const auto envp = execArray (entries);

    const auto outPath = folder + "/out", errPath = folder + "/err";
    const int out = open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0)
        throw std::runtime_error ("cannot make vsthost's output files");

    const pid_t child = fork();
    if (child == 0)
    {
        dup2 (out, STDOUT_FILENO);
        dup2 (err, STDERR_FILENO);
        // execve does not search PATH, so argv[0] has to name the program by its path.
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }
    close (out);
    close (err);
    if (child < 0)
        throw std::runtime_error ("cannot start vsthost");
    pid = child;
}

HostProcess::~HostProcess()
{
    if (! hasEnded())
    {
        ::kill (pid, SIGKILL);
        while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    std::error_code ignored;
    fs::remove_all (folder, ignored);
}

bool HostProcess::hasEnded()
{
    // Once reaped, the status is kept, because a child can be waited for only once.
    if (! status)
        status = reaped (pid);
    return status.has_value();
}

bool HostProcess::waitForOutput (const std::string& text, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
    for (;;)
    {
        if (output().find (text) != std::string::npos)
            return true;
        // The output is checked again after the end or the deadline, so text written just before
        // exit still counts.
        if (hasEnded() || Clock::now() > deadline)
            return output().find (text) != std::string::npos;
        pause20ms();
    }
}

std::optional<int> HostProcess::waitForEnd (double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
    while (! hasEnded())
    {
        if (Clock::now() > deadline)
        {
            ::kill (pid, SIGKILL);
            while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
            // Setting status to -1 makes hasEnded() true, so the destructor does not kill or wait
            // for this child again.
            status = -1;
            return std::nullopt;
        }
        pause20ms();
    }
    return status;
}

std::string HostProcess::output() const
{
    return contentOf (folder + "/out");
}

std::string HostProcess::errorText() const
{
    return contentOf (folder + "/err");
}

} // namespace veltrane::test
