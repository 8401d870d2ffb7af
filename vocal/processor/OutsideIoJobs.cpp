#include "OutsideIoJobs.h"

#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace melisorn
{
struct OutsideIoJobs::Shared
{
    std::mutex lock;
    std::condition_variable ended;
    bool abandoned = false;
    int running = 0;
};

namespace
{
    // A host may unload the plug-in's library once its last instance has gone; a thread still
    // inside our code would then crash the host when its I/O returns. Marked so that the loader
    // never unloads it (the handle is kept on purpose).
    void keepThisLibraryLoaded()
    {
        Dl_info info {};
        if (dladdr (reinterpret_cast<void*> (&keepThisLibraryLoaded), &info) != 0 && info.dli_fname != nullptr)
            dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

bool OutsideIoJobs::Job::isAbandoned() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->abandoned;
}

bool OutsideIoJobs::Job::whileOwned (const std::function<void()>& step) const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    if (shared->abandoned)
        return false;
    step();
    return true;
}

OutsideIoJobs::OutsideIoJobs (juce::String threadName)
    : shared (std::make_shared<Shared>()), name (std::move (threadName))
{
}

OutsideIoJobs::~OutsideIoJobs()
{
    // An owner that has abandoned its jobs already has waited for them once.
    bool waited = false;
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        waited = shared->abandoned;
    }
    abandonAll (waited ? 0 : closingWaitMs);
}

void OutsideIoJobs::start (std::function<void (const Job&)> job)
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        if (shared->abandoned)
            return;
        ++shared->running;
    }

    const auto ended = [] (Shared& state)
    {
        const std::lock_guard<std::mutex> guard (state.lock);
        --state.running;
        state.ended.notify_all();
    };

    try
    {
        std::thread ([state = shared, job = std::move (job), threadName = name.substring (0, 15).toStdString(), ended]
        {
            pthread_setname_np (pthread_self(), threadName.c_str());
            job (Job (state));
            ended (*state);
        }).detach();
    }
    catch (const std::system_error&)
    {
        ended (*shared); // no thread to be had: the job is dropped, as if abandoned at once
    }
}

bool OutsideIoJobs::abandonAll (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (shared->lock);
    shared->abandoned = true;
    if (shared->ended.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [this] { return shared->running == 0; }))
        return true;

    guard.unlock();
    keepThisLibraryLoaded();
    return false;
}

int OutsideIoJobs::getNumRunning() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->running;
}

} // namespace melisorn
