#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include VELTRANE_PATCHED_MESSAGE_THREAD_HEADER

#include "PatchedMessageThread.h"

namespace veltrane::test
{
struct PluginMessageThread::Thread
{
    juce::MessageThread thread;
};

PluginMessageThread::PluginMessageThread() : thread (std::make_unique<Thread>()) {}

PluginMessageThread::~PluginMessageThread()
{
    thread.reset();
    // The thread's end stops the message loop for good: every later post would be dropped. A
    // plug-in's last instance shuts JUCE down at this point; here a new message manager takes
    // over, with the calling thread as its message thread, so that later tests can post again.
    juce::MessageManager::deleteInstance();
    juce::MessageManager::getInstance();
}

void PluginMessageThread::stop()              { thread->thread.stop(); }
void PluginMessageThread::start()             { thread->thread.start(); }
bool PluginMessageThread::isRunning() const   { return thread->thread.isRunning(); }
int PluginMessageThread::idleTimeoutMs()      { return juce::MessageThread::idleTimeoutMs; }

} // namespace veltrane::test
