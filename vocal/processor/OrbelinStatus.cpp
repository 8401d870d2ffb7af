// The vocal processor's status channel: a type and a text that any thread may set, announced to
// the editor's callback on the message thread. The callback is only ever read on the message
// thread, so the editor may swap it there without racing the audio thread.
#include "OrbelinProcessor.h"

#include "vocal/processor/language/LanguageTable.h"

void OrbelinProcessor::setStatus (int type, const juce::String& text)
{
    storeStatus (type, text, 0, {});
}

void OrbelinProcessor::setStatusMessage (int type, int number, const juce::String& suffix)
{
    // The text is read again from the message number whenever it is asked for.
    storeStatus (type, {}, number, suffix);
}

void OrbelinProcessor::storeStatus (int type, const juce::String& text, int number, const juce::String& suffix)
{
    if (shuttingDown.load())
        return;

    statusType.store (type);
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        statusText = text;
        statusMessage = number;
        statusSuffix = suffix;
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
    int number = 0;
    juce::String text, suffix;
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        number = statusMessage;
        text = statusText;
        suffix = statusSuffix;
    }

    // A language message is read again, so the status speaks the language chosen since.
    return number > 0 ? getLanguageText (number) + suffix : text;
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
