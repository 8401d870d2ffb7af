// Jobs that may wait on outside I/O for good (a file on a network mount that stopped answering, a
// FUSE file system that hangs, a server that accepts and never answers): each runs on a thread of
// its own, which its owner never has to wait for. When the owner goes, its jobs are abandoned:
// they run on to their end by themselves and touch nothing of the owner's after that.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace melisorn
{
class OutsideIoJobs
{
public:
    struct Shared;

    /** What a running job is handed: whether it is still wanted, and the one way it may act on its
        owner. */
    class Job
    {
    public:
        explicit Job (std::shared_ptr<Shared> state) : shared (std::move (state)) {}

        bool isAbandoned() const;

        /** Runs `step` unless the job has been abandoned, and returns whether it ran. Once
            abandonAll has begun, no step runs any more, so a step may use the owner. A step must
            be quick and wait on nothing outside (storing a value, posting a message). */
        bool whileOwned (const std::function<void()>& step) const;

    private:
        std::shared_ptr<Shared> shared;
    };

    /** `threadName`: what the jobs' threads are called (at most 15 characters are shown). */
    explicit OutsideIoJobs (juce::String threadName);

    /** Abandons what still runs, as abandonAll (closingWaitMs) does. */
    ~OutsideIoJobs();

    /** How long an owner that goes waits for its jobs: a job that is not stuck notices that it
        was abandoned well within this. */
    static constexpr int closingWaitMs = 500;

    /** Starts `job` on a thread of its own (nothing once abandonAll has been called). The job may
        outlive the owner: it must hold copies and shared pointers only, and reach the owner
        through Job::whileOwned alone. */
    void start (std::function<void (const Job&)> job);

    /** Abandons every job, waits at most `timeoutMs` for them to end, and returns whether they all
        did. Jobs still running are left to end on their own; this library is then kept loaded
        until the process ends, as their threads still run its code. */
    bool abandonAll (int timeoutMs);

    /** Jobs that have not ended yet, abandoned ones included. */
    int getNumRunning() const;

private:
    std::shared_ptr<Shared> shared;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (OutsideIoJobs)
};

} // namespace melisorn
