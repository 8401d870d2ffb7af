// The plug-ins' own message thread (JUCE's, as the configure step patches it), compiled on its own
// so that tests can run it in this process. Kept apart from the tests: the X headers it needs
// define names that clash with the test framework's.
#pragma once

#include <memory>

namespace veltrane::test
{
class PluginMessageThread
{
public:
    /** Starts the thread, which becomes the framework's message thread; returns once it runs. */
    PluginMessageThread();
    /** Stops the thread; a new message manager takes over on the calling thread (the thread's end
        stops the old one's loop for good, as a plug-in's last instance does before JUCE shuts down). */
    ~PluginMessageThread();

    /** As a host that drives the loop itself does: stop, later start again. */
    void stop();
    void start();
    bool isRunning() const;

    /** The longest the thread sleeps while nothing happens. */
    static int idleTimeoutMs();

private:
    struct Thread;
    std::unique_ptr<Thread> thread;
};

} // namespace veltrane::test
