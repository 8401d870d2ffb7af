// Starts the link_peer test program as a real child process that shares this test's link folder,
// and collects its exit status and output.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace veltrane::linktest
{
class PeerProcess
{
public:
    /** Spawns `link_peer <role> <mode> <durationMs> [publishMs]` with VELTRANE_LINK_DIR set to
        `linkFolder`; stdout and stderr go to a file in `outputFolder`. */
    PeerProcess (const std::string& role, const std::string& mode, int durationMs, int publishMs,
                 const std::filesystem::path& linkFolder, const std::filesystem::path& outputFolder);

    /** Kills the child if it still runs. */
    ~PeerProcess();

    bool isRunning() const noexcept { return pid > 0; }

    /** Waits for the child; returns its exit code, or -1 when it did not exit normally. */
    int wait();

    /** Sends SIGKILL and reaps the child. */
    void kill();

    /** What the child printed. */
    std::string output() const;

private:
    pid_t pid = -1;
    std::filesystem::path outputFile;
};

} // namespace veltrane::linktest
