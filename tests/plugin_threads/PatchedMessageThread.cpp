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
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void PluginMessageThread::stop()              { thread->thread.stop(); }
void PluginMessageThread::start()             { thread->thread.start(); }
bool PluginMessageThread::isRunning() const   { return thread->thread.isRunning(); }
int PluginMessageThread::idleTimeoutMs()      { return juce::MessageThread::idleTimeoutMs; }

} // namespace veltrane::test
