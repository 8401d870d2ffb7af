// The vocal processor's status channel: a type and a text that any thread may set, announced to
// the editor's callback on the message thread. The callback is only ever read on the message
// thread, so the editor may swap it there without racing the audio thread.
#include "OrbelinProcessor.h"

void OrbelinProcessor::setStatus (int type, const juce::String& text)
{
    if (shuttingDown.load())
        return;

    statusType.store (type);
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        statusText = text;
    }

    if (! ready.load() || shuttingDown.load())
        return;

    auto alive = aliveFlag;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (! statusCallback)
            return;

        juce::MessageManager::callAsync ([alive, callback = statusCallback]
        {
            if (alive->load() && callback)
                callback();
        });
    }
    else
    {
        // From a worker: the callback is looked up on the message thread when the message arrives.
        juce::MessageManager::callAsync ([alive, this]
        {
            if (alive->load() && statusCallback)
                statusCallback();
        });
    }
}

juce::String OrbelinProcessor::getStatusText() const
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return statusText;
}

void OrbelinProcessor::prepareAudioThreadStatus (int type, const juce::String& text)
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    preparedStatusType = type;
    preparedStatusText = text;
}

void OrbelinProcessor::postPreparedStatusFromAudioThread() noexcept
{
    // The text is applied on the message thread; the type is visible at once.
    statusType.store (preparedStatusType);
    handOff.post (preparedStatusAction);
}
