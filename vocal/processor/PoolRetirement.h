// Stopping a worker pool's threads without the framework ever killing one.
#pragma once

#include <juce_core/juce_core.h>

namespace melisorn
{
/** Lets every thread of `pool` end on its own, before the pool is destroyed.

    The framework's pool gives each idle thread 500 ms to notice that it should stop and then kills
    it; a killed thread unwinds through frames that cannot be unwound and takes the host down. On a
    loaded machine (a host closing a session of many instances) a sleeping thread may well not run
    for that long. Here each thread takes one job that tells its own thread to stop, so it leaves
    its loop as soon as that job returns; the call waits until every thread has taken one, or until
    `timeoutMs` (a thread still stuck in a job of ours is then left to the framework as before).
    The pool must not be given other jobs afterwards. Returns whether every thread took its job. */
bool retirePoolThreads (juce::ThreadPool& pool, int timeoutMs);

} // namespace melisorn
