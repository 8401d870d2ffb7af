// A virtual X server of a test's own, and `vsthost` run on it as a process the test watches
// while it runs: for tests that start from a bare display (no window manager, no atoms that
// other clients made) or that take the display away under a running host.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace veltrane::test
{
/** An Xvfb on a display number no other server holds, running while the object lives. */
class PrivateXServer
{
public:
    /** Starts the server and waits (generously) until it takes connections; isRunning() tells. */
    PrivateXServer();
    ~PrivateXServer();

    bool isRunning() const noexcept { return pid > 0; }
    /** ":N", for DISPLAY. */
    std::string displayName() const;

    /** Ends the server at once (SIGKILL), as a crashed or killed X server goes. */
    void kill();

private:
    pid_t pid = -1;
    int number = -1;
};

/** `vsthost args...` started on `displayName`, its standard output and error going to files. */
class HostProcess
{
public:
    HostProcess (const std::vector<std::string>& args, const std::string& displayName,
                 const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~HostProcess();

    /** Waits until standard output holds `text` or the process has ended; whether it holds it. */
    bool waitForOutput (const std::string& text, double seconds);

    /** Waits for the process to end: its exit status, 128 + the signal for one a signal ended;
        nothing when it still runs after `seconds` (it is then killed). */
    std::optional<int> waitForEnd (double seconds);

    bool hasEnded();
    std::string output() const;
    std::string errorText() const;

private:
    pid_t pid = -1;
    std::optional<int> status;
    std::string folder;
};

} // namespace veltrane::test
