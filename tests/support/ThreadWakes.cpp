/*
 * Reads per-thread counters and states from the Linux /proc task folders, opening and parsing the
 * file afresh on each call, so every value is a snapshot taken at that moment and no state is kept
 * between calls. threadIds lists the numeric task folders, and the other functions then read one
 * file per id. A thread that ends between the listing and the read shows up as -1 or an empty name
 * rather than as an error.
 */
#include "ThreadWakes.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltrane::test
{
namespace
{
const std::filesystem::path tasks { "/proc/self/task" };

// A thread that has ended gives an empty name: the stream fails to open, so getline leaves the
// string empty.
std::string readName (int tid)
{
    std::ifstream file (tasks / std::to_string (tid) / "comm");
    std::string name;
    std::getline (file, name);
    return name;
}

/** The number after `field` in the thread's /proc file `file`; -1 when it cannot be read. */
long long counterIn (int tid, const char* file, const std::string& field)
{
    std::ifstream in (tasks / std::to_string (tid) / file);
    for (std::string line; std::getline (in, line);)
    {
        // rfind at position 0 is a prefix test, so only a line that starts with the field matches.
        // For example, "syscw:\t17" gives 17, because >> skips the whitespace after the field.
        if (line.rfind (field, 0) == 0)
        {
            std::istringstream value (line.substr (field.size()));
            // The count stays -1 when the text after the field is not a number.
            long long count = -1;
            value >> count;
            return count;
        }
    }
    return -1;
}
} // namespace

long long sleepsOf (int tid)
{
    return counterIn (tid, "status", "voluntary_ctxt_switches:");
}

long long writeCallsOf (int tid)
{
    return counterIn (tid, "io", "syscw:");
}

std::set<int> threadIds()
{
    std::set<int> ids;
    std::error_code error;
    // This constructor reports a folder that cannot be listed through error instead of throwing,
    // which leaves the set empty.
    for (const auto& entry : std::filesystem::directory_iterator (tasks, error))
    {
        try
        {
            // Entries whose names are not numbers make stoi throw and are skipped.
            ids.insert (std::stoi (entry.path().filename().string()));
        }
        catch (const std::exception&)
        {
        }
    }
    return ids;
}

std::map<int, ThreadWakes> sampleThreads()
{
    std::map<int, ThreadWakes> threads;
    for (auto tid : threadIds())
    {
        const auto sleeps = sleepsOf (tid);
        if (sleeps >= 0)   // not ended meanwhile
            threads[tid] = { readName (tid), sleeps };
    }
    return threads;
}

int threadsWaitingIn (const std::string& wchan, int pid)
{
    // A pid of 0 selects this process's own task folder; any other pid reads that process's
    // folder.
    const std::filesystem::path folder = pid == 0 ? tasks : std::filesystem::path ("/proc") / std::to_string (pid) / "task";
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
    {
        std::ifstream file (entry.path() / "wchan");
        std::string waitingIn;
        std::getline (file, waitingIn);
        count += waitingIn == wchan ? 1 : 0;
    }
    return count;
}

long systemCallWaitedIn (int tid)
{
    // "running", or the call's number and its arguments ("-1" when blocked outside a call).
    std::ifstream file (tasks / std::to_string (tid) / "syscall");
    long number = -1;
    // While the thread runs, the file starts with "running", so reading a number fails and the
    // function returns -1. An ended thread's file cannot be opened and fails the same way.
    if (! (file >> number))
        return -1;
    return number;
}

int threadsNamed (const std::string& name)
{
    int count = 0;
    for (auto tid : threadIds())
        count += readName (tid) == name ? 1 : 0;
    return count;
}

int threadNamed (const std::string& name)
{
    // std::set keeps the ids in ascending order, so "first" means the lowest id with this name.
    for (auto tid : threadIds())
        if (readName (tid) == name)
            return tid;
    return -1;
}

} // namespace veltrane::test
