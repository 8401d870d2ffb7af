// How often this process's threads went to sleep and woke again, read from /proc (each thread's
// voluntary context switches: one per sleep; preemptions, which depend on the load, are not
// counted): lets tests count an idle thread's wake-ups instead of timing it.
#pragma once

#include <map>
#include <set>
#include <string>

namespace veltrane::test
{
struct ThreadWakes
{
    std::string name;          // /proc/self/task/<tid>/comm (15 bytes at most)
    long long sleeps = 0;      // times it went to sleep so far
};

/** Every thread of this process now, by thread id. */
std::map<int, ThreadWakes> sampleThreads();

/** The ids of this process's threads now. */
std::set<int> threadIds();

/** The id of the first thread of this name, or -1. */
int threadNamed (const std::string& name);

/** How often a thread went to sleep so far; -1 once the thread has ended. A thread that waits
    for a lock another thread holds sleeps too, and on a loaded machine a holder is more often
    descheduled with the lock held: count a thread's work some other way where that matters. */
long long sleepsOf (int tid);

/** How many write calls a thread has made so far (/proc/self/task/<tid>/io); -1 once the thread
    has ended, or where the kernel keeps no such count. */
long long writeCallsOf (int tid);

/** How many threads of process `pid` (0: this one) wait in the kernel function `wchan` now
    (/proc/<pid>/task/<tid>/wchan; "wait_for_partner": opening a FIFO that nobody has open for
    the other direction). */
int threadsWaitingIn (const std::string& wchan, int pid = 0);

/** The number of the system call a thread of this process is blocked in now
    (/proc/self/task/<tid>/syscall); -1 while it runs, or once it has ended. */
long systemCallWaitedIn (int tid);

/** How many threads of this process bear this name now. */
int threadsNamed (const std::string& name);

} // namespace veltrane::test
