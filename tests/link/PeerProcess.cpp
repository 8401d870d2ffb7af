// Child processes for the link tests, started with posix_spawn (no shell involved).
#include "tests/link/PeerProcess.h"

#include "platform/PlatformFiles.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The parent's environment, copied below so the child inherits it.
extern char** environ;

namespace veltrane::linktest
{
PeerProcess::PeerProcess (const std::string& role, const std::string& mode, int durationMs, int publishMs,
                          const std::filesystem::path& linkFolder, const std::filesystem::path& outputFolder)
{
    // Shared by every instance, so two peers with the same role get distinct files, e.g.
    // peer-host-0.txt then peer-host-1.txt.
    static std::atomic<int> counter { 0 };
    outputFile = outputFolder / ("peer-" + role + "-" + std::to_string (counter++) + ".txt");

    // argv points into these strings, so args must stay alive until posix_spawn returns.
    std::vector<std::string> args { VELTRANE_LINK_PEER_PATH, role, mode, std::to_string (durationMs), std::to_string (publishMs) };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> env;
    // Any inherited VELTRANE_LINK_DIR is skipped, so the entry appended next is the only one.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("VELTRANE_LINK_DIR=", 0) != 0)
            env.emplace_back (*e);
    env.push_back ("VELTRANE_LINK_DIR=" + linkFolder.string());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Runs after the open, so stderr shares the output file with stdout.
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    const int result = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (result != 0)
    {
        // Reset so isRunning reports false for a peer that never started.
        pid = -1;
        throw std::runtime_error ("cannot start " + args[0]);
    }
}

PeerProcess::~PeerProcess()
{
    if (isRunning())
        kill();
}

int PeerProcess::wait()
{
    if (! isRunning())
        return -1;

    int status = 0;
    // Retried when a signal interrupts the wait.
    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            break;
    // Cleared so later wait, kill or the destructor return at once; a child ended by SIGKILL gives
    // -1.
    pid = -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

void PeerProcess::kill()
{
    if (! isRunning())
        return;
    ::kill (pid, SIGKILL);
    // Reaps the killed child so no zombie stays behind.
    wait();
}

std::string PeerProcess::output() const
{
    // Gives an empty string when readSmallFile returns no value; 1 << 20 (1048576) is passed as
    // its limit.
    return platform::readSmallFile (outputFile, 1 << 20).value_or (std::string());
}

} // namespace veltrane::linktest
