// A watchdog for test processes. CTest ends a test that outlives its timeout with SIGKILL, which
// leaves nothing to go on: a hang that shows once in a thousand loaded runs is gone before anyone
// can look. Shortly before that timeout this prints the stack of every thread of the process to
// stderr (through gdb when it is installed, else through each thread's own backtrace) and aborts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace veltrane::test
{
class HangReporter
{
public:
    /** How long one test may run before its stacks are printed: VELTRANE_TEST_HANG_SECONDS, or
        250 s (below CTest's 300 s per test, leaving time for gdb on a loaded machine). */
    static std::chrono::seconds limitFromEnvironment();

    explicit HangReporter (std::chrono::seconds limit);
    ~HangReporter();

    /** Starts the clock again for `what` (a test's name), which the report names. */
    void restart (const std::string& what);

private:
    void watch();
    static void printAllStacks();

    const std::chrono::seconds limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point deadline;
    std::string current { "the test program's start" };
    bool stopping = false;
    std::thread watcher;
};
} // namespace veltrane::test
